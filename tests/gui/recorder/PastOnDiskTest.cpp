// SPDX-License-Identifier: GPL-3.0-or-later
// The window over the past kept on disk: PastHours turns the tier on, /s
// SECONDS saves from the disk and the ring as one stretch, and the window
// menu's "Clear the Past on Disk" removes it after a question.

#include "RecorderWindowFixture.h"

#include "past/CPastTier.h"
#include "platform/ipc/RemoteChannel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>

namespace rec {
namespace {

class PastOnDisk : public RecorderWindow {
 protected:
  void OpenWithTier(const std::map<std::string, std::string>& values) {
    Settings(values);
    Create();
    dlg->SetPastFolder(past.Path());
    ASSERT_EQ(dlg->OnInitDialog(), 1);
  }
  void RightClickWindow() {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.get(), &e);
  }
  std::string Saved() const { return recDir.File(kPastName); }
  QStringList Segments() const { return QDir(QString::fromStdString(past.Path())).entryList({"*.flac"}, QDir::Files); }
  CTempDir past;
};

TEST_F(PastOnDisk, SlashSecondsSavesFromTheDiskAndTheRingAsOneStretch) {
  OpenWithTier({{"PastHours", "1"}, {"WindowSecs", "10"}});
  ASSERT_NE(dlg->Engine().PastTier(), nullptr);
  Arrive(60);  // the ring holds the last 32 blocks; 28 left it for the disk
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePastSeconds + 12, 0);
  Pump();
  ExpectBlocks(Saved(), 60 - 48 + 1, 48);  // 12 s: 16 blocks from the disk, 32 from the ring
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved the last 12.00 s as ") + kPastName);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The last seconds reach the present as a save of what the ring holds does:
// a save since the last save then begins behind them.
TEST_F(PastOnDisk, ASaveSinceTheLastSaveBeginsBehindTheLastSeconds) {
  OpenWithTier({{"PastHours", "1"}, {"WindowSecs", "10"}});
  Arrive(60);
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePastSeconds + 12, 0);
  Pump();
  ExpectBlocks(Saved(), 60 - 48 + 1, 48);
  Arrive(5);
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSaveNew, 0);
  Pump();
  ExpectBlocks(recDir.File("Tollisk Monday January 05 14_30_20 1.wav"), 61, 5);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PastOnDisk, ClearThePastOnDiskAsksFirstAndTheMenuHasItOnlyWhileTheTierIsOn) {
  OpenWithTier({{"PastHours", "2"}, {"WindowSecs", "10"}});
  Arrive(60);
  dlg->Engine().PastTier()->Flush();
  ASSERT_FALSE(Segments().isEmpty());
  menus.choose = ID_SYSTEM_CLEAR_PAST;
  dialogs.boxAnswers = {IDNO};
  RightClickWindow();
  ASSERT_EQ(menus.tracks.size(), 1u);
  const CMenuPopup& popup = menus.tracks[0].popup;
  ASSERT_GE(popup.items.size(), 9u);
  EXPECT_EQ(GetMenuItemID(&popup, 3), ID_SYSTEM_SAVE_PAST);
  EXPECT_EQ(GetMenuItemID(&popup, 7), ID_SYSTEM_MARK);
  EXPECT_EQ(GetMenuItemID(&popup, 8), ID_SYSTEM_CLEAR_PAST);
  EXPECT_EQ(popup.items[8].text, "Clea&r the Past on Disk");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "Clear the Past on Disk");
  EXPECT_EQ(dialogs.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_FALSE(Segments().isEmpty()) << "No keeps it";
  dialogs.boxAnswers = {IDYES};
  RightClickWindow();
  EXPECT_TRUE(Segments().isEmpty());
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "The past on disk was removed");

  // PastHours 0 ends the tier: nothing more is written and the item goes.
  CRecorderSettings off = *dlg;
  off.PastHours = 0;
  dlg->ApplyOptions(off, dlg->Engine().BufferSeconds());
  EXPECT_EQ(dlg->Engine().PastTier(), nullptr);
  Arrive(20);
  EXPECT_TRUE(Segments().isEmpty());
  menus.choose = 0;
  RightClickWindow();
  for (const CMenuItem& item : menus.tracks.back().popup.items) EXPECT_NE(item.id, ID_SYSTEM_CLEAR_PAST);
}

}  // namespace
}  // namespace rec
