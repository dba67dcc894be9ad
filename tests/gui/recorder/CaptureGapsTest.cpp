// SPDX-License-Identifier: GPL-3.0-or-later
// Sound the device lost while recording: counted, shown on the message line
// after the stop until the next Record, never written as made-up silence, and
// run on the recording's clock so the automatic stop comes on time. And the
// notice of a chosen input that went away.

#include "RecorderWindowFixture.h"
#include "support/FakeCaptureSources.h"

namespace rec {
namespace {

constexpr std::uint32_t kBlockFrames = kBlock / 4;

struct GapCase {
  const char* name;
  std::vector<std::uint32_t> gapsBeforeRecord;  // frames; before Record, not the recording's
  std::vector<std::uint32_t> gaps;              // frames, one between each pair of arrivals
  const char* message;
  // Frames lost after the stop, not the recording's nor the next one's: the
  // first while its Save As dialog is up, the others while idle.
  std::vector<std::uint32_t> gapsAfterStop = {};
};

// Dialogs whose Save As lets the device report a gap while it is up, as a
// real dialog's nested loop would.
class CGapWhileSavingDialogs : public COrderedDialogs {
 public:
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override {
    if (duringSave) duringSave();
    duringSave = nullptr;
    return COrderedDialogs::GetSaveFileName(request, fileName);
  }
  std::function<void()> duringSave;
};

TEST_F(RecorderWindow, LostInputIsCountedPerRecordingAndShownAfterTheStop) {
  CGapWhileSavingDialogs saving;
  services.dialogs = &saving;
  const GapCase cases[] = {
      {"no gap", {}, {}, kIdleMessage},
      {"one dropped block", {}, {kBlockFrames}, "250 ms of input were lost while recording"},
      {"two blocks and a part", {}, {kBlockFrames, kBlockFrames, 4410}, "600 ms of input were lost while recording"},
      {"three blocks and a part",
       {},
       {kBlockFrames, 2 * kBlockFrames, 5000},
       "864 ms of input were lost while recording"},
      {"a server gone 5.4 s in ticks",
       {},
       std::vector<std::uint32_t>(22, 10800),
       "5.4 s of input were lost while recording"},
      {"a single frame", {}, {1}, "1 ms of input were lost while recording"},
      {"a frame short of a second", {}, {44099}, "1.0 s of input were lost while recording"},
      {"gaps before the press do not count", {kBlockFrames, 90000}, {441}, "10 ms of input were lost while recording"},
      {"gaps after the stop do not count",
       {},
       {kBlockFrames},
       "250 ms of input were lost while recording",
       {kBlockFrames, 3 * kBlockFrames, 90000}},
      {"nor after a stop with no loss", {}, {}, kIdleMessage, {2 * kBlockFrames, kBlockFrames}},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    Arrive(4);
    for (std::uint32_t g : c.gapsBeforeRecord) device.ReportGap(g);
    Pump();
    const std::string file = recDir.File(std::string(c.name) + ".wav");
    saving.saveAnswers.push_back(file);
    PressRecord();
    int recorded = 0;
    for (std::uint32_t g : c.gaps) {
      Arrive(1);
      ++recorded;
      device.ReportGap(g);
      Pump();
    }
    Arrive(3);
    recorded += 3;
    const auto reportGap = [this](std::uint32_t frames) {
      device.ReportGap(frames);
      Pump();
    };
    if (!c.gapsAfterStop.empty()) saving.duringSave = [&] { reportGap(c.gapsAfterStop[0]); };
    PressRecord();
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), c.message);
    // Only what arrived: no block of silence stands in for the lost time.
    ExpectBlocks(file, 1, static_cast<std::uint32_t>(4 + recorded));
    for (std::size_t i = 1; i < c.gapsAfterStop.size(); ++i) reportGap(c.gapsAfterStop[i]);
    Arrive(2);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), c.message) << "it stays until the next Record";
    PressRecord();
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), ElapsedText(dlg->Engine().ElapsedBlocks()))
        << "the next Record shows its own time instead";
    saving.saveAnswers.push_back(recDir.File(std::string(c.name) + "-2.wav"));
    Arrive(2);
    PressRecord();
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage) << "the next recording lost nothing";
    Destroy();
    dlg.reset();
    destroyed = false;
    arrivals = 0;
  }
}

