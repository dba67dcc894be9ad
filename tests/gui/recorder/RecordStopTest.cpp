// SPDX-License-Identifier: GPL-3.0-or-later
// Record and stop from the user's side: the window's look while recording, the
// time in the message line, and the saved file holding every complete block.

#include "RecorderWindowFixture.h"

#include <QPushButton>

namespace rec {
namespace {

TEST_F(RecorderWindow, RecordOnFullRingStartsAt112BlocksAndShowsThirtySecondsTwoSecondsLater) {
  Open();
  Arrive(120);  // the 30 s ring is full: it holds 112 blocks
  ASSERT_TRUE(Idle());

  qobject_cast<QPushButton*>(dlg->GetDlgItem(IDC_RECORD))->click();
  EXPECT_TRUE(Recording());
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 112u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "00:28 of sound recorded...") << "from the start: the buffered past";

  Arrive(7);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 119u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "00:28 of sound recorded...")
      << "no new time before a whole five seconds";
  Arrive(1);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 120u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "00:30 of sound recorded...");
  Arrive(4);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "00:30 of sound recorded...") << "changes only every five seconds";
  Arrive(16);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "00:35 of sound recorded...");
  EXPECT_TRUE(dialogs.log.empty());

  // Stop; the user cancels the Save As dialog, which discards the recording.
  PressRecord();
  EXPECT_EQ(dialogs.log, (std::vector<std::string>{"save"}));
  EXPECT_TRUE(Idle());
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 0u);
  EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
  EXPECT_EQ(dialogs.waitCount, 1);
  EXPECT_EQ(dialogs.waitDepth, 0);

  // The window records again after a stop.
  PressRecord();
  EXPECT_TRUE(Recording());
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 112u);
}

// Stop writes the whole backlog: the file holds every block from the oldest
// the ring held at Record to the last that arrived, in order, whether the ring
// was empty, partly filled or had wrapped, and however far the catch-up got.
struct StopCase {
  int before;  // arrivals before Record
  int during;  // arrivals while recording
};

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& p) {
  return "Before" + std::to_string(p.param.before) + "During" + std::to_string(p.param.during);
}

class StopSavesEveryBlock : public RecorderWindow, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSavesEveryBlock, SavedFileHoldsEveryCompleteBlockInOrder) {
  const StopCase c = GetParam();
  Open();
  Arrive(c.before);
  const int buffered = std::min(c.before, 112);
  PressRecord();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), static_cast<std::uint32_t>(buffered));
  Arrive(c.during);

  const std::string chosen = recDir.File("take one.wav");
  dialogs.saveAnswers.push_back(chosen);
  PressRecord();

  if (buffered + c.during == 0) {
    // Not one block: a file without sound is never named, nor kept.
    EXPECT_TRUE(dialogs.saves.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Files().isEmpty());
    return;
  }
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].initialDirectory, recDir.Path());
  EXPECT_EQ(dialogs.saves[0].defaultExtension, "wav");
  EXPECT_EQ(dialogs.saves[0].filter, "Wave Files|*.wav|All files|*.*|");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Files(), QStringList{"take one.wav"});
  ExpectBlocks(chosen, c.before - buffered + 1, static_cast<std::uint32_t>(buffered + c.during));
}

INSTANTIATE_TEST_SUITE_P(RecorderWindow, StopSavesEveryBlock,
                         ::testing::Values(StopCase{0, 0}, StopCase{0, 10}, StopCase{50, 3},
                                           StopCase{130, 45},    // wrapped ring, catch-up half done
                                           StopCase{130, 130}),  // catch-up done, read index wrapped
                         StopCaseName);

TEST_F(RecorderWindow, ElapsedTextShowsMinutesAndSecondsWithThreeDigitsFromHundredMinutes) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "00:00 of sound recorded..."},
      {112, "00:28 of sound recorded..."},
      {240 * 9 + 4 * 59 + 3, "09:59 of sound recorded..."},
      {240 * 100, "100:00 of sound recorded..."},
      {240 * 123 + 4 * 45, "123:45 of sound recorded..."},
  };
  for (const auto& [blocks, text] : cases) EXPECT_EQ(ElapsedText(blocks), text) << blocks;
}

}  // namespace
}  // namespace rec
