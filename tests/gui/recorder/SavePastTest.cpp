// SPDX-License-Identifier: GPL-3.0-or-later
// Saving what the ring holds now (/s, the tray and window menu items): a file
// of its own under the automatic name, capture and any recording going on;
// and where a take begins with "begin after the last pause" on.

#include "BusyDiskFile.h"
#include "RecorderWindowFixture.h"

#include "support/PassThroughFile.h"

#include "platform/ipc/RemoteChannel.h"
#include "writers/CWavFile.h"

namespace rec {
namespace {

constexpr char kPastSecond[] = "Tollisk Monday January 05 14_30_20 1.wav";
constexpr char kPastFailedText[] =
    "There was an error trying to write the last seconds to a file!  Please be sure that you have enough disk "
    "space and that the folder is not write-protected.";

// A real file that lets the test act before each write of sound and while it
// syncs, and whose sync can fail.
class CHookedFile final : public CPassThroughFile {
 public:
  CHookedFile(std::function<void()> onSound, std::function<void()> onSync, int syncs = 1)
      : m_onSound(std::move(onSound)), m_onSync(std::move(onSync)), m_syncs(syncs) {}
  std::size_t Write(const void* data, std::size_t n) override {
    if (n >= kBlock && m_onSound) m_onSound();
    return m_real.Write(data, n);
  }
  int SyncHeld(const std::function<void()>& whileWaiting) override {
    if (m_onSync) m_onSync();
    whileWaiting();
    return m_syncs && m_real.SyncHeld(whileWaiting);
  }