// With nothing arriving at all, a one-minute automatic recording still ends a
// minute after it began: 40 blocks arrive, then only the device's reports of
// the time without sound, in 50 ms ticks.
TEST_F(RecorderWindow, LostTimeRunsTheAutomaticStopWithNoBlockArriving) {
  Open();
  dlg->SetAutoRecordMinutes(1);
  PressRecord();
  Arrive(40);
  int ticks = 0;
  while (dlg->Engine().TakeFile() && ticks < 2000) {
    device.ReportGap(2205);
    Pump();
    ++ticks;
  }
  EXPECT_EQ(ticks, 200 * 5) << "stopped at the 240th step of its clock";
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_TRUE(dialogs.log.empty()) << "no box: the automatic name";
  EXPECT_EQ(Files(), QStringList{kAutoName});
  ExpectBlocks(recDir.File(kAutoName), 1, 40);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "50.0 s of input were lost while recording");
}

TEST_F(RecorderWindow, ChosenInputThatGoesAwayIsNamedUntilItComesBack) {
  Open();
  dlg->InputDevice = "sine880";
  Arrive(2);
  device.ReportSource(true);
  Pump();
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "Input sine880 is gone; recording from the system default");
  Arrive(2);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), "Input sine880 is gone; recording from the system default");
  device.ReportSource(false);
  Pump();
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage);
}

// The notice names the input as the Input page lists it, by the
// description it had while it was there.
TEST_F(RecorderWindow, AnInputThatGoesAwayIsNamedAsItWasListed) {
  CFakeCaptureSources sources;
  sources.sources = {{"sine880", "Sine 880 Hz"}, {"null.monitor", "Monitor of Null Output"}};
  services.sources = &sources;
  Open({{"InputDevice", "null.monitor"}});
  Arrive(2);
  sources.sources.pop_back();  // gone from the server's list
  device.ReportSource(true);
  Pump();
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE),
            "Input Monitor of Null Output is gone; recording from the system default");
  device.ReportSource(false);
  Pump();
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage);
}

// After a take part of which came from the system default because the
// chosen input was gone, the message line says so, naming the input as the
// Input page lists it; the sources are listed only once the device is open,
// as the real backends do.
TEST_F(RecorderWindow, AfterATakePartOfWhichCameFromTheDefaultTheMessageLineSaysSo) {
  const std::string said = "Input Monitor of Null Output was gone; part of the take came from the system default";
  const struct Case {
    const char* name;
    std::vector<bool> beforeRecord;  // the input's reports before Record: true gone, false back
    std::vector<bool> duringTake;
    std::string message;  // the message line after the stop
  } cases[] = {
      {"gone during the take and back before its end", {}, {true, false}, said},
      {"gone during the take and still gone at its end", {}, {true}, said},
      {"gone before Record: the take begins on the default", {true}, {}, said},
      {"gone and back before Record: the take is all the input's", {true, false}, {}, kIdleMessage},
      {"never gone", {}, {}, kIdleMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCaptureSources sources;
    sources.sources = {{"sine880", "Sine 880 Hz"}, {"null.monitor", "Monitor of Null Output"}};
    sources.listing = [this] { return device.IsOpen(); };
    services.sources = &sources;
    Open({{"InputDevice", "null.monitor"}});
    Arrive(2);
    const auto report = [&](const std::vector<bool>& reports) {
      for (const bool gone : reports) {
        if (gone) sources.sources.pop_back();  // gone from the server's list
        if (!gone) sources.sources.push_back({"null.monitor", "Monitor of Null Output"});
        device.ReportSource(gone);
        Pump();
        Arrive(2);
      }
    };
    report(c.beforeRecord);
    PressRecord();
    ASSERT_TRUE(Recording());
    Arrive(2);
    report(c.duringTake);
    dialogs.saveAnswers.push_back(recDir.File("take.wav"));
    PressRecord();
    EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), c.message);
    // The next take, all the input's again, says nothing of the last one's.
    std::vector<bool> reports = c.beforeRecord;
    reports.insert(reports.end(), c.duringTake.begin(), c.duringTake.end());
    if (reports.empty() || !reports.back()) {
      PressRecord();
      Arrive(2);
      dialogs.saveAnswers.push_back(recDir.File("next.wav"));
      PressRecord();
      EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage);
    }
    Destroy();
    dlg.reset();
    destroyed = false;
    arrivals = 0;
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.File(f.toStdString())));
  }
}

}  // namespace
}  // namespace rec
