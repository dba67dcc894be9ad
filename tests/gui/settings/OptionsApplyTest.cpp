// SPDX-License-Identifier: GPL-3.0-or-later
// Applying the sheet on OK: only what changed is stored and written, in the
// table's order; a new buffer size replaces the ring while capture goes on
// (or, refused, changes nothing); a new display style updates the tray icon;
// a new capture source is taken at once.

#include "OptionsFixture.h"

#include "ring/RingMath.h"
#include "support/ScopedEnv.h"
#include "support/SineCheck.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <cmath>

namespace opt {
namespace {

using OptionsApply = OptionsWindow;

// The stored values by name.
std::map<std::string, std::string> StoredValues(const CSettingsFolder& folder) {
  // Opens the file anew instead of asking the window, and reads every key, so a value written by
  // mistake shows up as an extra pair.
  QSettings ini(QString::fromStdString(folder.IniPath()), QSettings::IniFormat);
  std::map<std::string, std::string> values;
  for (const QString& key : ini.allKeys()) values[key.toStdString()] = ini.value(key).toString().toStdString();
  return values;
}

TEST_F(OptionsApply, EveryChangedValueIsStoredAndWrittenAndNothingElse) {
  Open({{"MP3BitRate", "3"}, {"MP3Psycho", "1"}});
  RunOptions([&](COptionDlg& sheet) {
    SetText(sheet.m_pageGeneral, IDC_AUTO_SHUTOFF, "45");
    ASSERT_EQ(sheet.SetActivePage(kRecording), 1);
    const CPropertyPage& r = sheet.m_pageRecording;
    Choose(r, IDC_REC_TYPE, 1);
    Click(r, IDC_WAV_8BIT);
    Click(r, IDC_WAV_MONO);
    Choose(r, IDC_WAV_FREQ, 1);
    Click(r, IDC_MP3_JOINT);
    Choose(r, IDC_MP3_BITRATE, 3);  // as stored: not written again
    Choose(r, IDC_MP3_EMPHASIS, 2);
    Click(r, IDC_MP3_PSYCHO);
    Click(r, IDC_MP3_LOWPASS);
    Click(r, IDC_MP3_VBR);
    Choose(r, IDC_MP3_VBR_QUAL, 4);
    sheet.PressOK();
    EXPECT_FALSE(sheet.isVisible());
  });
  const std::map<std::string, std::string> expected = {{"RecordingDirectory", recDir.Path()},
                                                       {"AutoShutoff", "45"},
                                                       {"RecType", "1"},
                                                       {"WavBitDepth", "1"},
                                                       {"WavChannel", "1"},
                                                       {"WavFreq", "1"},
                                                       {"MP3ChannelType", "2"},
                                                       {"MP3BitRate", "3"},
                                                       {"MP3Emphasis", "2"},
                                                       {"MP3Psycho", "0"},
                                                       {"MP3LowPass", "1"},
                                                       {"MP3VBR", "1"},
                                                       {"MP3VBRQual", "4"},
                                                       {"SpeedWarned", "1"}};
  EXPECT_EQ(StoredValues(settings), expected);
  EXPECT_EQ(dlg->AutoShutoff, 45u);
  EXPECT_EQ(dlg->RecType, 1);
  EXPECT_EQ(dlg->WavBitDepth, 1);
  EXPECT_EQ(dlg->WavChannel, 1);
  EXPECT_EQ(dlg->WavFreq, 1);
  EXPECT_EQ(dlg->MP3ChannelType, 2);
  EXPECT_EQ(dlg->MP3Emphasis, 2);
  EXPECT_EQ(dlg->MP3Psycho, 0);
  EXPECT_EQ(dlg->MP3LowPass, 1);
  EXPECT_EQ(dlg->MP3VBR, 1);
  EXPECT_EQ(dlg->MP3VBRQual, 4);
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 30u);
  EXPECT_EQ(dlg->TrayStyle, 0);
}

TEST_F(OptionsApply, AStoredEmphasisOfSevenWritesMinusOneOnlyWhenTheRecordingPageWasShown) {
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    Open({{"MP3Emphasis", "7"}});
    RunOptions([&](COptionDlg& sheet) {
      // Going back to the first page shows that having visited the page is enough; it needn't be
      // the active one at OK.
      if (shown) {
        ASSERT_EQ(sheet.SetActivePage(kRecording), 1);
        ASSERT_EQ(sheet.SetActivePage(kGeneral), 1);
      }
      sheet.PressOK();
    });
    // 7 matches no entry of the list, and a list without a selection reads as -1. That differs
    // from 7 and counts as a change. A page that was never shown has nothing to read back.
    EXPECT_EQ(dlg->MP3Emphasis, shown ? -1 : 7);
    // The number is stored as unsigned 32-bit text: -1 becomes 4294967296 - 1 = 4294967295.
    EXPECT_EQ(Stored("MP3Emphasis"), shown ? "4294967295" : "7");
  }
}