 private:
  std::function<void()> m_onSound;
  std::function<void()> m_onSync;
  int m_syncs;
};

class SavePast : public RecorderWindow {
 protected:
  // Blocks of one level: `fill` in every sample (3000 is about -21 dBFS, 0 silence).
  void ArriveLevel(int count, std::int16_t fill) {
    for (int i = 0; i < count; ++i) {
      ++arrivals;
      ASSERT_NE(device.ReturnNextFilled(fill), nullptr);
      Pump();
    }
  }
  void RequestSave() {
    PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
    Pump();
  }
  std::string Saved(const char* name = kPastName) const { return recDir.File(name); }
  void ExpectFills(const std::string& path, const std::vector<std::int16_t>& fills) const {
    const std::vector<std::uint8_t> f = ReadBytes(path);
    const std::uint32_t block = Block();
    ASSERT_EQ(f.size(), kWavHeaderBytes + fills.size() * block) << path;
    for (std::size_t b = 0; b < fills.size(); ++b) {
      const std::size_t at = kWavHeaderBytes + b * block;
      const auto fill = static_cast<std::uint16_t>(fills[b]);
      ASSERT_TRUE(f[at] == (fill & 0xFF) && f[at + 1] == (fill >> 8) && f[at + block - 1] == (fill >> 8))
          << "block " << b << " should hold " << fills[b];
    }
  }
};

using SavePastAtRate = AtBothRates<SavePast>;

TEST_P(SavePastAtRate, EveryWayInSavesWhatTheRingHoldsUnderTheAutomaticNameAndCaptureGoesOn) {
  Open();  // 30 s: 120 blocks, of which 112 hold sound once full
  Arrive(20);
  RequestSave();  // the hand-over of /s
  ExpectBlocks(Saved(), 1, 20);
  EXPECT_EQ(dlg->Engine().Capturing(), 1);
  EXPECT_FALSE(dlg->Engine().TakeFile()) << "no recording was started";
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved the last 5.00 s as ") + kPastName);
  EXPECT_TRUE(TempFiles().isEmpty());

  // The ring keeps its past: a second save in the same second holds it all
  // again and more, under the next number, never over the first.
  Arrive(200);
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);  // the tray's item
  ExpectBlocks(Saved(), 1, 20);
  ExpectBlocks(Saved(kPastSecond), 220 - 112 + 1, 112);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_PAST, 0);  // the window menu's
  ExpectBlocks(recDir.File("Tollisk Monday January 05 14_30_20 2.wav"), 220 - 112 + 1, 112);
  EXPECT_EQ(Files().size(), 3);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The UTC time of the first sample a saved WAV file states (its bext
// chunk's originator reference), or empty.
std::string FirstSampleUtc(const std::string& path) {
  const std::vector<std::uint8_t> f = ReadBytes(path);
  if (f.size() < kWavHeaderBytes || Tag(f, kWavTimeChunkAt) != "bext") return {};
  const auto at = static_cast<std::ptrdiff_t>(kWavTimeChunkAt + 8 + 288);
  std::string text(f.begin() + at, f.begin() + at + 32);
  return text.substr(0, text.find('\0'));
}

// The same as the writer spells it, for a moment `before` quarter seconds
// before the window's clock.
std::string UtcBefore(std::time_t now, int quarters) {
  const std::int64_t us = static_cast<std::int64_t>(now) * 1000000 - std::int64_t{quarters} * 250000;
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "Tollisk-%04d%02d%02dT%02d%02d%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(us % 1000000));
  return text;
}

// A file's first sample was heard as many blocks before the newest block's
// arrival as lie from it to the newest: a saved past from its oldest block, a
// take from the ring's oldest, stated again at its first step.
TEST_P(SavePastAtRate, EverySavedPastAndTakeIsTimedByTheBlocksBeforeItsFirst) {
  Open();
  Arrive(20);
  RequestSave();
  EXPECT_EQ(FirstSampleUtc(Saved()), UtcBefore(kMonday1430, 20));
  // A full ring: 112 blocks of sound, the oldest 28 s before the newest
  // arrived, however long ago that was.
  clock.now += 1;
  Arrive(200);
  clock.now += 1;
  RequestSave();
  EXPECT_EQ(FirstSampleUtc(recDir.File("Tollisk Monday January 05 14_30_22.wav")), UtcBefore(kMonday1430 + 1, 112));
  // A take opens on what the ring holds.
  PressRecord();
  ASSERT_TRUE(dlg->Engine().TakeFile());
  const std::string take = dlg->Engine().TakeFile()->GetFileName();
  EXPECT_EQ(dlg->Engine().TakeFile()->StartTime(), (std::int64_t{kMonday1430} + 1) * 1000000 - 112 * 250000);
  EXPECT_EQ(FirstSampleUtc(take), UtcBefore(kMonday1430 + 1, 112)) << "on the disk from the start";
  // Its first step goes by that block's arrival: 113 blocks of the take by then.
  clock.now += 1;
  Arrive(1);
  EXPECT_EQ(FirstSampleUtc(take), UtcBefore(kMonday1430 + 3, 113));
}

// The past is saved at a key press, many times a minute: each press gets a
// name of its second, and a burst within one second numbers on past four.
TEST_P(SavePastAtRate, TenPressesInAMinuteGiveTenFilesAndNoBox) {
  Open();
  Arrive(12);
  const std::pair<int, const char*> presses[] = {
      {20, "14_30_20"},   {20, "14_30_20 1"}, {20, "14_30_20 2"}, {20, "14_30_20 3"}, {20, "14_30_20 4"},
      {20, "14_30_20 5"}, {20, "14_30_20 6"}, {31, "14_30_31"},   {45, "14_30_45"},   {59, "14_30_59"},
  };
  QStringList expected;
  for (const auto& [second, stem] : presses) {
    clock.now = kMonday1430 - 20 + second;
    RequestSave();
    expected << QString("Tollisk Monday January 05 %1.wav").arg(stem);
  }
  expected.sort();
  EXPECT_EQ(Files().join(", ").toStdString(), expected.join(", ").toStdString());
  for (const QString& name : expected) ExpectBlocks(recDir.File(name.toStdString()), 1, 12);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text;
  // The take keeps its names of the minute.
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  PressRecord();
  Pump();
  EXPECT_TRUE(Files().contains(kAutoName));
}

// When the folder holds every name of that second, the box says so rather
// than blaming the disk; what was saved goes the way of any unnamed take.
TEST_P(SavePastAtRate, WhenEveryNameOfTheSecondIsTakenTheBoxSaysSo) {
  std::vector<std::string> trashed;
  services.moveToTrash = [&](const std::string& path) {
    trashed.push_back(path);
    return 0;  // refused: the file stays as its temporary one
  };
  Open();
  Arrive(4);
  for (int i = 0; i < 100; ++i) {
    QFile taken(QString::fromStdString(recDir.File(i == 0 ? kPastName : "Tollisk Monday January 05 14_30_20 " +
                                                                         std::to_string(i) + ".wav")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  }
  RequestSave();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "The last seconds were not saved: the folder '" + recDir.Path() +
                                       "' already holds every automatic name of this second, '" + kPastName +
                                       "' and its numbered names.");
  EXPECT_EQ(trashed.size(), 1u);
  EXPECT_EQ(TempFiles().size(), 1) << "kept for the next start to find";
  for (const QString& name : Files()) {
    if (name.startsWith("Tollisk")) {
      EXPECT_EQ(QFileInfo(QString::fromStdString(recDir.File(name.toStdString()))).size(), 0) << "not replaced";
    }
  }
}

TEST_P(SavePastAtRate, ARecordingThatRunsIsUntouchedAndTheSavedPastIsAFileOfItsOwn) {
  Open();
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);  // its stop saves under the automatic name with no dialog
  PressRecord();
  ASSERT_TRUE(Recording());
  Arrive(10);
  RequestSave();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(Files().filter("Tollisk"), QStringList{kPastName}) << "the past is saved";
  EXPECT_EQ(TempFiles().size(), 1) << "the recording's file is still its temporary one";
  ExpectBlocks(Saved(), 1, 20);
  Arrive(10);
  PressRecord();  // stop
  Pump();
  // The recording holds everything from the ring's start on, none missing.
  ExpectBlocks(Saved(kAutoName), 1, 30);
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_P(SavePastAtRate, BlocksAboutToBeReusedWhileTheSaveRunsAreWrittenFirst) {
  bool saving = false;
  int arrivedWhileSaving = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return Wav(std::make_unique<CBusyDiskFile>([&] {
      if (!saving) return;
      while (device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1)) != nullptr) {
        ++arrivals;
        ++arrivedWhileSaving;
      }
    }));
  };
  Open();
  Arrive(230);               // wrapped: the oldest block sits just behind the buffers in flight
  dlg->Engine().SetFlushSliceMs(0);  // the window handles arrivals after every piece
  saving = true;
  EXPECT_EQ(dlg->SavePast(), 1);
  saving = false;
  EXPECT_GT(arrivedWhileSaving, 16);
  EXPECT_EQ(device.TouchedWhileQueued(), 0);
  // Blocks 119 .. 230 were in the ring at the press: every one, in order.
  ExpectBlocks(Saved(), 119, 112);
}

