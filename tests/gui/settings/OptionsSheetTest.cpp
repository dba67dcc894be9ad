// SPDX-License-Identifier: GPL-3.0-or-later
// The Options sheet as the user meets it: its pages and buttons, the General
// page's checks (seconds, minutes, directory and its probe) on OK and on a tab
// switch, Browse, the memory figure, the Recording page's speed warning and
// VBR rule, the Input page's list, help, mnemonics and Cancel.

#include "OptionsFixture.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "ring/RingMath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>

namespace opt {
namespace {

using Options = OptionsWindow;

// The order of steps matters. The first checks look at a freshly opened sheet where just the
// General page exists. The loop below then activates each page in turn, which creates it, and the
// list checks at the end rely on the Recording page made there.
TEST_F(Options, TheSheetHasItsPagesInTabOrderAndOKCancelHelpWithApplyHidden) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Options");
    ASSERT_EQ(sheet.GetPageCount(), 4);
    const char* titles[] = {"General", "Recording", "Display", "Input"};
    auto* tabs = sheet.findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->tabText(i).toStdString(), titles[i]);
    EXPECT_EQ(sheet.GetActiveIndex(), kGeneral);
    EXPECT_TRUE(sheet.m_pageGeneral.IsCreated());
    EXPECT_FALSE(sheet.m_pageRecording.IsCreated()) << "a page is made when it is first shown";
    EXPECT_EQ(sheet.Button(IDOK)->text(), "OK");
    EXPECT_TRUE(sheet.Button(IDOK)->isDefault());
    EXPECT_TRUE(sheet.Button(IDCANCEL)->isVisible());
    EXPECT_TRUE(sheet.Button(ID_HELP)->isVisible());
    EXPECT_TRUE(sheet.Button(ID_HELP)->isEnabled());
    EXPECT_FALSE(sheet.Button(ID_APPLY_NOW)->isEnabled());
    EXPECT_FALSE(sheet.Button(ID_APPLY_NOW)->isVisible());