TEST_F(OptionsApply, ANewBufferReplacesTheRingWhileCaptureGoesOnAndTheNextRecordingHoldsItsPast) {
  Open();
  Arrive(5);
  const int closes = device.Calls(CSimulatedWaveIn::kClose);
  const int opens = device.Calls(CSimulatedWaveIn::kOpen);
  RunOptions([&](COptionDlg& sheet) {
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "60");
    EXPECT_EQ(Text(sheet.m_pageGeneral, IDC_RAM_NEEDED), "10.99 MB");
    sheet.PressOK();
  });
  EXPECT_EQ(dialogs.waitCount, 1) << "the wait cursor around the allocation";
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kClose), closes + 1) << "capture stopped before the ring is posted";
  EXPECT_EQ(Stored("WindowSecs"), "60");
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 30u) << "the field changes when the ring is installed";
  Pump();
  EXPECT_EQ(dialogs.waitCount, 2) << "and around freeing the old ring";
  EXPECT_EQ(dialogs.waitDepth, 0);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kOpen), opens + 1) << "capture started on the new ring";
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 60u);
  EXPECT_EQ(dlg->Engine().Blocks(), 240u);
  EXPECT_EQ(dlg->Engine().Capturing(), 1);
  EXPECT_EQ(device.QueuedCount(), 8u);
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), dlg->Engine().Blocks()), 0u) << "the past starts afresh";

  // Capture goes on into the new ring; the next recording begins with what
  // it holds (arrivals 6 to 8) and none of the old ring's past (1 to 5).
  Arrive(3);
  PressRecord();
  ASSERT_TRUE(Recording());
  Arrive(2);
  dialogs.saveAnswers = {recDir.File("after.wav")};
  PressRecord();
  ASSERT_TRUE(Idle());
  ExpectBlocks(recDir.File("after.wav"), 6, 5);
}

TEST_F(OptionsApply, ARecordingStartedWhileTheSheetWasOpenKeepsEveryBlockAcrossTheNewRing) {
  Open();
  Arrive(3);
  dialogs.saveAnswers = {recDir.File("across.wav")};
  RunOptions([&](COptionDlg& sheet) {
    PressRecord();  // as the tray menu's Record does while the sheet is open
    ASSERT_TRUE(dlg->Engine().TakeFile() && dlg->Engine().TakeFile()->IsOpen());
    Arrive(1);
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "60");
    sheet.PressOK();
  });
  Pump();
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 60u);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 4u) << "the recording's time goes on";
  Arrive(2);
  PressRecord();
  ASSERT_TRUE(Idle());
  ExpectBlocks(recDir.File("across.wav"), 1, 6);  // the old ring's four blocks, then the new one's two
}