// At 48 kHz a block is 48000 bytes: the blocks written ahead of reuse are
// whole ones, from their own place in the ring.
TEST_F(SavePast, At48kHzTheBlocksWrittenAheadAreWholeBlocksInOrder) {
  constexpr std::uint32_t kBlock48k = 48000;
  const auto arrive = [&] {
    WAVEHDR* h = device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1), kBlock48k);
    if (h != nullptr) ++arrivals;
    return h;
  };
  bool saving = false;
  int arrivedWhileSaving = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    auto wav = Wav(std::make_unique<CBusyDiskFile>([&] {
      while (saving && arrive() != nullptr) ++arrivedWhileSaving;
    }));
    wav->SetFormat(2, 16, 48000);
    return wav;
  };
  Open({{"WavFreq", "3"}});
  ASSERT_EQ(dlg->Engine().BlockBytes(), kBlock48k);
  for (int i = 0; i < 230; ++i) {
    ASSERT_NE(arrive(), nullptr);
    Pump();
  }
  dlg->Engine().SetFlushSliceMs(0);
  saving = true;
  EXPECT_EQ(dlg->SavePast(), 1);
  saving = false;
  EXPECT_GT(arrivedWhileSaving, 16);
  const std::vector<std::uint8_t> f = ReadBytes(Saved());
  const std::size_t header = WavHeaderOf(f);
  ASSERT_EQ(f.size(), header + std::size_t{112} * kBlock48k);
  for (std::size_t b = 0; b < 112; ++b) {
    const auto fill = static_cast<std::uint16_t>(119 + b);
    for (std::size_t i = 0; i < kBlock48k; i += 2)
      ASSERT_TRUE(f[header + b * kBlock48k + i] == (fill & 0xFF) && f[header + b * kBlock48k + i + 1] == (fill >> 8))
          << "block " << b << " byte " << i << " should hold " << fill;
  }
}

