// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder without a window over the simulated device, block by block:
// the bus's calls save exactly the blocks they ask for, under the automatic
// names, refused calls leave the take alone, and an end request saves the
// take that runs and ends the run.

#include "headless/CHeadlessRecorder.h"

#include "format/CaptureFormat.h"
#include "platform/ipc/RemoteChannel.h"

#include "platform/capture/SimulatedWaveIn.h"
#include "support/FixedClock.h"
#include "support/SettingsFolder.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/WavTestFiles.h"

#include <QCoreApplication>
#include "saving/SaveNames.h"
#include <fstream>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <utility>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::time_t kMonday1430 = 1420468220;  // Monday January 05 2015, 14:30:20 UTC
constexpr std::uint32_t kBlock = 44100;

class HeadlessRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(rec.Path()) + "\n");
    services.waveIn = &device;
    services.clock = &clock;
    services.offerBus = false;
  }
  void Pump() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // `count` blocks come back, each filled with its arrival number.
  void Arrive(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_NE(device.ReturnNextFilled(static_cast<std::int16_t>(++arrivals)), nullptr);
      Pump();
    }
  }
  BusReply Keep(CBusAnswer* answer) {
    return [answer](const CBusAnswer& a) { *answer = a; };
  }
  // The file holds `count` whole blocks whose fills run from firstFill on.
  static void ExpectBlocks(const std::string& path, int firstFill, std::uint32_t count) {
    const std::vector<std::uint8_t> f = ReadBytes(path);
    const std::size_t header = WavHeaderOf(f);
    ASSERT_EQ(f.size(), header + std::size_t{count} * kBlock) << path;
    for (std::uint32_t b = 0; b < count; ++b) {
      const auto fill = static_cast<std::uint16_t>(firstFill + static_cast<int>(b));
      ASSERT_EQ(f[header + std::size_t{b} * kBlock], fill & 0xFF) << path << " block " << b;
    }
  }

  CSettingsFolder settings;
  CTempDir rec;
  CSimulatedWaveIn device;
  CFixedClock clock{kMonday1430};
  CHeadlessServices services;
  int arrivals = 0;
};

TEST_F(HeadlessRecorder, TheBusGetsTheBlocksItAsksForAndAnEndSavesTheTakeThatRuns) {
  CHeadlessRecorder recorder(services);
  CBusAnswer past, nothing, record, again, stop, noTake, last;
  QTimer::singleShot(0, [&] {
    recorder.BusSavePast(0, Keep(&nothing));
    Arrive(20);
    recorder.BusSavePast(2, Keep(&past));  // the last 8 blocks
    Pump();
    recorder.BusRecord(Keep(&record));
    recorder.BusRecord(Keep(&again));
    Arrive(4);
    recorder.BusStop(Keep(&stop));
    recorder.BusStop(Keep(&noTake));
    recorder.BusRecord(Keep(&last));
    Arrive(2);
    recorder.RequestEnd();
  });
  ASSERT_EQ(recorder.Run(0), 0);

  EXPECT_EQ(nothing.error, kBusErrorNothingHeld);
  ASSERT_TRUE(past.done) << past.text;
  EXPECT_EQ(past.value, rec.File("Tollisk Monday January 05 14_30_20.wav"));
  ExpectBlocks(past.value, 13, 8);
  EXPECT_TRUE(record.done);
  EXPECT_EQ(again.error, kBusErrorRecording);
  ASSERT_TRUE(stop.done) << stop.text;
  EXPECT_EQ(stop.value, rec.File("Tollisk Monday January 05 14_30.wav"));
  ExpectBlocks(stop.value, 1, 24);  // the past it began with, and what came during it
  EXPECT_EQ(noTake.error, kBusErrorNoTake);
  EXPECT_FALSE(noTake.text.empty());
  EXPECT_TRUE(last.done);
  // The end saved the second take under the next name of the minute.
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30 1.wav"), 1, 26);
  EXPECT_EQ(rec.Entries().size(), 3) << rec.Entries().join(", ").toStdString();
}

TEST_F(HeadlessRecorder, WithNoSoundServerItSaysSoWaitsAndRecordsOnceOneAnswers) {
  device.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER, 2);
  CHeadlessRecorder recorder(services);
  CBusAnswer past;
  bool waited = false;
  QTimer::singleShot(0, [&] {
    waited = recorder.Engine().WaitingForServer();
    ASSERT_TRUE(WaitUntil([&] { return device.IsStarted(); }));
    Arrive(6);
    recorder.BusSavePast(0, Keep(&past));
    Pump();
    recorder.RequestEnd();
  });
  testing::internal::CaptureStderr();
  const int status = recorder.Run(0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  EXPECT_TRUE(waited);
  // Said once for the whole wait, however many tries it took.
  const std::string said = "Waiting for the sound server";
  ASSERT_NE(err.find(said), std::string::npos) << err;
  EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
  ASSERT_TRUE(past.done) << past.text;
  ExpectBlocks(past.value, 1, 6);
}

