// SPDX-License-Identifier: GPL-3.0-or-later
// "Save the Past…": the real dialog, driven while it is up, over the window
// with the past kept on disk and a wall clock of the test's own, so every
// block's time is known (arrival k holds 14:00:00 + (k-1)/4 s, filled with
// k). It saves exactly the stretch asked for from the disk and the ring,
// across midnight as /s reads it, in the format chosen for that save; what
// cannot be saved is told in a box and the dialog stays open.

#include "RecorderWindowFixture.h"

#include "past/CPastTier.h"
#include "platform/ui/DialogTemplate.h"
#include "recorder/CSavePastDlg.h"
#include "settings/SettingsTable.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

namespace rec {
namespace {

constexpr std::int64_t kAt1400 = (kMonday1430 - 30 * 60 - 20) * std::int64_t{1000};
constexpr char kSameTimeText[] = "From and To are the same time: there is nothing to save.";
constexpr char kToBeforeFromText[] =
    "To lies before From.  A stretch may run across midnight, but for at most 3:20:00.";

class SavePastDialog : public RecorderWindow {
 protected:
  // The window with the tier on (or off: hours 0), its blocks timed by the test's clock from `startMs` on.
  void OpenTimed(std::int64_t startMs, const std::map<std::string, std::string>& values) {
    wallMs = startMs;
    Settings(values);
    Create();
    dlg->SetPastFolder(past.Path());
    dlg->Engine().SetWallClock([this] { return wallMs; });
    ASSERT_EQ(dlg->OnInitDialog(), 1);
  }
  // Blocks arrive a quarter second apart on the test's clock.
  void ArriveTimed(int count) {
    for (int i = 0; i < count; ++i) {
      wallMs += 250;
      Arrive(1);
    }
  }
  // Opens the dialog from the window menu and runs `drive` while it is up;
  // whether it was still open afterwards (it is then cancelled).
  bool RunDialog(const std::function<void(CSavePastDlg&)>& drive, std::uint32_t command = ID_SYSTEM_SAVE_STRETCH) {
    bool ran = false, open = false;
    QTimer::singleShot(0, dlg.get(), [&] {
      auto* d = qobject_cast<CSavePastDlg*>(QApplication::activeModalWidget());
      if (d == nullptr) return;
      ran = true;
      drive(*d);
      open = d->isVisible();
      if (open) d->reject();
    });
    if (command == ID_TRAY_SAVE_STRETCH)
      SendMessage(dlg.get(), WM_COMMAND, command, 0);
    else
      SendMessage(dlg.get(), WM_SYSCOMMAND, command, 0);
    Pump();
    EXPECT_TRUE(ran) << "the dialog came up";
    return open;
  }
  static void Set(CSavePastDlg& d, QTime from, QTime to) {
    d.FromEdit()->setTime(from);
    d.ToEdit()->setTime(to);
  }
  static void Save(CSavePastDlg& d) {
    auto* save = qobject_cast<QPushButton*>(GetDlgItemById(&d, IDOK));
    ASSERT_NE(save, nullptr);
    save->click();
  }
  std::string Saved(const char* extension = "wav") const {
    return recDir.File(std::string("Tollisk Monday January 05 14_30_20.") + extension);
  }