TEST_P(SavePastAtRate, WithTheOptionOnTakesBeginOneBlockBeforeTheSoundAfterTheLastPause) {
  Open({{"StartAtPause", "1"}, {"PauseSecs", "1.5"}});  // 6 blocks
  ArriveLevel(8, 3000);                                 // a first passage
  ArriveLevel(8, 0);                                    // a pause of 2 s
  ArriveLevel(4, 3001);                                 // the passage that counts
  ArriveLevel(3, 0);                                    // a pause too short
  ArriveLevel(4, 3002);                                 // more of it
  ArriveLevel(5, 0);                                    // quiet after the last sound: kept
  RequestSave();
  std::vector<std::int16_t> expected = {0};  // one block of the pause
  for (int i = 0; i < 4; ++i) expected.push_back(3001);
  for (int i = 0; i < 3; ++i) expected.push_back(0);
  for (int i = 0; i < 4; ++i) expected.push_back(3002);
  for (int i = 0; i < 5; ++i) expected.push_back(0);
  ExpectFills(Saved(), expected);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), std::string("Saved the last 4.25 s as ") + kPastName)
      << "the line counts what was saved, not what the ring holds";

  // Record begins at the same block.
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), expected.size());
  PressRecord();
  Pump();
  ExpectFills(Saved(kAutoName), expected);
}

// A second press (the shortcut's while a save is written, a second start's
// while its file goes to disk) is a save of its own: it waits for the first and holds what the ring held
// at that press, its oldest blocks kept from reuse meanwhile.
TEST_P(SavePastAtRate, APressWhileASaveRunsSavesTheRingAsItStoodAtThatPress) {
  for (const bool duringSync : {false, true}) {
    SCOPED_TRACE(duringSync ? "during the first save's sync" : "while the first save is written");
    int writers = 0;
    bool pressed = false;
    int after = 0;
    // At the press four more blocks have come; after it, as many as the
    // device has buffers for at each write, twenty in all.
    const auto arriveMore = [&] {
      while (pressed && after < 20 && device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1)) != nullptr) {
        ++arrivals;
        ++after;
      }
    };
    const auto pressNow = [&] {
      if (pressed) return;
      for (int i = 0; i < 4; ++i) ASSERT_NE(device.ReturnNextFilled(static_cast<std::int16_t>(++arrivals)), nullptr);
      // The global shortcut's press, or a second start's request.
      if (duringSync)
        PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
      else
        PostMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);
      pressed = true;
    };
    services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
      const bool first = ++writers == 1;
      return Wav(std::make_unique<CHookedFile>(
          [&, first] {
            if (first && !duringSync) pressNow();
            arriveMore();
          },
          [&, first] {
            if (first && duringSync) pressNow();
          }));
    };
    Open();
    Arrive(130);  // full: blocks 19 .. 130
    dlg->Engine().SetFlushSliceMs(0);
    EXPECT_EQ(dlg->SavePast(), 1);
    Pump();
    EXPECT_EQ(writers, 2);
    EXPECT_EQ(after, 20);
    EXPECT_FALSE(dlg->SavingPast());
    ExpectBlocks(Saved(), 19, 112);
    ExpectBlocks(Saved(kPastSecond), 23, 112);
    EXPECT_EQ(device.TouchedWhileQueued(), 0);
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_TRUE(dialogs.boxes.empty());
    for (const char* name : {kPastName, kPastSecond}) ASSERT_TRUE(QFile::remove(QString::fromStdString(Saved(name))));
    dlg->OnDestroy();
    dlg.reset();
    arrivals = 0;
  }
}