    // Every page from its table: at least its size, each control at least
    // its rectangle, moved right or down if at all; every page as large as the largest.
    struct PageCase {
      // Each entry pairs a page object with its index, so that activating by index and reading the
      // object's own template and controls refer to the same page.
      CPropertyPage* page;
      int index;
    } pages[] = {{&sheet.m_pageGeneral, kGeneral},
                 {&sheet.m_pageRecording, kRecording},
                 {&sheet.m_pageDisplay, kDisplay},
                 {&sheet.m_pageInput, kInput}};
    for (const PageCase& p : pages) {
      // SetActivePage answers 1 when the switch went through and 0 when the current page refused
      // to be left. It has to come before the geometry checks, because the controls looked up
      // below exist once the page has been created.
      ASSERT_EQ(sheet.SetActivePage(p.index), 1);
      const DlgTemplate& t = p.page->Template();
      const QFontMetrics metrics(p.page->font());
      // The width is the fixed 254 dialog units used for all four pages, while the height is the
      // page's own cy. The conversion uses the page's font metrics, so the expected pixels follow
      // whatever font the machine running the test has.
      const QSize table = DialogUnitsToPixels(metrics, QRect(0, 0, 254, t.cy)).size();
      EXPECT_GE(p.page->width(), table.width()) << t.caption;
      EXPECT_GE(p.page->height(), table.height()) << t.caption;
      // General has the tallest template, 292 units against 232 and 177, so its size is the one
      // the others are expected to take.
      EXPECT_EQ(p.page->size(), sheet.m_pageGeneral.size()) << t.caption;
      EXPECT_EQ(t.cy, p.index == kGeneral ? 292 : p.index == kRecording ? 232 : 177) << t.caption;
      for (std::size_t i = 0; i < t.count; ++i) {
        const DlgItem& item = t.items[i];
        // Template items with a negative id are passed over, since they have no id of their own to
        // look a widget up by.
        if (item.id < 0) continue;
        QWidget* w = p.page->GetDlgItem(item.id);
        ASSERT_NE(w, nullptr) << t.caption << " " << item.id;
        const QRect want = DialogUnitsToPixels(metrics, QRect(item.x, item.y, item.cx, item.cy));
        // These are lower bounds and not equalities: a control may be moved or widened to fit its
        // text, but may not start before, or be narrower than, its template rectangle.
        EXPECT_GE(w->x(), want.x()) << item.id;
        EXPECT_GE(w->y(), want.y()) << item.id;
        EXPECT_GE(w->width(), want.width()) << item.id;
        if (auto* list = qobject_cast<QComboBox*>(w)) {
          EXPECT_FALSE(list->isEditable()) << item.id;
        }
      }
    }
    const struct {
      int id;
      std::vector<std::string> items;
    } lists[] = {
        {IDC_REC_TYPE, {"WAV", "MP3", "FLAC"}},
        {IDC_WAV_FREQ, {"44100", "22050", "11025", "48000"}},
        {IDC_FLAC_LEVEL, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {IDC_MP3_EMPHASIS, {"None", "50/15 ms", "CCITT"}},
        {IDC_MP3_BITRATE, {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320"}},
        {IDC_MP3_VBR_QUAL, {"0 (high quality)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (high compression)"}}};
    for (const auto& l : lists) {
      // The Recording page is no longer the active one here, as the loop ended on Input, but its
      // controls stay in place once created and can still be read.
      auto* list = Ctl<QComboBox>(sheet.m_pageRecording, l.id);
      ASSERT_NE(list, nullptr);
      std::vector<std::string> items;
      // Order is compared along with the texts, because settings store a position in the list:
      // WavFreq 3 means 48000 although that rate stands after 11025.
      for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
      EXPECT_EQ(items, l.items) << l.id;
    }
    // Single-line edits; the directory takes at most 250 characters of typing.
    EXPECT_EQ(EditTypingLimit(Ctl<QLineEdit>(sheet.m_pageGeneral, IDC_DIRECTORY)), 250);
    EXPECT_EQ(EditTypingLimit(Ctl<QLineEdit>(sheet.m_pageGeneral, IDC_BUFFER_SECS)), -1);
  });
}

// Presses OK on an untouched sheet while audio is already buffered. Settings, ring and device are
// recorded beforehand and compared afterwards, so a needless rewrite, reallocation or device
// restart would show up.
TEST_F(Options, OKAtOnceRunsTheChecksAndTheProbeAndChangesNothing) {
  Open();
  // Puts three blocks in the ring, so that the last check of the first half can tell a preserved
  // ring from one that was emptied; an empty ring would look the same either way.
  Arrive(3);
  const QByteArray before = settings.ReadIni();
  // The address of the ring memory serves as its identity. A ring allocated anew, even with the
  // same size, would normally sit elsewhere and would have lost the buffered blocks.
  const char* ringMemory = dlg->Engine().Ring();
  const int closes = device.Calls(CSimulatedWaveIn::kClose);
  bool accepted = false;
  RunOptions([&](COptionDlg& sheet) {
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_BUFFER_SECS), "30");
    // 30 seconds at 192000 bytes each are 5760000 bytes, and divided by 1048576 that is 5.49 MB.
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_RAM_NEEDED), "5.49 MB");
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF), "10");
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_DIRECTORY), recDir.Path());
    // Counting down from Input creates all four pages and ends on General. OK is then pressed with
    // every page built and filled, which is the case where an unchanged page could write something
    // back.
    for (int page = kInput; page >= kGeneral; --page) {
      ASSERT_EQ(sheet.SetActivePage(page), 1);
      for (QWidget* w : sheet.GetPage(page)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(w->isVisible()) << page << " " << w->metaObject()->className() << " is shown with its page";
    }
    sheet.PressOK();
    // Recorded inside the callback, where the sheet reference is in scope, and checked after
    // RunOptions has returned.
    accepted = !sheet.isVisible() && sheet.result() == QDialog::Accepted;
  });
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(settings.ReadIni(), before) << "nothing written";
  EXPECT_TRUE(Files().isEmpty()) << "the probe leaves nothing behind: " << Files().join(",").toStdString();
  Pump();
  EXPECT_EQ(dlg->Engine().Ring(), ringMemory);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kClose), closes) << "capture untouched";
  // The count is worked out from the write index, the oldest block and the capacity, so it covers
  // the ring's positions as well as its memory.
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), dlg->Engine().Blocks()), 3u);

  // A directory where no file can be created stops that same OK.
  dlg->RecordingDirectory = recDir.Path() + "/missing";
  // The folder "missing" does not exist, so the probe cannot create its file there. The refused
  // sheet stays open and is cancelled by RunOptions when the callback returns.
  RunOptions([&](COptionDlg& sheet) {
    sheet.PressOK();
    EXPECT_TRUE(sheet.isVisible());
  });
  // The first half left the list of boxes empty, so this one box belongs to the second OK alone.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kProbeText);
  EXPECT_EQ(dialogs.boxes[0].caption, "");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK);
}