TEST_F(HeadlessRecorder, ASecondStartsSaveSinceTheLastJoinsItsSplitStartsNothingItsMarkWaitsAndThePastNeedsAWindow) {
  CHeadlessRecorder recorder(services);
  std::vector<std::string> saved;
  bool recordingAfterSplit = true;
  std::size_t marks = 0;
  QTimer::singleShot(0, [&] {
    Arrive(8);
    (void)recorder.OnRemoteCommand(kRemoteSaveNew, 0);
    Pump();
    Arrive(4);
    (void)recorder.OnRemoteCommand(kRemoteSaveNew, 0);
    Pump();
    // Nothing heard since: no third file.
    (void)recorder.OnRemoteCommand(kRemoteSaveNew, 0);
    Pump();
    (void)recorder.OnRemoteCommand(kRemoteSplit, 0);
    (void)recorder.OnRemoteCommand(kRemoteMark, 0);
    // The Past is a window: said, and nothing else is done for it.
    (void)recorder.OnRemoteCommand(kRemoteShowPast, 0);
    Pump();
    recordingAfterSplit = recorder.BusRecording();
    marks = recorder.Engine().WaitingMarks();
    recorder.RequestEnd();
  });
  testing::internal::CaptureStderr();
  ASSERT_EQ(recorder.Run(0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The Past cannot be shown: this Tollisk runs without a window"), std::string::npos) << err;

  EXPECT_FALSE(recordingAfterSplit) << "a split is no request for a take of so many minutes";
  EXPECT_EQ(marks, 1u);
  const QStringList entries = rec.Entries();
  ASSERT_EQ(entries.size(), 2) << entries.join(", ").toStdString();
  // The two saves: blocks 1..8, then 9..12, none twice.
  std::vector<std::string> paths;
  for (const QString& e : entries) paths.push_back(rec.File(e.toStdString()));
  if (ReadBytes(paths[0]).size() < ReadBytes(paths[1]).size()) std::swap(paths[0], paths[1]);
  ExpectBlocks(paths[0], 1, 8);
  ExpectBlocks(paths[1], 9, 4);
}

// A take with "Start a new file every 1 minutes", and a second start's
// /split: each file ends where the next begins, the parts that ended under
// the take's automatic names, and the end saves the last. Blocks 1..4 were
// heard before Record.
TEST_F(HeadlessRecorder, ATakeGoesOnInANewFileEveryMinuteAndAtASplitWithNoBlockLostOrTwice) {
  settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(rec.Path()) + "\nSplitMins=1\n");
  CHeadlessRecorder recorder(services);
  CBusAnswer record;
  testing::internal::CaptureStderr();
  QTimer::singleShot(0, [&] {
    Arrive(4);
    recorder.BusRecord(Keep(&record));
    Arrive(246);  // the minute's split comes with the take's 240th block
    (void)recorder.OnRemoteCommand(kRemoteSplit, 0);
    Pump();
    Arrive(5);
    recorder.RequestEnd();
  });
  const int status = recorder.Run(0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  EXPECT_TRUE(record.done);
  // Named in the order they ended, all in the same minute.
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30.wav"), 1, 240);
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30 1.wav"), 241, 10);
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30 2.wav"), 251, 5);
  EXPECT_EQ(rec.Entries().size(), 3) << rec.Entries().join(", ").toStdString();
  EXPECT_NE(err.find("Saved the recording as " + rec.File("Tollisk Monday January 05 14_30 1.wav")), std::string::npos)
      << err;
}

// Takes that start themselves: above -30 dBFS for a block, a second (4
// blocks) before it, a second of quiet ends it. Two bursts of loud blocks
// among quiet ones give a file each, beginning 4 blocks before its burst,
// named to the second; the quiet between them records nothing.
TEST_F(HeadlessRecorder, EachBurstOfSoundStartsATakeOfItsOwnFromTheSecondBeforeIt) {
  settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(rec.Path()) +
                    "\nVoxOn=1\nVoxDb=30\nVoxMs=250\nVoxBeforeSecs=1\nVoxQuietSecs=1\n");
  CHeadlessRecorder recorder(services);
  bool recordingAfterQuiet = true;
  // Quiet blocks hold their arrival number; loud ones carry it in the low byte.
  auto arrive = [&](int count, bool loud) {
    for (int i = 0; i < count; ++i) {
      const int n = ++arrivals;
      ASSERT_NE(device.ReturnNextFilled(static_cast<std::int16_t>(loud ? 0x4000 | n : n)), nullptr);
      Pump();
    }
  };
  testing::internal::CaptureStderr();
  QTimer::singleShot(0, [&] {
    arrive(10, false);
    arrive(6, true);    // blocks 11..16
    arrive(10, false);  // its quiet ends the take, and nothing more starts
    recordingAfterQuiet = recorder.BusRecording();
    arrive(3, true);    // blocks 27..29
    arrive(8, false);
    recorder.RequestEnd();
  });
  const int status = recorder.Run(0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  EXPECT_FALSE(recordingAfterQuiet);
  const QStringList entries = rec.Entries();
  ASSERT_EQ(entries.size(), 2) << entries.join(", ").toStdString() << err;
  // From 4 blocks before the burst, through it, and the quiet up to the
  // block whose arrival ended it (as a take's automatic stop ends before it).
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30_20.wav"), 7, 4 + 6 + 3);
  ExpectBlocks(rec.File("Tollisk Monday January 05 14_30_20 1.wav"), 23, 4 + 3 + 3);
}

// A second start's /s SECONDS, without a window as with one: the last that
// many seconds of the one timeline, the past kept on disk and the ring; and
// without the tier, the last seconds the ring holds, not all of it.
TEST_F(HeadlessRecorder, ASecondStartsLastSecondsComeFromTheDiskAndTheRingAsOneStretch) {
  struct Case {
    const char* name;
    const char* settings;
    int seconds;
    int firstFill;  // of 60 blocks heard
    std::uint32_t blocks;
  } cases[] = {
      {"the tier on: 16 blocks from the disk, 32 from the ring", "PastHours=1\nWindowSecs=10\n", 12, 13, 48},
      {"the tier off: the ring's last 2 s", "WindowSecs=10\n", 2, 53, 8},
  };
  // What is said counts the disk's seconds too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir cache;
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(rec.Path()) + "\n" + c.settings);
    arrivals = 0;
    CHeadlessRecorder recorder(services);
    bool tier = false;
    QTimer::singleShot(0, [&] {
      tier = recorder.Engine().PastTier() != nullptr;
      Arrive(60);  // the ring holds the last 32 blocks; 28 left it
      (void)recorder.OnRemoteCommand(kRemoteSavePastSeconds + static_cast<std::uint32_t>(c.seconds), 0);
      Pump();
      recorder.RequestEnd();
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(recorder.Run(0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDG_CACHE_HOME");
    const std::string said = "Saved the last " + std::to_string(c.seconds) + ".00 s as ";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(tier, std::string(c.settings).find("PastHours") != std::string::npos);
    const QStringList entries = rec.Entries();
    ASSERT_EQ(entries.size(), 1) << entries.join(", ").toStdString();
    const std::string path = rec.File(entries[0].toStdString());
    ExpectBlocks(path, c.firstFill, c.blocks);
    QFile::remove(QString::fromStdString(path));
  }
}

// A saved past that cannot be named (every automatic name of its second is
// taken) and that the trash cannot take either stays as its temporary file:
// sound that reached the disk is never removed.
TEST_F(HeadlessRecorder, ASavedPastNeitherNamedNorTakenByTheTrashStaysAsItsTemporaryFile) {
  CTempDir data;
  std::ofstream(data.File("not-a-folder")) << "x";
  setenv("XDG_DATA_HOME", data.File("not-a-folder").c_str(), 1);  // no trash can be made under a file
  const std::string time = "Monday January 05 14_30_20";
  for (int attempt = 0; attempt < 100; ++attempt)
    std::ofstream(AutoSavePath(rec.Path(), time, attempt, "wav")) << "taken";
  CHeadlessRecorder recorder(services);
  CBusAnswer answer;
  QTimer::singleShot(0, [&] {
    Arrive(8);
    recorder.BusSavePast(0, Keep(&answer));
    Pump();
    recorder.RequestEnd();
  });
  ASSERT_EQ(recorder.Run(0), 0);
  unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(answer.done);
  const QStringList temps = QDir(QString::fromStdString(rec.Path())).entryList({"psu*"}, QDir::Files);
  ASSERT_EQ(temps.size(), 1) << "the saved past is kept";
  ExpectBlocks(rec.File(temps[0].toStdString()), 1, 8);
}

}  // namespace