// A press while a stop writes the rest of its recording: the past is saved
// as the ring stood at the press, and the recording keeps every block.
TEST_P(SavePastAtRate, APressDuringAStopsDrainIsSaved) {
  int writers = 0;
  bool pressed = false;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    const bool recording = ++writers == 1;
    return Wav(std::make_unique<CHookedFile>(
        [&, recording] {
          if (!recording || !dlg->Engine().Draining() || pressed) return;
          pressed = true;
          PostMessage(dlg.get(), WM_REMOTE_COMMAND, kRemoteSavePast, 0);
          while (device.ReturnNextFilled(static_cast<std::int16_t>(arrivals + 1)) != nullptr) ++arrivals;
        },
        nullptr));
  };
  Open();
  Arrive(10);
  dlg->SetAutoRecordMinutes(5);
  PressRecord();
  ASSERT_TRUE(Recording());
  dlg->Engine().SetFlushSliceMs(0);
  Arrive(100);  // the recording writes two blocks an arrival: the stop has a drain to do
  PressRecord();
  Pump();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(writers, 2);
  EXPECT_FALSE(dlg->SavingPast());
  ExpectBlocks(Saved(kAutoName), 1, 110);  // the recording: its ring's past and every block to the stop
  ExpectBlocks(Saved(), 1, 110);           // the past as it stood at the press
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Whoever asked hears how their own save ended. The first one's file could
// not be brought to disk: it keeps its temporary name (recovery finds it at
// the next start) and is never named; the one asked for meanwhile is saved.
TEST_P(SavePastAtRate, AFailedSyncKeepsTheTemporaryNameAndEachAskerHearsItsOwnResult) {
  using Result = CRecorderDlg::PastResult;
  std::vector<Result> told;
  const auto tell = [&told](Result result) { told.push_back(result); };
  int writers = 0;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    if (++writers > 1) return Wav(std::make_unique<CPosixFile>());
    return Wav(std::make_unique<CHookedFile>(
        nullptr, [&] { (void)dlg->SavePast(tell); }, /*syncs=*/0));
  };
  Open();
  EXPECT_EQ(dlg->SavePast(tell), 0) << "nothing has arrived yet";
  Arrive(20);
  EXPECT_EQ(dlg->SavePast(tell), 0);
  EXPECT_EQ(told, (std::vector<Result>{Result::kNothingHeld, Result::kFailed, Result::kSaved}));
  EXPECT_EQ(Files().filter("Tollisk"), QStringList{kPastName});
  ExpectBlocks(Saved(), 1, 20);
  EXPECT_EQ(TempFiles().size(), 1) << "the file that could not be synced stays as it was made";
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kPastFailedText);
}

// Creating the writer ran a nested loop (the encoder's warning) in which the
// ring moved on exactly as far as the press's start: the save begins at the
// oldest block there is now, and holds a full ring.
TEST_P(SavePastAtRate, ARingThatMovedExactlyOntoTheStartSavesFromTheOldestBlock) {
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    Arrive(8);  // the eight buffers in flight: write reaches the block the save was to begin at
    return Wav(std::make_unique<CPosixFile>());
  };
  Open();
  Arrive(130);
  EXPECT_EQ(dlg->SavePast(), 1);
  ExpectBlocks(Saved(), 138 - 112 + 1, 112);
}