// Each case types one text and then tries to leave the page. The number is the leading digits
// after any blanks, as atoi gives it: "30abc" counts as 30, "  45" as 45, and "abc" or an empty
// edit as 0, which is out of range.
TEST_F(Options, SecondsAreReadAsAtoiReadsThemAndOutsideTenToSixHundredKeepThePage) {
  struct Case {
    const char* typed;
    const char* ram;  // the memory figure while typed
    // True when the number read lies in 10..600, both ends included; 9 and 601 are the nearest
    // values outside.
    bool leaves;
  } cases[] = {
      // The ring's own size: 192000 bytes a second, whatever the capture rate.
      {"9", "1.65 MB", false},    {"601", "110.05 MB", false}, {"10", "1.83 MB", true},   {"600", "109.86 MB", true},
      {"30abc", "5.49 MB", true}, {"abc", "0.00 MB", false},   {"  45", "8.24 MB", true}, {"", "0.00 MB", false},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Empties the recorded boxes at the start of the round. The copy taken further down does not
    // clear them, so without this call a refused case would leave its two boxes to the next one.
    TakeBoxes();
    RunOptions([&](COptionDlg& sheet) {
      SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, c.typed);
      // The figure is read before any attempt to leave, so it must follow the text as it changes.
      // It is also shown for refused values: 601 gives 115392000 bytes, or 110.05 MB.
      EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_RAM_NEEDED), c.ram);
      // Leaving by a tab switch and by OK is the same check.
      EXPECT_EQ(sheet.SetActivePage(kDisplay), c.leaves ? 1 : 0);
      // A refused switch must leave General active, not just return 0.
      EXPECT_EQ(sheet.GetActiveIndex(), c.leaves ? kDisplay : kGeneral);
      if (!c.leaves) {
        // After the refusal the focus is back in the edit that holds the bad value, so the user
        // can correct it straight away.
        EXPECT_EQ(sheet.focusWidget(), sheet.m_pageGeneral.GetDlgItem(IDC_BUFFER_SECS));
        sheet.PressOK();
        EXPECT_TRUE(sheet.isVisible()) << "OK is refused too";
      }
    });
    // The boxes are copied whole because caption and type are compared too, and TakeBoxes returns
    // just the texts.
    const auto boxes = dialogs.boxes;
    if (c.leaves) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // One box comes from the refused tab switch and the other from the refused OK.
      ASSERT_EQ(boxes.size(), 2u);
      for (const auto& b : boxes) {
        EXPECT_EQ(b.text, kSecondsText);
        EXPECT_EQ(b.caption, kSecondsCaption);
        EXPECT_EQ(b.type, MB_OK | MB_ICONWARNING);
      }
    }
  }
  // 4294967295 times 192000, divided by 1048576, is 786432000 less about 0.18, hence 786431999.82.
  // The product far exceeds 32 bits, so the multiplication must be done in something wider.
  EXPECT_EQ(FormatRamNeeded(4294967295u), "786431999.82 MB") << "-1 is taken unsigned";
}

// Two messages divide the bad input. Text that is not an unsigned number, such as "abc", "-5" or
// nothing at all, gets the positive-integer message. A number that is merely out of bounds gets
// the range message, and that includes 99999999999, which does not fit in 32 bits.
TEST_F(Options, MinutesOutsideOneTo1440OrNotANumberHaveTheirMessageAndKeepThePage) {
  struct Case {
    const char* typed;
    const char* message;  // null: accepted
  } cases[] = {
      {"0", kRangeText}, {"1441", kRangeText}, {"abc", kPositiveText}, {"-5", kPositiveText},
      {"1", nullptr},    {" 1440 ", nullptr},  {"", kPositiveText},    {"99999999999", kRangeText},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TakeBoxes();
    RunOptions([&](COptionDlg& sheet) {
      SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, c.typed);
      sheet.PressOK();
      // An accepted case closes the sheet and stores its value, while a refused one leaves the
      // sheet open and RunOptions cancels it. The window therefore keeps the last accepted minutes
      // from case to case.
      EXPECT_EQ(sheet.isVisible(), c.message != nullptr);
      if (c.message != nullptr) {
        auto* edit = Ctl<QLineEdit>(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF);
        EXPECT_EQ(sheet.focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), edit->text()) << "the whole text is selected";
      }
    });
    const auto boxes = TakeBoxes();
    // Exactly one message is expected for a refused value: the seconds and the directory are good
    // here, so the checks that follow the minutes add nothing.
    EXPECT_EQ(boxes, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
  // A minutes value only a text comparison would miss: " 1440 " applied as 1440.
  EXPECT_EQ(dlg->AutoShutoff, 1440u);
  // " 1440 " was the last accepted case, and the two refused ones after it must not have disturbed
  // the stored value.
  EXPECT_EQ(Stored("AutoShutoff"), "1440");
}

// A failed minutes check does not end the checking on OK. The seconds are still examined, and once
// they are good the directory probe runs, so a single press can show two messages.
TEST_F(Options, BadMinutesWithFiveSecondsShowBothMessagesInOrderAndEndInTheSecondsEdit) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    // The order of typing does not matter to the result; the messages follow the order of the
    // page's checks, minutes first.
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "x");
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "5");
    sheet.PressOK();
    EXPECT_TRUE(sheet.isVisible());
    // Both checks place the focus in their own edit, and the later one wins.
    EXPECT_EQ(sheet.focusWidget(), sheet.m_pageGeneral.GetDlgItem(IDC_BUFFER_SECS));
  });
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{kPositiveText, kSecondsText}));

  // Bad minutes with good seconds: the probe still runs, and its failure is told too.
  dlg->RecordingDirectory = "/nonexistent/dir";
  // The seconds keep their valid initial value here, which lets the checks get as far as the
  // probe; with bad seconds the probe message would be missing, as in the first half.
  RunOptions([&](COptionDlg& sheet) {
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "0");
    sheet.PressOK();
    EXPECT_TRUE(sheet.isVisible());
  });
  EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{kRangeText, kProbeText}));
}