TEST_F(OptionsApply, ARefusedRingChangesNothingOfTheRingButTheStyleOfTheSameOKIsApplied) {
  services.allocateRing = [](std::uint32_t seconds) { return seconds == 30 ? AllocateRing(seconds) : nullptr; };
  Open();
  Arrive(4);
  const char* ringMemory = dlg->Engine().Ring();
  const int closes = device.Calls(CSimulatedWaveIn::kClose);
  ASSERT_TRUE(area.IsShown(IDI_TRAY));
  RunOptions([&](COptionDlg& sheet) {
    SetText(sheet.m_pageGeneral, IDC_BUFFER_SECS, "120");
    ASSERT_EQ(sheet.SetActivePage(kDisplay), 1);
    Click(sheet.m_pageDisplay, IDC_TASKBAR_ONLY);
    sheet.PressOK();
  });
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Unable to allocate enough memory for new buffer size!  Restoring old buffer size.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Not enough memory");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK);
  EXPECT_EQ(dialogs.waitDepth, 0);
  Pump();
  EXPECT_EQ(dlg->Engine().Ring(), ringMemory);
  EXPECT_EQ(dlg->Engine().BufferSeconds(), 30u);
  EXPECT_EQ(device.Calls(CSimulatedWaveIn::kClose), closes) << "capture untouched";
  EXPECT_EQ(ring::BufferedCount(dlg->Engine().WriteIndex(), dlg->Engine().Oldest(), dlg->Engine().Blocks()), 4u) << "the past is kept";
  EXPECT_EQ(Stored("WindowSecs"), "<absent>");
  EXPECT_EQ(Stored("TrayStyle"), "2");
  EXPECT_EQ(dlg->TrayStyle, 2);
  EXPECT_FALSE(area.IsShown(IDI_TRAY));
}

TEST_F(OptionsApply, ANewDisplayStyleUpdatesTheTrayIcon) {
  struct Case {
    const char* from;
    int to;
    bool shownAfter;
    std::vector<std::uint32_t> actions;  // the notification area's calls of the apply step
  } cases[] = {
      {"0", IDC_TASKBAR_ONLY, false, {NIM_DELETE}},
      {"2", IDC_TRAY_ONLY, true, {NIM_ADD}},
      {"0", IDC_TRAY_ONLY, true, {NIM_MODIFY}},
      {"1", IDC_TRAY_ONLY, true, {}},  // unchanged: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + std::to_string(c.to - IDC_TRAY_AND_TASKBAR));
    Open({{"TrayStyle", c.from}});
    area.calls.clear();
    RunOptions([&](COptionDlg& sheet) {
      ASSERT_EQ(sheet.SetActivePage(kDisplay), 1);
      Click(sheet.m_pageDisplay, c.to);
      sheet.PressOK();
    });
    std::vector<std::uint32_t> actions;
    for (const auto& call : area.calls) actions.push_back(call.action);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(area.IsShown(IDI_TRAY), c.shownAfter);
    if (c.shownAfter) {
      EXPECT_EQ(area.icons[IDI_TRAY].tip, "Corvane Tollisk");
    }
    EXPECT_EQ(dlg->TrayStyle, c.to - IDC_TRAY_AND_TASKBAR);
    EXPECT_EQ(Stored("TrayStyle"), std::string(c.to == IDC_TRAY_ONLY && std::string(c.from) == "1"
                                                   ? "1"
                                                   : std::to_string(c.to - IDC_TRAY_AND_TASKBAR)));
  }
}

TEST_F(OptionsApply, ANewSourceIsStoredAndTakenAtOnceAndTheDefaultIsStoredEmpty) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    ASSERT_EQ(sheet.SetActivePage(kInput), 1);
    Choose(sheet.m_pageInput, IDC_INPUT_DEVICE, 3);
    sheet.PressOK();
  });
  EXPECT_EQ(sources.chosen, std::vector<std::string>{"sine880"});
  EXPECT_EQ(Stored("InputDevice"), "sine880");
  EXPECT_EQ(dlg->InputDevice, "sine880");
  EXPECT_EQ(dlg->Engine().Capturing(), 1);

  RunOptions([&](COptionDlg& sheet) {
    ASSERT_EQ(sheet.SetActivePage(kInput), 1);
    EXPECT_EQ(Ctl<QComboBox>(sheet.m_pageInput, IDC_INPUT_DEVICE)->currentIndex(), 3);
    Choose(sheet.m_pageInput, IDC_INPUT_DEVICE, 0);
    sheet.PressOK();
  });
  EXPECT_EQ(sources.chosen, (std::vector<std::string>{"sine880", ""}));
  EXPECT_EQ(Stored("InputDevice"), "<absent>") << "stored empty, read as the default";
  EXPECT_EQ(dlg->InputDevice, "");

  // The next start takes a stored choice before capture opens; a name too
  // long to be a stored text reads as the default.
  for (const auto& [stored, taken] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"alsa_input.pci.analog-stereo", {"alsa_input.pci.analog-stereo"}}, {std::string(260, 'n'), {}}}) {
    sources.chosen.clear();
    Open({{"InputDevice", stored}});
    EXPECT_EQ(sources.chosen, taken);
  }
}