  CTempDir past;
  std::int64_t wallMs = 0;
};

// 100 s of sound: 68 s on the disk, 32 blocks in the ring. The defaults are
// now and the ring's length back; 14:00:30 to 14:01:35 is blocks 121 .. 380,
// from both, whole.
TEST_F(SavePastDialog, SavesExactlyTheStretchAskedForFromTheDiskAndTheRing) {
  OpenTimed(kAt1400, {{"PastHours", "1"}, {"WindowSecs", "10"}});
  ArriveTimed(400);
  ASSERT_EQ(dlg->Engine().PastTier() != nullptr, true);
  const bool open = RunDialog([&](CSavePastDlg& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Save the Past");
    EXPECT_EQ(d.ToEdit()->time(), QTime(14, 1, 40)) << "now";
    EXPECT_EQ(d.FromEdit()->time(), QTime(14, 1, 32)) << "the ring's 8 s back: later than the earliest held";
    EXPECT_EQ(d.LengthText(), "0:00:08");
    EXPECT_EQ(d.HeldText(), "The past holds 14:00:00 to 14:01:40.");
    EXPECT_EQ(d.FormatList()->currentIndex(), 0) << "the Recording page's WAV";
    d.FromEdit()->setTime(QTime(14, 0, 30));
    EXPECT_EQ(d.LengthText(), "0:01:10") << "kept in step with From";
    d.ToEdit()->setTime(QTime(14, 1, 35));
    EXPECT_EQ(d.LengthText(), "0:01:05") << "and with To";
    Save(d);
  });
  EXPECT_FALSE(open);
  ExpectBlocks(Saved(), 121, 260);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved 65.00 s as ") + kPastName);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Without the tier the ring is the past; the tray's item opens the same
// dialog, and From defaults to the earliest sound while the ring is not yet full.
TEST_F(SavePastDialog, TheTraysItemOpensItAndWithoutTheTierTheRingIsThePast) {
  OpenTimed(kAt1400, {{"WindowSecs", "10"}});
  ArriveTimed(20);  // 14:00:00 .. 14:00:05
  RunDialog(
      [&](CSavePastDlg& d) {
        EXPECT_EQ(d.FromEdit()->time(), QTime(14, 0, 0)) << "the earliest held";
        EXPECT_EQ(d.ToEdit()->time(), QTime(14, 0, 5));
        EXPECT_EQ(d.HeldText(), "The past holds 14:00:00 to 14:00:05.");
        d.FromEdit()->setTime(QTime(14, 0, 1));
        d.ToEdit()->setTime(QTime(14, 0, 3));
        Save(d);
      },
      ID_TRAY_SAVE_STRETCH);
  ExpectBlocks(Saved(), 5, 8);
}

// From later than To runs across midnight, as /s 23:59:50-00:00:10 does.
TEST_F(SavePastDialog, FromLaterThanToRunsAcrossMidnight) {
  constexpr std::int64_t kAt2359 = (kMonday1430 - 14 * 3600 - 30 * 60 - 20 - 30) * std::int64_t{1000};  // 23:59:30 the day before
  OpenTimed(kAt2359, {{"PastHours", "1"}, {"WindowSecs", "10"}});
  ArriveTimed(240);  // up to 00:00:30
  const bool open = RunDialog([&](CSavePastDlg& d) {
    EXPECT_EQ(d.HeldText(), "The past holds yesterday 23:59:30 to 00:00:30.");
    Set(d, QTime(23, 59, 50), QTime(0, 0, 10));
    EXPECT_EQ(d.LengthText(), "0:00:20");
    Save(d);
  });
  EXPECT_FALSE(open);
  ExpectBlocks(Saved(), 81, 80);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The same time twice, a To before its From, a stretch before anything held
// and one wholly in time when nothing was heard: each a box of its own, and the dialog stays open for the next try; across that time, the
// save says how long nothing was heard.
TEST_F(SavePastDialog, WhatCannotBeSavedIsToldAndTheDialogStaysOpen) {
  OpenTimed(kAt1400, {{"PastHours", "1"}, {"WindowSecs", "10"}});
  ArriveTimed(80);  // 14:00:00 .. 14:00:20
  wallMs += 40 * 1000;  // 40 s when nothing came (the machine slept)
  ArriveTimed(80);  // 14:01:00 .. 14:01:20
  const struct {
    QTime from, to;
    std::string text;
  } refused[] = {
      {QTime(14, 0, 10), QTime(14, 0, 10), kSameTimeText},
      {QTime(14, 0, 10), QTime(14, 0, 5), kToBeforeFromText},
      {QTime(13, 0, 0), QTime(13, 30, 0), "Nothing was heard between 13:00:00 and 13:30:00."},
      {QTime(14, 0, 30), QTime(14, 0, 50), "Nothing was heard between 14:00:30 and 14:00:50."},
  };
  const bool open = RunDialog([&](CSavePastDlg& d) {
    EXPECT_EQ(d.HeldText(), "The past holds 14:00:00 to 14:01:20; 0:00:40 of it was not heard.");
    for (const auto& row : refused) {
      SCOPED_TRACE(row.text);
      Set(d, row.from, row.to);
      const std::size_t before = dialogs.boxes.size();
      Save(d);
      ASSERT_EQ(dialogs.boxes.size(), before + 1);
      EXPECT_EQ(dialogs.boxes.back().text, row.text);
      EXPECT_EQ(dialogs.boxes.back().caption, "Save the Past");
      EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    }
    EXPECT_TRUE(Files().isEmpty());
    // Across the gap: the 5 s before it and the 5 s after it.
    Set(d, QTime(14, 0, 15), QTime(14, 1, 5));
    Save(d);
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(dialogs.boxes.size(), 4u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE),
            std::string("Saved 10.00 s as ") + kPastName + "; 40.00 s of it were not heard");
}

// The format is the Recording page's, changeable for this save alone: a FLAC
// file while the settings stay WAV. MP3 is made from 44100 Hz only: with the
// buffer at 48000 Hz it cannot be chosen.
TEST_F(SavePastDialog, TheFormatChosenHoldsForThisSaveOnly) {
  OpenTimed(kAt1400, {{"WindowSecs", "10"}});
  ArriveTimed(20);
  RunDialog([&](CSavePastDlg& d) {
    auto* model = qobject_cast<QStandardItemModel*>(d.FormatList()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->item(1)->isEnabled()) << "MP3 at 44100 Hz";
    d.FormatList()->setCurrentIndex(2);
    Set(d, QTime(14, 0, 1), QTime(14, 0, 4));
    Save(d);
  });
  EXPECT_EQ(Files(), QStringList{QString::fromStdString(std::string(kPastName).replace(35, 3, "flac"))});
  EXPECT_EQ(dlg->RecType, 0) << "the settings keep their format";
}

class SavePastDialogAt48k : public SavePastDialog {
 protected:
  void SetUp() override {
    SavePastDialog::SetUp();
    rate = 48000;
  }
};

TEST_F(SavePastDialogAt48k, MP3CannotBeChosenForSoundAt48kHz) {
  OpenTimed(kAt1400, {{"WindowSecs", "10"}, {"RecType", "2"}});
  ASSERT_EQ(dlg->Engine().CaptureRate(), 48000u);
  ArriveTimed(20);
  RunDialog([&](CSavePastDlg& d) {
    auto* model = qobject_cast<QStandardItemModel*>(d.FormatList()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_EQ(d.FormatList()->currentIndex(), 2) << "FLAC, as the Recording page has it";
  });
}

// A take keeps capture at its rate when the settings change under it: a
// save of the past in the new format (MP3, from 44100 Hz) would hear the
// ring's 48000 Hz blocks too slow. It is refused and says why.
TEST_F(SavePastDialogAt48k, ASaveInAFormatOfAnotherRateThanTheRingsIsRefused) {
  OpenTimed(kAt1400, {{"WindowSecs", "10"}});
  ArriveTimed(8);
  PressRecord();
  ASSERT_TRUE(Recording());
  CRecorderSettings mp3 = *dlg;
  mp3.RecType = 1;
  dlg->ApplyOptions(mp3, dlg->Engine().BufferSeconds());
  ASSERT_EQ(dlg->Engine().CaptureRate(), 48000u) << "the take keeps its rate";
  ArriveTimed(4);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_PAST, 0);
  Pump();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "The past was not saved: the buffer holds sound at 48000 Hz, which this format cannot be made from.  "
            "Choose another format, or save again once the recording has ended.");
  EXPECT_TRUE(TempFiles().size() == 1) << "only the take's file";
  EXPECT_TRUE(Recording());
}

// Typed as a user types: the time fields take digits section by section.
TEST_F(SavePastDialog, TheTimesCanBeTyped) {
  OpenTimed(kAt1400, {{"WindowSecs", "10"}});
  ArriveTimed(20);
  RunDialog([&](CSavePastDlg& d) {
    // Alt+F selects From's hours though From has the focus already; each
    // section takes two digits and hands on to the next.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.FromEdit()->setFocus();
    d.FromEdit()->setCurrentSection(QDateTimeEdit::SecondSection);
    QTest::keyClick(&d, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(d.FromEdit()->hasFocus());
    QTest::keyClicks(d.FromEdit(), "140002");
    EXPECT_EQ(d.FromEdit()->time(), QTime(14, 0, 2));
    EXPECT_EQ(d.LengthText(), "0:00:03");
    QTest::keyClick(&d, Qt::Key_Return);
  });
  ExpectBlocks(Saved(), 9, 12);
}

}  // namespace
}  // namespace rec