// (A stored ring size is brought into 10..600 when it is loaded, so only the
// minutes and the directory can reach the page out of range.)
TEST_F(Options, HandEditedValuesOutsideThePagesRangesKeepItUntilCorrected) {
  // Builds a path of exactly 251 characters, one over the limit. If the temporary folder's path
  // has 20 characters, a slash and 230 letters are added: 20 + 1 + 230 = 251.
  const std::string longDir = recDir.Path() + "/" + std::string(251 - recDir.Path().size() - 1, 'd');
  ASSERT_EQ(longDir.size(), 251u);
  // The long folder really exists, so its length is the sole reason for a refusal and the probe
  // message cannot appear in its place.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(longDir)));
  struct Case {
    std::map<std::string, std::string> stored;
    const char* message;
    int fixId;
    std::string fix;
  } cases[] = {
      {{{"AutoShutoff", "0"}}, kRangeText, IDC_AUTO_SHUTOFF, "10"},
      {{{"AutoShutoff", "5000"}}, kRangeText, IDC_AUTO_SHUTOFF, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The window is opened afresh with the stored value, so the bad number reaches the page
    // through loading and not through typing.
    Open(c.stored);
    TakeBoxes();
    RunOptions([&](COptionDlg& sheet) {
      // The page is refused on the value it was filled with, though nobody has edited it. This
      // attempt and the OK after it each show the message, which makes the two entries expected
      // below.
      EXPECT_EQ(sheet.SetActivePage(kRecording), 0);
      sheet.PressOK();
      EXPECT_TRUE(sheet.isVisible());
      SetText(sheet.m_pageGeneral, c.fixId, c.fix.c_str());
      sheet.PressOK();
      EXPECT_FALSE(sheet.isVisible()) << "corrected, the page can be left";
    });
    EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{c.message, c.message}));
  }

  // A stored directory beyond 250 characters: the framework's message, and
  // the text stays whole in the edit, so shortening it is the user's act.
  Open();
  // Set directly on the window, from which the sheet takes its initial directory.
  dlg->RecordingDirectory = longDir;
  TakeBoxes();
  RunOptions([&](COptionDlg& sheet) {
    // The 250-character limit applies to typing. Filling the edit must not cut the text, or the
    // 251st character would be lost without the user knowing.
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_DIRECTORY), longDir);
    sheet.PressOK();
    EXPECT_TRUE(sheet.isVisible());
    SetText(sheet.m_pageGeneral, IDC_DIRECTORY, recDir.Path().c_str());
    sheet.PressOK();
    EXPECT_FALSE(sheet.isVisible());
  });
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kMaxCharsText});
}

// Each round gives the window and the settings the same starting directory, types another and
// presses OK. Accepted texts must reach both places exactly as typed, and refused ones must change
// neither.
TEST_F(Options, TheDirectoryIsStoredAsTypedAndProbedWithoutTouchingAnyFile) {
  const std::string sub = recDir.Path() + "/Rec";
  const std::string lower = recDir.Path() + "/rec";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));
  // Two folders whose names differ just in letter case. Both have to exist, so that a switch from
  // one to the other passes the probe and the outcome depends on how the texts are compared.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(lower)));
  const std::string aFile = recDir.File("plain-file");
  {
    QFile f(QString::fromStdString(aFile));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The last row uses /proc, a folder that exists on Linux but in which ordinary files cannot be
  // created, even by root. It separates a real attempt to create a file from a mere test that the
  // folder exists.
  struct Case {
    std::string stored;
    std::string typed;
    bool accepted;
    std::string field;    // in memory afterwards
    std::string written;  // "<absent>" when nothing was written
  } cases[] = {
      {sub, sub + "/", true, sub + "/", sub + "/"},  // kept with its slash
      {sub, lower, true, lower, lower},              // letter case is a change
      {sub, sub, true, sub, "<unchanged>"},
      {sub, recDir.Path() + "/missing", false, sub, "<unchanged>"},
      {sub, aFile, false, sub, "<unchanged>"},  // a file, not a folder
      {sub, "/proc", false, sub, "<unchanged>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Open({});
    dlg->RecordingDirectory = c.stored;
    // The window's field was set by hand, so the settings file is given the same value; otherwise
    // an unchanged directory could not be told from one that was never stored.
    ASSERT_TRUE(WriteRegString("RecordingDirectory", c.stored));
    TakeBoxes();
    RunOptions([&](COptionDlg& sheet) {
      SetText(sheet.m_pageGeneral, IDC_DIRECTORY, c.typed.c_str());
      sheet.PressOK();
      EXPECT_EQ(!sheet.isVisible(), c.accepted);
    });
    EXPECT_EQ(TakeBoxes(), c.accepted ? std::vector<std::string>{} : std::vector<std::string>{kProbeText});
    EXPECT_EQ(dlg->RecordingDirectory, c.field);
    // The marker "<unchanged>" stands for the value written before the sheet was opened, so
    // refused and untouched rows are compared with that.
    EXPECT_EQ(Stored("RecordingDirectory"), c.written == "<unchanged>" ? c.stored : c.written);
  }
  // Looked at after all the rounds: both folders were probed and neither holds a leftover file.
  EXPECT_TRUE(QDir(QString::fromStdString(sub)).isEmpty());
  EXPECT_TRUE(QDir(QString::fromStdString(lower)).isEmpty());
}

// Guards a user's own file in the recording folder against the probe. Content, time stamp and
// folder listing are compared, so overwriting, touching or deleting the file would each be
// noticed.
TEST_F(Options, AnExistingTestTxtStaysByteForByteAndNothingElseIsLeft) {
  // The length is given explicitly: 19 characters of text, a line feed and two control bytes make
  // 22. The control bytes would reveal a rewrite that treated the file as plain text.
  const QByteArray bytes("a recording's notes\n\x01\x02", 22);
  const QString path = QString::fromStdString(recDir.File("test.txt"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // For an ordinary user, opening this file for writing now fails, so a probe that reused the name
  // would show its message and keep the sheet open.
  QFile::setPermissions(path, QFileDevice::ReadOwner);  // not even writable
  const QDateTime modified = QFileInfo(path).lastModified();
  Open();
  RunOptions([&](COptionDlg& sheet) {
    sheet.PressOK();
    EXPECT_FALSE(sheet.isVisible());
  });
  EXPECT_TRUE(dialogs.boxes.empty());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  EXPECT_EQ(QFileInfo(path).lastModified(), modified);
  // The listing must hold this one name, which shows that whatever file the probe made is gone
  // again.
  EXPECT_EQ(Files(), QStringList{"test.txt"});
}

TEST_F(Options, AnEmptyDirectoryIsProbedAndStoredEmptySoTheDefaultFolderReturns) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    SetText(sheet.m_pageGeneral, IDC_DIRECTORY, "");
    sheet.PressOK();
    EXPECT_FALSE(sheet.isVisible());
  });
  EXPECT_TRUE(dialogs.boxes.empty());
  // The raw file is searched because Stored cannot make the distinction: it answers "<absent>" for
  // an empty value as well as for a missing one.
  EXPECT_TRUE(settings.ReadIni().contains("RecordingDirectory=\n")) << settings.ReadIni().constData();
  EXPECT_EQ(Stored("RecordingDirectory"), "<absent>") << "an empty value reads as absent";
  // This run records where the next start will: the default folder.
  EXPECT_EQ(dlg->RecordingDirectory, QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString());
}