// The General page's pause option: both of its values are stored on OK and
// hold at once for the next take; taken off again, only the box is written.
TEST_F(OptionsApply, ThePauseOptionIsStoredAndTakenAtOnce) {
  Open();
  RunOptions([&](COptionDlg& sheet) {
    Click(sheet.m_pageGeneral, IDC_START_AT_PAUSE);
    SetText(sheet.m_pageGeneral, IDC_PAUSE_SECS, "1.5");
    sheet.PressOK();
  });
  EXPECT_EQ(Stored("StartAtPause"), "1");
  EXPECT_EQ(Stored("PauseSecs"), "1.5");
  EXPECT_EQ(dlg->StartAtPause, 1);
  EXPECT_EQ(dlg->PauseSecs, "1.5");
  RunOptions([&](COptionDlg& sheet) {
    Click(sheet.m_pageGeneral, IDC_START_AT_PAUSE);
    sheet.PressOK();
  });
  EXPECT_EQ(Stored("StartAtPause"), "0");
  EXPECT_EQ(Stored("PauseSecs"), "1.5");
  EXPECT_EQ(dlg->StartAtPause, 0);
}

// "Start Tollisk when I log in": on, the desktop's autostart folder gets the
// entry that starts this very program in the tray; off, the entry goes. An
// entry that cannot be written or removed says so in a box, and the setting
// then keeps what the desktop will do.
TEST_F(OptionsApply, StartAtLoginWritesTheAutostartEntryAndRemovesItAndAFailureKeepsTheSetting) {
  CTempDir config;
  const ScopedEnv restore("XDG_CONFIG_HOME", config.Path().c_str());
  const std::string entry = config.Path() + "/autostart/example.corvane.Tollisk.desktop";
  const auto entryText = [&] {
    QFile f(QString::fromStdString(entry));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
  };
  const auto toggle = [&] {
    RunOptions([&](COptionDlg& sheet) {
      Click(sheet.m_pageGeneral, IDC_START_AT_LOGIN);
      sheet.PressOK();
    });
  };

  Open();
  toggle();
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(Stored("StartAtLogin"), "1");
  EXPECT_EQ(dlg->StartAtLogin, 1);
  const std::string text = entryText();
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nExec=" + QCoreApplication::applicationFilePath().toStdString() + " --tray\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nIcon=example.corvane.Tollisk\n"), std::string::npos) << text;
  bool shownOn = false;
  RunOptions([&](COptionDlg& sheet) {
    shownOn = Ctl<QAbstractButton>(sheet.m_pageGeneral, IDC_START_AT_LOGIN)->isChecked();
    sheet.PressCancel();
  });
  EXPECT_TRUE(shownOn) << "the page shows it on";
  toggle();
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(entryText(), "<none>");
  EXPECT_EQ(Stored("StartAtLogin"), "0");
  EXPECT_EQ(dlg->StartAtLogin, 0);

  // A file where the configuration folder should be: nothing can be written there.
  const std::string file = config.File("a-file");
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  qputenv("XDG_CONFIG_HOME", file.c_str());
  toggle();
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"The entry that starts Tollisk when you log in could not be written:\n" +
                                                  file + "/autostart/example.corvane.Tollisk.desktop"});
  EXPECT_EQ(Stored("StartAtLogin"), "0") << "still off, as the desktop has it";
  EXPECT_EQ(dlg->StartAtLogin, 0);

  // An entry the program cannot remove (a folder of that name, not empty) stays on.
  qputenv("XDG_CONFIG_HOME", config.Path().c_str());
  Open({{"StartAtLogin", "1"}});
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(entry + "/inside")));
  toggle();
  const std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The entry that starts Tollisk when you log in could not be removed:\n" + entry);
  EXPECT_EQ(Stored("StartAtLogin"), "1");
  EXPECT_EQ(dlg->StartAtLogin, 1);
}

