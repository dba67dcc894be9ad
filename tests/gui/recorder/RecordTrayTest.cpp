// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon through a recording: the blink, the tooltip that follows the
// message line, the idle icon and tooltip at stop, and no tray at all in the
// task-bar-only style.

#include "RecorderWindowFixture.h"

#include "platform/ui/Resources.h"

namespace rec {
namespace {

TEST_F(RecorderWindow, TaskBarOnlyStyleNeverReachesTheNotificationArea) {
  Open({{"TrayStyle", "2"}});
  Arrive(120);
  PressRecord();
  Arrive(30);  // blinks and two five-second texts, were there a tray
  dialogs.saveAnswers.push_back(recDir.File("quiet.wav"));
  PressRecord();
  ASSERT_EQ(Files(), QStringList{"quiet.wav"});
  Destroy();
  dlg.reset();
  EXPECT_TRUE(area.calls.empty()) << area.calls.size() << " calls, the first action " << area.calls[0].action;
}

TEST_F(RecorderWindow, TrayIconBlinksEveryHalfSecondAndItsTipFollowsTheFiveSecondText) {
  Open({{"TrayStyle", "0"}});
  const HICON idle = LoadIcon(140);
  const HICON lit = LoadIcon(141);
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(lit, nullptr);
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].action, NIM_ADD);
  EXPECT_EQ(area.calls[0].icon, idle);
  EXPECT_EQ(area.calls[0].tip, "Corvane Tollisk");
  Arrive(120);
  PressRecord();
  EXPECT_EQ(area.calls.size(), 1u) << "starting changes nothing in the tray";

  // From e = 113 to e = 136: the icon on every even count (141 on multiples
  // of four, 140 otherwise), the tooltip at 30 and 35 seconds.
  std::vector<std::string> seen;
  for (std::uint32_t e = 113; e <= 136; ++e) {
    const std::size_t before = area.calls.size();
    Arrive(1);
    ASSERT_EQ(dlg->Engine().ElapsedBlocks(), e);
    for (std::size_t i = before; i < area.calls.size(); ++i) {
      const CFakeNotifyArea::Call& c = area.calls[i];
      ASSERT_EQ(c.action, NIM_MODIFY);
      std::string what = std::to_string(e) + " ";
      if (c.flags == NIF_ICON)
        what += c.icon == idle ? "icon 140" : c.icon == lit ? "icon 141" : "icon ?";
      else if (c.flags == NIF_TIP)
        what += "tip " + c.tip;
      else
        what += "flags " + std::to_string(c.flags);
      seen.push_back(what);
    }
  }
  const std::vector<std::string> expected = {
      // e = 114 asks for 140, which is already shown: no call.
      "116 icon 141", "118 icon 140", "120 icon 141", "120 tip 00:30 of sound recorded...",
      "122 icon 140", "124 icon 141", "126 icon 140", "128 icon 141",
      "130 icon 140", "132 icon 141", "134 icon 140", "136 icon 141",
  };
  EXPECT_EQ(seen, expected);
  Arrive(4);  // e = 140: the next five seconds
  EXPECT_EQ(area.icons[140].tip, "00:35 of sound recorded...");
  EXPECT_EQ(area.icons[140].icon, lit);

  // Stop: the tooltip goes back first, then the idle icon.
  const std::size_t before = area.calls.size();
  PressRecord();
  ASSERT_EQ(area.calls.size(), before + 2);
  EXPECT_EQ(area.calls[before].flags, NIF_TIP);
  EXPECT_EQ(area.calls[before].tip, "Corvane Tollisk");
  EXPECT_EQ(area.calls[before + 1].flags, NIF_ICON);
  EXPECT_EQ(area.calls[before + 1].icon, idle);
  EXPECT_EQ(area.icons[140].tip, "Corvane Tollisk");
  EXPECT_EQ(area.icons[140].icon, idle);

  // The window's end removes the icon.
  Destroy();
  EXPECT_EQ(area.calls.back().action, NIM_DELETE);
  EXPECT_FALSE(area.IsShown(140));
}

}  // namespace
}  // namespace rec