TEST_F(Options, BrowseReadsTheControlsFirstAndShowsTheChosenFolderWithoutItsSlash) {
  Open();
  // Two answers are queued, one for each Browse below. The first ends in a slash, which must be
  // gone in the edit, and the empty second one stands for a cancelled dialog.
  dialogs.folderAnswers = {recDir.Path() + "/chosen/", ""};
  RunOptions([&](COptionDlg& sheet) {
    // Choosing a folder fills the whole page again from its fields. If Browse did not first read
    // the controls into them, the typed 25 would fall back to 10.
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "25");
    Click(sheet.m_pageGeneral, IDC_BROWSE);
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_DIRECTORY), recDir.Path() + "/chosen");
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF), "25") << "typed minutes survive the refill";
    // A bad value is told and Browse goes on; cancelled, it changes nothing.
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "zz");
    Click(sheet.m_pageGeneral, IDC_BROWSE);
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF), "zz");
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_DIRECTORY), recDir.Path() + "/chosen");
  });
  // Two entries show that the folder dialog opened the second time as well, despite the bad
  // minutes.
  EXPECT_EQ(dialogs.browses, (std::vector<std::string>(2, "Choose a default folder in which to place recorded files")));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kPositiveText});
}

// The flag that the warning was shown is stored the moment it appears, not on OK. That is why it
// survives Cancel, while the format choice that led to it is dropped.
TEST_F(Options, ChoosingMP3WarnsOnceEverAndTheFlagOutlivesCancel) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    ASSERT_EQ(sheet.SetActivePage(kRecording), 1);
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 0);  // WAV: nothing
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(Stored("SpeedWarned"), "<absent>");
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 1);
    EXPECT_EQ(Stored("SpeedWarned"), "1") << "written at once";
    // Going back to WAV and choosing MP3 again repeats the trigger within the same sheet, and the
    // single box expected below shows that it stayed quiet.
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 0);
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 1);
    sheet.PressCancel();
  });
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, kSpeedCaption);
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(dialogs.boxes[0].text,
            "Use real-time MP3 recording only if you're on a Pentium 200 or faster!\nIf you attempt it at lower CPU "
            "speeds, your system may lock up.");
  EXPECT_EQ(Stored("SpeedWarned"), "1");
  EXPECT_EQ(Stored("RecType"), "<absent>") << "the cancelled choice itself is not kept";
  EXPECT_EQ(dlg->RecType, 0);
  TakeBoxes();
  // The cancelled sheet left the format at WAV, so this is a real change to MP3 once more; the
  // stored flag is what keeps the warning away.
  RunOptions([&](COptionDlg& sheet) {
    sheet.SetActivePage(kRecording);
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 1);
  });
  EXPECT_TRUE(dialogs.boxes.empty()) << "a later sheet does not warn again";
}

