// SPDX-License-Identifier: GPL-3.0-or-later
#include "res/Resource.h"
#include "tray/CShellNotifyIcon.h"

#include "platform/ui/Resources.h"
#include "support/FakeNotifyArea.h"
#include "support/FakePopupMenuHost.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The fakes are fixture members, so they outlive any icon made in a test body. That order matters
// because an icon still shown makes a removal call on the area from its destructor.
class ShellNotifyIconTest : public ::testing::Test {
 protected:
  CFakeNotifyArea area;
  CFakePopupMenuHost menus;
  CMessageRecorder window;
  // Tests compare these handles with the ones the icon loads itself, which works because loading
  // the same id again gives an equal handle.
  HICON idle = LoadIcon(140);
  HICON bright = LoadIcon(141);

  // Returns an icon already added under id 140 with a target set. The add is cleared from the call
  // list, so a test counts only the calls it causes itself, while the area still holds the icon.
  std::unique_ptr<CShellNotifyIcon> MakeShown() {
    auto icon = std::make_unique<CShellNotifyIcon>(140, &area, &menus);
    icon->SetTarget(&window, WM_TRAY_NOTIFY);
    EXPECT_EQ(icon->ShowIcon(140), 1);
    area.calls.clear();
    return icon;
  }
};

TEST_F(ShellNotifyIconTest, ConstructionFillsTheRecordAndCallsNothing) {
  // Guards the other tests too: with a null handle here, a comparison with idle would also pass
  // for an icon that holds nothing.
  ASSERT_NE(idle, nullptr);
  CShellNotifyIcon icon(140, &area, &menus);
  EXPECT_TRUE(area.calls.empty());
  EXPECT_EQ(icon.IconData().cbSize, 88u);
  EXPECT_EQ(icon.IconData().uID, 140u);
  EXPECT_EQ(icon.IconData().uCallbackMessage, 0u);
  EXPECT_EQ(icon.IconData().hIcon, nullptr);
  EXPECT_STREQ(icon.IconData().szTip, "Corvane Tollisk");
}

// The held handle decides the action: null leads to NIM_ADD, anything else to NIM_MODIFY, even
// when the same id is shown twice.
TEST_F(ShellNotifyIconTest, FirstShowAddsWithAllFlagsAndSecondShowModifies) {
  CShellNotifyIcon icon(140, &area, &menus);
  icon.SetTarget(&window, WM_TRAY_NOTIFY);
  ASSERT_EQ(icon.ShowIcon(140), 1);
  ASSERT_EQ(icon.ShowIcon(140), 1);
  ASSERT_EQ(area.calls.size(), 2u);
  EXPECT_EQ(area.calls[0].action, NIM_ADD);
  EXPECT_EQ(area.calls[0].flags, NIF_ICON | NIF_TIP | NIF_MESSAGE);
  EXPECT_EQ(area.calls[0].tip, "Corvane Tollisk");
  EXPECT_EQ(area.calls[0].icon, idle);
  EXPECT_EQ(area.calls[0].window, &window);
  EXPECT_EQ(area.calls[0].callbackMessage, WM_TRAY_NOTIFY);
  EXPECT_EQ(area.calls[1].action, NIM_MODIFY);
  EXPECT_EQ(icon.IconData().hIcon, idle);
}

// The first show has no target yet and the second comes after the inner block destroyed it. Both
// must leave out NIF_MESSAGE, so the icon has to notice that its window is gone. SetTarget itself
// makes no call to the area, hence two calls in all.
TEST_F(ShellNotifyIconTest, NoCallbackFlagWithoutTargetOrOnceTheTargetIsGone) {
  CShellNotifyIcon icon(140, &area, &menus);
  icon.ShowIcon(140);
  {
    CMessageRecorder shortLived;
    icon.SetTarget(&shortLived, WM_TRAY_NOTIFY);
  }
  icon.ShowIcon(140);
  ASSERT_EQ(area.calls.size(), 2u);
  EXPECT_EQ(area.calls[0].flags, NIF_ICON | NIF_TIP);
  EXPECT_EQ(area.calls[1].flags, NIF_ICON | NIF_TIP);
}

TEST_F(ShellNotifyIconTest, RemovalOnlyWhenShownAndRetriedAfterAFailure) {
  CShellNotifyIcon icon(140, &area, &menus);
  EXPECT_EQ(icon.ShowIcon(0), 1);  // nothing to remove
  EXPECT_TRUE(area.calls.empty());

  icon.ShowIcon(140);
  // The next call to the area fails but is still recorded, so the list ends up as one add, one
  // failed removal and one that succeeds.
  area.failNext = 1;
  EXPECT_EQ(icon.ShowIcon(0), 0);
  EXPECT_EQ(icon.IconData().hIcon, idle) << "a failed removal keeps the icon";
  EXPECT_EQ(icon.ShowIcon(0), 1);
  EXPECT_EQ(icon.IconData().hIcon, nullptr);
  EXPECT_FALSE(area.IsShown(140));
  ASSERT_EQ(area.calls.size(), 3u);
  EXPECT_EQ(area.calls[1].action, NIM_DELETE);
  EXPECT_EQ(area.calls[2].action, NIM_DELETE);
}