// A new sampling rate on OK restarts capture at that rate; the past the ring
// held is kept, converted, and the next take begins with it. Blocks of a
// steady 1 kHz tone go in; the ring then holds the same number of blocks of
// that tone at the new rate, without a break.
TEST_F(OptionsApply, ANewSamplingRateKeepsThePastConvertedAndTheNextTakeBeginsWithIt) {
  struct Case {
    const char* name;
    std::uint32_t from, to;
    int toIndex;  // WavFreq
  };
  const Case cases[] = {{"44.1 to 48 kHz", 44100, 48000, 3}, {"48 to 44.1 kHz", 48000, 44100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rate = c.from;
    Open();
    constexpr double kHz = 1000;
    constexpr int kBlocks = 40;
    const std::uint32_t frames = c.from / 4;
    std::vector<std::int16_t> block(std::size_t{frames} * 2);
    for (int b = 0; b < kBlocks; ++b) {
      for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(std::uint64_t{frames} * b + i) / c.from;
        const auto v = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * kHz * t)));
        block[2 * i] = block[2 * i + 1] = v;
      }
      ASSERT_NE(device.ReturnNext(block.data(), block.size() * 2, static_cast<std::uint32_t>(block.size() * 2)),
                nullptr);
      Pump();
    }
    ASSERT_EQ(dlg->Engine().BufferedBlocks(), static_cast<std::uint32_t>(kBlocks));
    RunOptions([&](COptionDlg& sheet) {
      ASSERT_EQ(sheet.SetActivePage(kRecording), 1);
      Choose(sheet.m_pageRecording, IDC_WAV_FREQ, c.toIndex);
      sheet.PressOK();
    });
    Pump();
    EXPECT_EQ(device.Format().nSamplesPerSec, c.to) << "capture follows the new rate";
    EXPECT_EQ(dlg->Engine().CaptureRate(), c.to);
    ASSERT_EQ(dlg->Engine().BufferedBlocks(), static_cast<std::uint32_t>(kBlocks)) << "the past is kept";
    EXPECT_EQ(dialogs.waitDepth, 0);
    // The ring's past, oldest first, is the tone at the new rate.
    std::vector<std::int16_t> past;
    for (int b = 0; b < kBlocks; ++b) {
      const auto* s16 = reinterpret_cast<const std::int16_t*>(
          dlg->Engine().Block((dlg->Engine().Oldest() + static_cast<std::uint32_t>(b)) % dlg->Engine().Blocks()));
      past.insert(past.end(), s16, s16 + dlg->Engine().BlockBytes() / 2);
    }
    ASSERT_EQ(past.size(), std::size_t{c.to} / 4 * 2 * kBlocks);
    // The converter's own start and end are the tone's start and end: the
    // middle is looked at.
    const std::size_t margin = std::size_t{c.to} / 50 * 2;
    const std::vector<std::int16_t> middle(past.begin() + static_cast<std::ptrdiff_t>(margin),
                                           past.end() - static_cast<std::ptrdiff_t>(margin));
    const tone::PhaseReport report = tone::CheckPhase(middle, 2, 0, kHz, c.to);
    EXPECT_TRUE(report.jumps.empty()) << report.jumps.size() << " breaks, the first at frame "
                                      << (report.jumps.empty() ? 0 : report.jumps.front());
    EXPECT_NEAR(report.amplitude, 12000, 400);
    // The next take begins with every block of it.
    PressRecord();
    ASSERT_TRUE(Recording());
    EXPECT_EQ(dlg->Engine().ElapsedBlocks(), static_cast<std::uint32_t>(kBlocks));
    (void)dlg->Engine().DropTake();
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace opt