TEST_F(Options, TheVbrLabelAndListAreEnabledExactlyWhileTheBoxIsTicked) {
  for (const char* stored : {"0", "1"}) {
    SCOPED_TRACE(stored);
    Open({{"MP3VBR", stored}});
    RunOptions([&](COptionDlg& sheet) {
      sheet.SetActivePage(kRecording);
      const CPropertyPage& page = sheet.m_pageRecording;
      // Checks that label and list agree and returns their common state, so each comparison below
      // covers both controls.
      auto enabled = [&] {
        const bool label = page.GetDlgItem(IDC_MP3_VBR_QUAL_LABEL)->isEnabled();
        EXPECT_EQ(label, page.GetDlgItem(IDC_MP3_VBR_QUAL)->isEnabled()) << "the two go together";
        return label;
      };
      bool on = std::string(stored) == "1";
      // Checked before any click: the state must already be right when the page is filled from the
      // settings, not just after the box has been toggled.
      EXPECT_EQ(enabled(), on);
      // Three clicks go through both directions from either start: beginning at "0" the states are
      // on, off, on.
      for (int i = 0; i < 3; ++i) {
        Click(page, IDC_MP3_VBR);
        on = !on;
        EXPECT_EQ(enabled(), on);
      }
      // The only controls ever disabled: the WAV and MP3 groups stay usable for either format.
      for (int id : {IDC_WAV_STEREO, IDC_WAV_FREQ, IDC_MP3_STEREO, IDC_MP3_BITRATE, IDC_MP3_EMPHASIS})
        EXPECT_TRUE(page.GetDlgItem(id)->isEnabled()) << id;
    });
  }
}

TEST_F(Options, TheFlacLevelIsShownStoredAndUsableExactlyWhileFlacIsChosen) {
  // The stored numbers are positions in the lists: 2 is FLAC, 8 the last level, and 3 the rate
  // 48000.
  Open({{"RecType", "2"}, {"FLACLevel", "8"}, {"WavFreq", "3"}});
  RunOptions([&](COptionDlg& sheet) {
    sheet.SetActivePage(kRecording);
    const CPropertyPage& r = sheet.m_pageRecording;
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_REC_TYPE)->currentText(), "FLAC");
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_FLAC_LEVEL)->currentText(), "8");
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_WAV_FREQ)->currentText(), "48000");
    auto enabled = [&] {
      const bool label = r.GetDlgItem(IDC_FLAC_LEVEL_LABEL)->isEnabled();
      EXPECT_EQ(label, r.GetDlgItem(IDC_FLAC_LEVEL)->isEnabled()) << "the two go together";
      return label;
    };
    EXPECT_TRUE(enabled());
    // Leaves FLAC for each of the other formats; the level must be disabled for both of them, not
    // just for WAV.
    for (int type : {0, 1}) {
      Choose(sheet.m_pageRecording, IDC_REC_TYPE, type);
      EXPECT_FALSE(enabled()) << type;
    }
    (void)TakeBoxes();  // the MP3 speed warning
    Choose(sheet.m_pageRecording, IDC_REC_TYPE, 2);
    EXPECT_TRUE(enabled());
    QApplication::setActiveWindow(&sheet);
    // Pressed after FLAC has been chosen again, because a disabled control cannot take the focus.
    QTest::keyClick(&sheet, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(sheet.focusWidget(), r.GetDlgItem(IDC_FLAC_LEVEL)) << "Alt+C";
    Choose(sheet.m_pageRecording, IDC_FLAC_LEVEL, 3);
    sheet.PressOK();
  });
  // Position and level coincide in this list, so choosing entry 3 stores "3".
  EXPECT_EQ(Stored("FLACLevel"), "3");
  EXPECT_EQ(Stored("RecType"), "2");
  EXPECT_EQ(dlg->FLACLevel, 3);
}

// Every stored value differs from the first entry or button of its group where it can, so a page
// that ignored the settings would not pass by accident. Bit rate 13, for instance, is the
// fourteenth entry, 320.
TEST_F(Options, TheRecordingAndDisplayPagesShowTheStoredValues) {
  Open({{"RecType", "1"},
        {"WavBitDepth", "1"},
        {"WavChannel", "1"},
        {"WavFreq", "2"},
        {"MP3ChannelType", "3"},
        {"MP3BitRate", "13"},
        {"MP3Emphasis", "7"},
        {"MP3Psycho", "0"},
        {"MP3LowPass", "1"},
        {"MP3VBR", "1"},
        {"MP3VBRQual", "9"},
        {"TrayStyle", "1"}});
  RunOptions([&](COptionDlg& sheet) {
    sheet.SetActivePage(kRecording);
    const CPropertyPage& r = sheet.m_pageRecording;
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_REC_TYPE)->currentText(), "MP3");
    EXPECT_TRUE(Ctl<QRadioButton>(r, IDC_WAV_8BIT)->isChecked());
    EXPECT_FALSE(Ctl<QRadioButton>(r, IDC_WAV_16BIT)->isChecked());
    EXPECT_TRUE(Ctl<QRadioButton>(r, IDC_WAV_MONO)->isChecked());
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_WAV_FREQ)->currentText(), "11025");
    EXPECT_TRUE(Ctl<QRadioButton>(r, IDC_MP3_MIDSIDE)->isChecked());
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_MP3_BITRATE)->currentText(), "320");
    // The list has three entries, 0 to 2. A stored 7 selects none of them and is not moved to the
    // nearest valid one.
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_MP3_EMPHASIS)->currentIndex(), -1) << "7: no emphasis selected";
    EXPECT_FALSE(Ctl<QCheckBox>(r, IDC_MP3_PSYCHO)->isChecked());
    EXPECT_TRUE(Ctl<QCheckBox>(r, IDC_MP3_LOWPASS)->isChecked());
    EXPECT_EQ(Ctl<QComboBox>(r, IDC_MP3_VBR_QUAL)->currentText(), "9 (high compression)");
    sheet.SetActivePage(kDisplay);
    EXPECT_TRUE(Ctl<QRadioButton>(sheet.m_pageDisplay, IDC_TRAY_ONLY)->isChecked());
    EXPECT_FALSE(Ctl<QRadioButton>(sheet.m_pageDisplay, IDC_TRAY_AND_TASKBAR)->isChecked());
  });
}