// Id 999 yields no icon handle, so showing it acts like ShowIcon(0) on a shown icon.
TEST_F(ShellNotifyIconTest, ShowingAnIdWithoutIconRemovesTheIcon) {
  auto icon = MakeShown();
  EXPECT_EQ(icon->ShowIcon(999), 1);
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].action, NIM_DELETE);
  EXPECT_EQ(icon->IconData().hIcon, nullptr);
}

// A failed add leaves the handle set, unlike a failed change, which clears it. The next show
// therefore takes the NIM_MODIFY path.
TEST_F(ShellNotifyIconTest, AFailedAddKeepsTheIconSoTheNextShowModifies) {
  CShellNotifyIcon icon(140, &area, &menus);
  area.failNext = 1;
  EXPECT_EQ(icon.ShowIcon(140), 0);
  EXPECT_EQ(icon.IconData().hIcon, idle);
  icon.ShowIcon(140);
  EXPECT_EQ(area.calls.back().action, NIM_MODIFY);
}

TEST_F(ShellNotifyIconTest, ChangeIconModifiesOnlyForANewHandle) {
  auto icon = MakeShown();
  EXPECT_EQ(icon->ChangeIcon(idle), 1);
  EXPECT_TRUE(area.calls.empty());
  EXPECT_EQ(icon->ChangeIcon(bright), 1);
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].action, NIM_MODIFY);
  // Only the icon flag is passed, so the tooltip and the callback are not part of the change.
  EXPECT_EQ(area.calls[0].flags, NIF_ICON);
  EXPECT_EQ(area.icons[140].icon, bright);
}

TEST_F(ShellNotifyIconTest, AFailedChangeForgetsTheIconAndTheNextShowAddsIt) {
  struct Case {
    const char* name;
    bool changeTip;
  };
  for (const Case& c : {Case{"icon", false}, Case{"tip", true}}) {
    SCOPED_TRACE(c.name);
    auto icon = MakeShown();
    area.failNext = 1;
    EXPECT_EQ(c.changeTip ? icon->ChangeTip("00:05 of sound recorded...") : icon->ChangeIcon(bright), 0);
    // With the handle cleared, the icon counts as hidden, and the ShowIcon below adds it afresh
    // instead of modifying it.
    EXPECT_EQ(icon->IconData().hIcon, nullptr);
    icon->ShowIcon(140);
    EXPECT_EQ(area.calls.back().action, NIM_ADD);
    // Destroying the shown icon records a removal, which the clear after it drops.
    icon.reset();
    area.calls.clear();
  }
}

TEST_F(ShellNotifyIconTest, ChangeTipWhileHiddenFailsAndShownModifiesTheTip) {
  // This icon shares id 140 with the shown one below but is never added, so its handle stays null
  // and its destructor leaves the area alone.
  CShellNotifyIcon hidden(140, &area, &menus);
  EXPECT_EQ(hidden.ChangeTip("00:05 of sound recorded..."), 0);
  EXPECT_EQ(hidden.IconData().hIcon, nullptr);

  auto icon = MakeShown();
  EXPECT_EQ(icon->ChangeTip("00:05 of sound recorded..."), 1);
  EXPECT_EQ(area.calls.back().flags, NIF_TIP);
  EXPECT_EQ(area.icons[140].tip, "00:05 of sound recorded...");
}

// The limit counts bytes and keeps characters whole. The accent case has 64 bytes: a cut at 63
// would keep only the first byte of the last character, so the text ends at 62.
TEST_F(ShellNotifyIconTest, TooltipIsCutTo63Bytes) {
  const std::string s62(62, 'x'), s63(63, 'y'), s64(64, 'z');
  // "é" is two bytes: at 62 + 2 the cut would fall inside it.
  const std::string accent = std::string(62, 'a') + "\xC3\xA9";
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c : {Case{"", ""}, Case{s62, s62}, Case{s63, s63}, Case{s64, std::string(63, 'z')},
                        Case{std::string(300, 'w'), std::string(63, 'w')}, Case{accent, std::string(62, 'a')}}) {
    SCOPED_TRACE(c.text.size());
    char tip[kNotifyTipSize];
    // The filler exposes a missing terminator: the string read back would run on into the '#'
    // characters.
    std::memset(tip, '#', sizeof tip);
    CopyNotifyTip(tip, c.text);
    EXPECT_EQ(std::string(tip), c.expected);
  }
  auto icon = MakeShown();
  icon->ChangeTip(s64);
  EXPECT_EQ(area.calls.back().tip, std::string(63, 'z'));
}