// The ring is replaced (the Options sheet's new size) while a save runs whose
// next block is the ring's last: everything it still needs is written before
// the ring goes, in order across the ring's end.
TEST_P(SavePastAtRate, ASaveAtTheRingsEndWhileTheRingIsReplacedKeepsEveryBlockInOrder) {
  bool replaced = false;
  services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return Wav(std::make_unique<CBusyDiskFile>([&] {
      if (!replaced) replaced = dlg->ReplaceRing(dlg->Engine().BufferSeconds()) == 1;
    }));
  };
  Open();
  Arrive(207);  // the oldest block is 95: the first write (24 blocks) leaves the save on block 119
  dlg->Engine().SetFlushSliceMs(0);
  EXPECT_EQ(dlg->SavePast(), 1);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(dlg->Engine().WriteIndex(), 0u) << "capture runs on the new ring";
  ExpectBlocks(Saved(), 207 - 112 + 1, 112);
}

TEST_P(SavePastAtRate, WithTheOptionOffOrNoPauseTakesBeginAtTheOldestBlock) {
  for (const char* on : {"0", "1"}) {
    SCOPED_TRACE(on);
    Open({{"StartAtPause", on}, {"PauseSecs", "30"}});
    ArriveLevel(8, 3000);
    ArriveLevel(8, 0);
    ArriveLevel(4, 3001);
    RequestSave();
    std::vector<std::int16_t> expected(8, 3000);
    expected.resize(16, 0);
    expected.resize(20, 3001);
    ExpectFills(Saved(), expected);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Saved())));
    dlg->OnDestroy();
    dlg.reset();
    arrivals = 0;
  }
}

TOLLISK_AT_BOTH_RATES(SavePastAtRate);

}  // namespace
}  // namespace rec

namespace rec {
namespace {

// What the session bus asks of the window, through its control interface:
// the last N seconds, a take under its automatic name without Save As, and
// the calls that cannot be done, refused with their reason.
TEST_F(SavePast, TheBusSavesTheLastSecondsAsked) {
  Open();
  Arrive(20);  // 5 s
  const struct {
    std::uint32_t seconds;
    int firstFill;
    std::uint32_t blocks;
  } cases[] = {{2, 13, 8}, {0, 1, 20}, {5, 1, 20}, {60, 1, 20}};
  int second = 0;
  for (const auto& c : cases) {
    clock.now = kMonday1430 + second++;
    CBusAnswer answer;
    dlg->BusSavePast(c.seconds, [&answer](const CBusAnswer& a) { answer = a; });
    Pump();
    ASSERT_TRUE(answer.done) << c.seconds << ": " << answer.text;
    ExpectBlocks(answer.value, c.firstFill, c.blocks);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavePast, TheBusRecordsAndStopsUnderTheAutomaticNameAndRefusesWhatCannotBeDone) {
  Open();
  const auto ask = [this](void (CRecorderDlg::*call)(BusReply)) {
    CBusAnswer answer;
    (dlg.get()->*call)([&answer](const CBusAnswer& a) { answer = a; });
    Pump();
    return answer;
  };
  CBusAnswer answer = ask(&CRecorderDlg::BusStop);
  EXPECT_FALSE(answer.done);
  EXPECT_EQ(answer.error, kBusErrorNoTake);
  CBusAnswer held;
  dlg->BusSavePast(0, [&held](const CBusAnswer& a) { held = a; });
  EXPECT_EQ(held.error, kBusErrorNothingHeld) << "nothing has arrived yet";

  Arrive(8);
  EXPECT_TRUE(ask(&CRecorderDlg::BusRecord).done);
  EXPECT_TRUE(dlg->BusRecording());
  EXPECT_EQ(ask(&CRecorderDlg::BusRecord).error, kBusErrorRecording);
  Arrive(4);
  answer = ask(&CRecorderDlg::BusStop);
  ASSERT_TRUE(answer.done) << answer.text;
  EXPECT_EQ(answer.value, recDir.File(kAutoName));
  EXPECT_TRUE(dialogs.saves.empty()) << "no Save As for a stop from the bus";
  EXPECT_FALSE(dlg->BusRecording());
  EXPECT_TRUE(dialogs.boxes.empty());
  // A stop of the window's own still asks for a name.
  PressRecord();
  Arrive(2);
  PressRecord();
  EXPECT_EQ(dialogs.saves.size(), 1u);
}

}  // namespace
}  // namespace rec