TEST_F(Options, ATabClickGoesThroughTheLeaveCheckAndAPageShownAgainIsRefilled) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    auto* tabs = sheet.findChild<QTabBar*>();
    auto* stack = sheet.findChild<QStackedWidget*>();
    ASSERT_NE(tabs, nullptr);
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "9");
    // A real mouse click takes the tab bar's own route, which moves the tab by itself. The refusal
    // therefore has to bring the bar back to General as well as keep the page stack there.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(kDisplay).center());
    EXPECT_EQ(tabs->currentIndex(), kGeneral);
    EXPECT_EQ(stack->currentIndex(), kGeneral);
    // The leave check comes before the new page is made, so a refused switch creates nothing.
    EXPECT_FALSE(sheet.m_pageDisplay.IsCreated());
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "60");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(kDisplay).center());
    EXPECT_EQ(stack->currentIndex(), kDisplay);
    EXPECT_EQ(sheet.m_pageGeneral.m_nBufferSecs, 60u) << "leaving read the page";
    // Shown again, the General page is filled from its fields.
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "77");
    // The 77 was typed after the page had been left, so no leave check read it into the field.
    // Showing the page again overwrites it with the 10 still held there.
    ASSERT_EQ(sheet.SetActivePage(kGeneral), 1);
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF), "10");
  });
  // A single message: the click with 9 seconds was refused and the one with 60 passed silently.
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{kSecondsText});
}

TEST_F(Options, F1AnywhereAndTheHelpButtonOpenTheOptionsTopic) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    QApplication::setActiveWindow(&sheet);
    sheet.Button(ID_HELP)->click();
    QWidget* edit = sheet.m_pageGeneral.GetDlgItem(IDC_DIRECTORY);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    sheet.SetActivePage(kRecording);
    QWidget* list = sheet.m_pageRecording.GetDlgItem(IDC_MP3_BITRATE);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F1);
    EXPECT_TRUE(sheet.isVisible()) << "help leaves the sheet open";
  });
  // Three openings of the same topic: the button, F1 in an edit on General and F1 in a list on
  // Recording.
  EXPECT_EQ(desktop.urls, std::vector<std::string>(3, "file://" + helpDir.File("Options.htm")));
  EXPECT_TRUE(dialogs.boxes.empty());
  // Without the page, the failure is told over the sheet.
  QFile::remove(QString::fromStdString(helpDir.File("Options.htm")));
  // With the topic file removed, nothing can be opened and an error box is expected in its place.
  RunOptions([&](COptionDlg& sheet) { sheet.Button(ID_HELP)->click(); });
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(Options, AltAndTheUnderlinedLetterReachTheControl) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    QApplication::setActiveWindow(&sheet);
    // Letters are reused between pages: R leads to the format on Recording and to the device on
    // Input. Each case therefore activates its page first, and the visible page decides which
    // control answers.
    struct Case {
      int page;
      Qt::Key key;
      int focused;
    } cases[] = {{kGeneral, Qt::Key_S, IDC_BUFFER_SECS},  {kGeneral, Qt::Key_D, IDC_DIRECTORY},
                 {kGeneral, Qt::Key_A, IDC_AUTO_SHUTOFF}, {kRecording, Qt::Key_R, IDC_REC_TYPE},
                 {kRecording, Qt::Key_F, IDC_WAV_FREQ},   {kRecording, Qt::Key_P, IDC_MP3_EMPHASIS},
                 {kRecording, Qt::Key_J, IDC_MP3_JOINT},  {kDisplay, Qt::Key_T, IDC_TASKBAR_ONLY},
                 {kInput, Qt::Key_R, IDC_INPUT_DEVICE}};
    for (const Case& c : cases) {
      ASSERT_EQ(sheet.SetActivePage(c.page), 1);
      CPropertyPage* page = sheet.GetPage(c.page);
      QTest::keyClick(&sheet, c.key, Qt::AltModifier);
      EXPECT_EQ(sheet.focusWidget(), page->GetDlgItem(c.focused)) << c.page << " " << c.key;
    }
    // A button's letter presses it (the press shows for a moment first).
    auto* taskbar = Ctl<QRadioButton>(sheet.m_pageDisplay, IDC_TASKBAR_ONLY);
    // Waits in steps of 10 ms, for about a second at most, and stops as soon as the button is
    // checked, so a slow machine does not fail the test and a fast one loses no time.
    for (int i = 0; i < 100 && !taskbar->isChecked(); ++i) QTest::qWait(10);
    EXPECT_TRUE(taskbar->isChecked());
    sheet.SetActivePage(kGeneral);
    QTest::keyClick(&sheet, Qt::Key_B, Qt::AltModifier);
    // The press arrives late here too, so the wait ends when the folder dialog has been recorded.
    for (int i = 0; i < 100 && dialogs.browses.empty(); ++i) QTest::qWait(10);
  });
  EXPECT_EQ(dialogs.browses.size(), 1u) << "Alt+B is Browse";
}