TEST_F(ShellNotifyIconTest, ShellRestartReAddsAShownIconWithItsTooltip) {
  CShellNotifyIcon hidden(140, &area, &menus);
  EXPECT_EQ(hidden.OnShellRestart(0, 0), 0);
  EXPECT_TRUE(area.calls.empty());

  auto icon = MakeShown();
  icon->ChangeIcon(bright);
  icon->ChangeTip("01:00 of sound recorded...");
  // The area loses its icons while the object keeps its handle and tooltip. The icon must come
  // back with NIM_ADD and all three flags, carrying the changed picture and text, not the initial
  // ones.
  area.ForgetAll();
  area.calls.clear();
  EXPECT_EQ(icon->OnShellRestart(0, 0), 0);
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].action, NIM_ADD);
  EXPECT_EQ(area.calls[0].flags, NIF_ICON | NIF_TIP | NIF_MESSAGE);
  EXPECT_EQ(area.icons[140].icon, bright);
  EXPECT_EQ(area.icons[140].tip, "01:00 of sound recorded...");
}

TEST_F(ShellNotifyIconTest, DestructionRemovesAShownIcon) {
  MakeShown().reset();
  ASSERT_EQ(area.calls.size(), 1u);
  EXPECT_EQ(area.calls[0].action, NIM_DELETE);
  area.calls.clear();
  { CShellNotifyIcon never(140, &area, &menus); }
  EXPECT_TRUE(area.calls.empty());
}

TEST_F(ShellNotifyIconTest, IconNotifyIgnoresOtherMouseMessages) {
  auto icon = MakeShown();
  for (LPARAM mouse : {LPARAM{WM_MOUSEMOVE}, LPARAM{WM_LBUTTONDOWN}, LPARAM{WM_LBUTTONUP}, LPARAM{WM_RBUTTONDOWN}}) {
    EXPECT_EQ(icon->OnIconNotify(140, mouse), 0) << mouse;
  }
  // Delivers anything that was posted, so the empty message list also rules out a delayed command.
  QCoreApplication::processEvents();
  EXPECT_TRUE(menus.tracks.empty());
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(ShellNotifyIconTest, RightClickShowsTheFirstPopupAtTheCursor) {
  auto icon = MakeShown();
  menus.choose = ID_TRAY_RECORD;
  EXPECT_EQ(icon->OnIconNotify(140, WM_RBUTTONUP), 1);
  ASSERT_EQ(menus.tracks.size(), 1u);
  const auto& track = menus.tracks[0];
  EXPECT_EQ(track.popup.name, "Tray");
  ASSERT_EQ(track.popup.items.size(), 9u);
  EXPECT_EQ(track.popup.items[0].text, "&Open");
  EXPECT_EQ(track.popup.defaultItem, 0);
  EXPECT_EQ(track.flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
  EXPECT_EQ(track.pos, menus.cursor);
  EXPECT_EQ(track.owner, &window);
  // The owner is brought to the foreground for the menu and gets WM_NULL afterwards, the usual
  // Win32 pairing that lets a tray menu close when the user clicks elsewhere.
  ASSERT_EQ(menus.foreground.size(), 1u);
  EXPECT_EQ(menus.foreground[0], &window);

  // The command and WM_NULL are posted, so they are checked only after the event loop has run, in
  // that order.
  QCoreApplication::processEvents();
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].message, WM_COMMAND);  // the chosen item
  EXPECT_EQ(LOWORD(window.messages[0].wParam), ID_TRAY_RECORD);
  EXPECT_EQ(window.messages[1].message, WM_NULL);
}

TEST_F(ShellNotifyIconTest, DoubleClickSendsTheFirstItemAtOnce) {
  auto icon = MakeShown();
  EXPECT_EQ(icon->OnIconNotify(140, WM_LBUTTONDBLCLK), 1);
  // No events have been processed yet, so the command can only have arrived by a direct call.
  ASSERT_EQ(window.messages.size(), 1u) << "sent, not posted";
  EXPECT_EQ(window.messages[0].message, WM_COMMAND);
  EXPECT_EQ(window.messages[0].wParam, WPARAM{ID_TRAY_OPEN});
  EXPECT_TRUE(menus.tracks.empty());
}

// Two ways to have no menu: an id without one, where the double click has no first item to send
// either, and a valid id with a null menu host.
TEST_F(ShellNotifyIconTest, IconNotifyWithoutAMenuReturnsZero) {
  CShellNotifyIcon icon(999, &area, &menus);  // an id with no menu
  icon.SetTarget(&window, WM_TRAY_NOTIFY);
  EXPECT_EQ(icon.OnIconNotify(999, WM_RBUTTONUP), 0);
  EXPECT_EQ(icon.OnIconNotify(999, WM_LBUTTONDBLCLK), 0);
  CShellNotifyIcon noHost(140, &area, nullptr);
  noHost.SetTarget(&window, WM_TRAY_NOTIFY);
  EXPECT_EQ(noHost.OnIconNotify(140, WM_RBUTTONUP), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(menus.tracks.empty());
  EXPECT_TRUE(window.messages.empty());
}

}  // namespace