TEST_F(Options, CancelEscAndTheCloseBoxWriteNothing) {
  Open({{"MP3BitRate", "3"}});
  const QByteArray before = settings.ReadIni();
  // Copies just the settings part of the window, as a snapshot to compare the live fields with
  // after the three rounds.
  const CRecorderSettings fields = *dlg;
  // Repeats the same edits for each way out: 0 is the Cancel button, 1 the Escape key and 2
  // closing the window.
  for (int way = 0; way < 3; ++way) {
    RunOptions([&](COptionDlg& sheet) {
      // All values typed are valid, so the page can be left and its fields do take them over. The
      // test thus shows that changes already read from the controls still go no further without
      // OK.
      SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "60");
      SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "99");
      SetText(sheet.m_pageGeneral, IDC_DIRECTORY, "/tmp");
      ASSERT_EQ(sheet.SetActivePage(kRecording), 1);
      Choose(sheet.m_pageRecording, IDC_MP3_BITRATE, 5);
      Click(sheet.m_pageRecording, IDC_MP3_VBR);
      ASSERT_EQ(sheet.SetActivePage(kDisplay), 1);
      Click(sheet.m_pageDisplay, IDC_TASKBAR_ONLY);
      ASSERT_EQ(sheet.SetActivePage(kInput), 1);
      // Entry 0 is the system default, so entry 2 is the second source, the monitor.
      Choose(sheet.m_pageInput, IDC_INPUT_DEVICE, 2);
      if (way == 0) sheet.PressCancel();
      if (way == 1) QTest::keyClick(&sheet, Qt::Key_Escape);
      if (way == 2) sheet.close();
      EXPECT_FALSE(sheet.isVisible()) << way;
    });
  }
  EXPECT_EQ(settings.ReadIni(), before);
  EXPECT_EQ(dlg->MP3BitRate, fields.MP3BitRate);
  EXPECT_EQ(dlg->AutoShutoff, fields.AutoShutoff);
  EXPECT_EQ(dlg->RecordingDirectory, fields.RecordingDirectory);
  EXPECT_EQ(dlg->TrayStyle, 0);
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 30u);
  // The source list records each choice made on it, so an empty record means that capture was not
  // pointed at another source.
  EXPECT_TRUE(sources.chosen.empty());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The settings hold a source's name, such as "sine880", while the list shows its description. A
// stored name that matches no source is added at the end as it stands, at position 4 after the
// default and three sources, so that it remains selected.
TEST_F(Options, TheInputPageListsTheDefaultThenTheSourcesAndKeepsAnAbsentChoice) {
  struct Case {
    bool withSources;
    std::string stored;
    std::vector<std::string> items;
    int selected;
  } cases[] = {
      {true,
       "",
       {"System default", "Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo", "Sine 880 Hz"},
       0},
      {true,
       "sine880",
       {"System default", "Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo", "Sine 880 Hz"},
       3},
      {true,
       "usb-headset",
       {"System default", "Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo", "Sine 880 Hz",
        "usb-headset"},
       4},
      {false, "", {"System default"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Must be set before Open, because start-up already applies the stored device to the sources.
    services.sources = c.withSources ? &sources : nullptr;
    sources.chosen.clear();
    Open(c.stored.empty() ? std::map<std::string, std::string>{}
                          : std::map<std::string, std::string>{{"InputDevice", c.stored}});
    EXPECT_EQ(sources.chosen,
              c.stored.empty() || !c.withSources ? std::vector<std::string>{} : std::vector<std::string>{c.stored})
        << "the stored choice is taken at start-up";
    // Forgets the choice made at start-up, so that the check after OK sees just what the sheet
    // itself did.
    sources.chosen.clear();
    const QByteArray before = settings.ReadIni();
    RunOptions([&](COptionDlg& sheet) {
      ASSERT_EQ(sheet.SetActivePage(kInput), 1);
      auto* list = Ctl<QComboBox>(sheet.m_pageInput, IDC_INPUT_DEVICE);
      std::vector<std::string> items;
      for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
      EXPECT_EQ(items, c.items);
      EXPECT_EQ(list->currentIndex(), c.selected);
      sheet.PressOK();
    });
    // This includes the absent "usb-headset": pressing OK while the device is unplugged must not
    // replace it with the default.
    EXPECT_EQ(settings.ReadIni(), before) << "an untouched page changes nothing";
    EXPECT_TRUE(sources.chosen.empty());
  }
}

}  // namespace
}  // namespace opt
