// SPDX-License-Identifier: GPL-3.0-or-later
// The other ways a recording ends: the automatic stop, a failed write, a
// writer that cannot open, auto-record with its automatic name and close, a
// second start's request, and closing the window while recording.

#include "RecorderWindowFixture.h"

#include "writers/CFlacFile.h"
#include "writers/CWavFile.h"

#include "support/PrivateTrash.h"

#include <QKeyEvent>
#include <QTimer>

namespace rec {
namespace {

using StopPaths = RecorderWindowAtRate;

constexpr char kAutoShutoffCaption[] = "Auto-Shutoff Notification";
constexpr char kRecordingErrorCaption[] = "Recording Error";
constexpr char kWriteErrorCaption[] = "File writing error";

// The write failure's one box, with its text, then the dialogs in `after`.
void ExpectRecordingErrorBox(const COrderedDialogs& dialogs, const std::string& text,
                             const std::vector<std::string>& after) {
  std::vector<std::string> log{std::string("box:") + kRecordingErrorCaption};
  log.insert(log.end(), after.begin(), after.end());
  EXPECT_EQ(dialogs.log, log);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, text);
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
}

TEST_P(StopPaths, AutoShutoffStopsAtTheMinuteWarnsThenAsksForANameAndSaves239Blocks) {
  Open({{"AutoShutoff", "1"}});
  Arrive(120);
  PressRecord();  // e = 112; the check at e = 240 comes 128 arrivals later
  Arrive(127);
  ASSERT_TRUE(Recording());
  EXPECT_TRUE(dialogs.log.empty());

  dialogs.saveAnswers.push_back(recDir.File("minute.wav"));
  Arrive(1);
  EXPECT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kAutoShutoffCaption, "save"}));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "Your recording has reached its auto-shutoff time.  Please name your recording in the following "
            "dialog...");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(dialogs.messageLineAtBox[0], "Recording automatically shut off.");
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(dlg->IsEnded()) << "only auto-record from the command line closes the window";
  EXPECT_EQ(Files(), QStringList{"minute.wav"});
  // The block whose arrival triggered the stop is not in the file.
  ExpectBlocks(recDir.File("minute.wav"), 9, 239);
}

TEST_P(StopPaths, WriteFailureTakesTheRecordingErrorPathAndSavesTheBlocksWritten) {
  // Room for the header and 19 blocks, and part of a 20th.
  services.createWriter = [this](const CRecorderSettings&, IUserDialogs*) {
    return Wav(std::make_unique<CDiskFullFile>(kWavHeaderBytes + 19 * Block() + 1000));
  };
  Open();
  Arrive(120);
  PressRecord();
  ASSERT_TRUE(Recording());
  Arrive(9);  // 18 blocks written
  ASSERT_TRUE(Recording());

  dialogs.saveAnswers.push_back(recDir.File("cut short.wav"));
  Arrive(1);  // block 19 fits, block 20 does not
  ExpectRecordingErrorBox(dialogs,
                          "There was an error writing to disk, so recording has stopped.  You may have run out of "
                          "disk space.  Please name your recording in the following dialog...",
                          {"save"});
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Files(), QStringList{"cut short.wav"});
  ExpectBlocks(recDir.File("cut short.wav"), 9, 19);

  // Capture goes on, and the next recording works.
  services.createWriter = nullptr;
  Arrive(3);
  EXPECT_EQ(device.QueuedCount(), 8u);
}

TEST_P(StopPaths, WriteFailureInAutoRecordNamesTheFileButLeavesTheWindowOpen) {
  services.createWriter = [this](const CRecorderSettings&, IUserDialogs*) {
    return Wav(std::make_unique<CDiskFullFile>(kWavHeaderBytes + 5 * Block()));
  };
  Settings();
  Create();
  dlg->SetAutoRecordMinutes(1);
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  Pump();  // the posted Record press
  ASSERT_TRUE(Recording());
  Arrive(7);  // block 6 does not fit

  ASSERT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kRecordingErrorCaption}));
  EXPECT_EQ(Files(), QStringList{kAutoName});
  ExpectBlocks(recDir.File(kAutoName), 1, 5);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(dlg->IsEnded()) << "only the automatic stop closes the window";
  EXPECT_EQ(dlg->m_bCloseAfterRecording, 1);
}

TEST_P(StopPaths, FailedFinalDrainAtStopSavesNothingAndKeepsTheTemporaryFile) {
  // Room for the blocks of the catch-up steps, not for the backlog at stop.
  services.createWriter = [this](const CRecorderSettings&, IUserDialogs*) {
    return Wav(std::make_unique<CDiskFullFile>(kWavHeaderBytes + 10 * Block()));
  };
  Open();
  Arrive(120);
  PressRecord();
  Arrive(2);  // 4 of 114 blocks written
  ASSERT_TRUE(Recording());

  dialogs.saveAnswers.push_back(recDir.File("never.wav"));
  PressRecord();
  ASSERT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kWriteErrorCaption}));
  EXPECT_EQ(dialogs.boxes[0].text, kWriteErrorText);
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK);
  EXPECT_EQ(dialogs.waitDepth, 0) << "the wait cursor is gone before the message";
  EXPECT_TRUE(Idle());
  EXPECT_EQ(TempFiles().size(), 1) << "the temporary file stays";
  EXPECT_EQ(Files().size(), 1);
}

TEST_P(StopPaths, WriterThatCannotOpenShowsTheFileErrorAndStaysIdle) {
  Open();
  dlg->RecordingDirectory = recDir.File("gone");
  Arrive(5);
  PressRecord();
  ASSERT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kWriteErrorCaption}));
  EXPECT_EQ(dialogs.boxes[0].text, kWriteErrorText);
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK);
  dlg->RecordingDirectory = recDir.Path();
  EXPECT_TRUE(Idle());
  EXPECT_EQ(dlg->Engine().ReadIndex(), 0u) << "the ring is untouched";
  EXPECT_TRUE(Files().isEmpty());
}

// With the disk already full the header cannot be written: the start fails
// with its message and leaves no file at all.
TEST_P(StopPaths, AStartOnAFullDiskLeavesNoFile) {
  services.createWriter = [this](const CRecorderSettings&, IUserDialogs*) {
    return Wav(std::make_unique<CDiskFullFile>(0));
  };
  Open();
  Arrive(5);
  PressRecord();
  EXPECT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kWriteErrorCaption}));
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
}

// Auto-record as the command line asks for it: the window runs modally, the
// Record press is posted, the recording stops at the minute, is saved under
// the automatic name and the window ends.
TEST_P(StopPaths, AutoRecordNamesTheFileFromTheClockAndEndsTheWindowAfterSaving) {
  Settings();
  Create();
  dlg->SetAutoRecordMinutes(1);
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (dlg->IsEnded()) return;
    device.ReturnNextFilled(static_cast<std::int16_t>(++arrivals));
  });
  feeder.start(0);
  // Should the window never end, end it here with a result the test refuses.
  QTimer::singleShot(20000, dlg.get(), [&] { dlg->EndDialog(-1); });

  const int result = dlg->DoModal();
  feeder.stop();
  destroyed = true;
  EXPECT_EQ(result, 0) << "ended by the close command";
  EXPECT_EQ(dlg->m_bCloseAfterRecording, 1);
  EXPECT_FALSE(device.IsOpen()) << "capture stopped when the window ended";
  // Had the close come before the save, the recording would still be a
  // temporary file, which goes with the window.
  dlg.reset();
  EXPECT_TRUE(dialogs.log.empty()) << "no message and no dialog";
  EXPECT_EQ(Files(), QStringList{kAutoName});
  // The press came before the first block, so the file starts with the live sound.
  ExpectBlocks(recDir.File(kAutoName), 1, 239);
}

// The automatic stop comes at the first whole minute that reaches either
// AutoShutoff or the auto-record minutes; with auto-record minutes the file
// is named automatically. When AutoShutoff came first, standard error says
// so, the window that said it being gone.
TEST_P(StopPaths, AutoStopComesAtTheEarlierOfAutoShutoffAndTheAutoRecordMinutes) {
  const struct {
    const char* autoShutoff;
    std::uint32_t minutes;
    const char* said;
  } cases[] = {
      {"1", 5, "tollisk: The automatic stop of the Options ended the recording after 1 of the 5 minutes asked for\n"},
      {"2", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("AutoShutoff ") + c.autoShutoff + ", minutes " + std::to_string(c.minutes));
    CTempDir folder;
    CSimulatedWaveIn waveIn;
    CRecorderServices s = services;
    s.waveIn = &waveIn;
    Settings({{"AutoShutoff", c.autoShutoff}});
    CRecorderDlg window(s);
    window.SetAutoRecordMinutes(c.minutes);
    ASSERT_EQ(window.OnInitDialog(), 1);
    window.RecordingDirectory = folder.Path();
    Pump();  // the posted Record press
    ASSERT_TRUE(window.Engine().TakeFile());
    ::testing::internal::CaptureStderr();
    for (int k = 1; k <= 240; ++k) {
      if (!window.Engine().TakeFile() || !window.Engine().TakeFile()->IsOpen()) break;  // stopped early
      waveIn.ReturnNextFilled(static_cast<std::int16_t>(k));
      Pump();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_FALSE(window.Engine().TakeFile());
    EXPECT_TRUE(window.IsEnded()) << "asked for at start-up: the window closes";
    EXPECT_EQ(folder.Entries(), QStringList{kAutoName});
    ExpectBlocks(folder.File(kAutoName), 1, 239);
    window.OnDestroy();
  }
  EXPECT_TRUE(dialogs.log.empty());
}

TEST_P(StopPaths, RemoteCommandDuringARecordingChangesNothing) {
  Open();
  Arrive(20);
  PressRecord();
  const CSoundFile* writer = dlg->Engine().TakeFile();
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, 5, 0);
  Arrive(4);
  EXPECT_TRUE(Recording());
  EXPECT_EQ(dlg->Engine().TakeFile(), writer);
  EXPECT_EQ(dlg->m_nAutoRecordMinutes, NO_AUTO_RECORD);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 24u);

  // The stop still asks for a name: no automatic naming was slipped in.
  dialogs.saveAnswers.push_back(recDir.File("mine.wav"));
  PressRecord();
  EXPECT_EQ(dialogs.log, (std::vector<std::string>{"save"}));
  ExpectBlocks(recDir.File("mine.wav"), 1, 24);
}

TEST_P(StopPaths, RemoteCommandWithMinutesWhileIdleStartsAnAutoRecordThatLeavesTheWindowOpen) {
  Open();
  Arrive(120);
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, 1, 0);
  Pump();
  ASSERT_TRUE(Recording());
  EXPECT_EQ(dlg->m_nAutoRecordMinutes, 1u);
  EXPECT_EQ(dlg->Engine().ElapsedBlocks(), 112u);

  Arrive(128);
  EXPECT_TRUE(dialogs.log.empty());
  EXPECT_EQ(Files(), QStringList{kAutoName});
  ExpectBlocks(recDir.File(kAutoName), 9, 239);
  EXPECT_TRUE(Idle()) << "the minutes last one recording";
  EXPECT_FALSE(dlg->IsEnded());
  EXPECT_EQ(dlg->Engine().Capturing(), 1);
}

TEST_P(StopPaths, RemoteCommandWhileNotCapturingOnlySetsTheMinutes) {
  Open();
  dlg->StopCapture();
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, 3, 0);
  Pump();
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_EQ(dlg->m_nAutoRecordMinutes, 3u);
}

TEST_P(StopPaths, RemoteCommandZeroRestoresTheWindow) {
  Open();
  dlg->hide();
  PostMessage(dlg.get(), WM_REMOTE_COMMAND, 0, 0);
  Pump();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isMinimized());
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_EQ(dlg->m_nAutoRecordMinutes, NO_AUTO_RECORD);
}

TEST_P(StopPaths, ClosingTheWindowWhileRecordingPutsAFinishedFileInTheTrash) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "the window's Close command");
    CPrivateTrash trash;
    Open();
    Arrive(30);
    PressRecord();
    Arrive(6);
    ASSERT_TRUE(Recording());
    ASSERT_EQ(TempFiles().size(), 1);

    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(dlg.get(), &key);
    } else {
      static_cast<QDialog*>(dlg.get())->reject();
    }
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->EndResult(), IDCANCEL);
    Destroy();
    EXPECT_FALSE(dlg->Engine().TakeFile()->IsOpen()) << "flushed and closed";
    EXPECT_FALSE(device.IsOpen());
    dlg.reset();

    EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
    EXPECT_TRUE(dialogs.log.empty());
    // A valid WAV of every block, under its automatic name, in the trash.
    ASSERT_EQ(trash.Files(), QStringList{kAutoName});
    ExpectBlocks(trash.File(kAutoName), 1, 36);
    EXPECT_EQ(trash.OriginalPath(kAutoName), recDir.File(kAutoName));
    destroyed = false;
    arrivals = 0;
  }
}

TEST_P(StopPaths, ClosingWhileRecordingWithNoTrashKeepsTheTemporaryFile) {
  CPrivateTrash trash;
  trash.Broken();
  Open();
  Arrive(30);
  PressRecord();
  Arrive(6);
  static_cast<QDialog*>(dlg.get())->reject();
  Destroy();
  dlg.reset();
  ASSERT_EQ(TempFiles().size(), 1);
  ExpectBlocks(recDir.File(TempFiles()[0].toStdString()), 1, 36);
  EXPECT_EQ(Files().size(), 1);
}

// A recording whose first write failed holds no sound: it is never saved
// under a name, and no empty file stays behind.
class CNoSoundWriter : public CSoundFile {
 public:
  const char* GetDescription() const override { return "Mpeg-1 Layer 3 Audio Files"; }
  const char* GetFilterPattern() const override { return "*.mp3"; }
  const char* GetExtension() const override { return "mp3"; }
  int Write(const void*, std::uint32_t) override { return 0; }  // the disk is full
};

// Not one block reaches the file: the box says there is nothing to save, and
// no name is asked for. A writer that takes nothing, and the real ones on a
// disk that holds their header only. (At 44.1 kHz only: one of them is an
// MP3 writer, which no 48 kHz capture records into.)
TEST_F(RecorderWindow, ARecordingWhoseFirstWriteFailedIsNeverSavedUnderAName) {
  std::uint64_t flacHeader = 0;
  {
    CTempDir probe;
    CFlacFile flac;
    ASSERT_EQ(flac.Open(probe.Path()), 1);
    flacHeader = flac.EmptyFileBytes();
    (void)flac.Close();
  }
  const std::function<std::unique_ptr<CSoundFile>()> writers[] = {
      [] { return std::make_unique<CNoSoundWriter>(); },
      [this] { return Wav(std::make_unique<CDiskFullFile>(kWavHeaderBytes)); },
      [flacHeader] { return std::make_unique<CFlacFile>(std::make_unique<CDiskFullFile>(flacHeader)); },
  };
  for (const auto& writer : writers)
    for (const std::uint32_t minutes : {NO_AUTO_RECORD, 1u}) {
      SCOPED_TRACE(minutes == NO_AUTO_RECORD ? "Save As" : "auto-record");
      services.createWriter = [&writer](const CRecorderSettings&, IUserDialogs*) { return writer(); };
      SCOPED_TRACE(writer()->GetExtension());
      dialogs.log.clear();
      dialogs.boxes.clear();
      dialogs.saveAnswers.push_back(recDir.File("empty.mp3"));
      Open();
      Arrive(4);
      dlg->SetAutoRecordMinutes(minutes);
      PressRecord();
      ASSERT_TRUE(Recording());
      Arrive(1);  // the first write fails
      Pump();
      // No Save As dialog for a file without sound.
      ExpectRecordingErrorBox(dialogs,
                              "There was an error writing to disk, so recording has stopped.  Nothing could be "
                              "written to the file, so there is no recording to save.  You may have run out of disk "
                              "space.",
                              {});
      EXPECT_TRUE(Idle());
      EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
      dialogs.saveAnswers.clear();
      TearDown();
      destroyed = false;
      arrivals = 0;
    }
}

}  // namespace
}  // namespace rec

namespace rec {
namespace {

// A writer whose Open runs a nested loop first, as the MP3 writer's warning
// box does; meanwhile a second Record arrives.
class CNestedOpenWriter : public CWavFile {
 public:
  CNestedOpenWriter(std::function<void()> duringOpen, bool opens, std::uint32_t rate)
      : m_duringOpen(std::move(duringOpen)), m_opens(opens) {
    SetFormat(2, 16, rate);
  }
  int Open(const std::string& directory) override {
    if (m_duringOpen) m_duringOpen();
    return m_opens ? CWavFile::Open(directory) : 0;
  }

 private:
  std::function<void()> m_duringOpen;
  bool m_opens;
};

TEST_P(StopPaths, ASecondRecordWhileTheFirstIsStillOpeningIsIgnored) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "the first start opens" : "the first start fails");
    int writersMade = 0;
    services.createWriter = [&](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
      ++writersMade;
      return std::make_unique<CNestedOpenWriter>([this] { PressRecord(); }, opens, rate);
    };
    dialogs.log.clear();
    dialogs.boxes.clear();
    Open();
    Arrive(8);
    PressRecord();
    EXPECT_EQ(writersMade, 1) << "the second press made no writer of its own";
    if (opens) {
      ASSERT_TRUE(Recording()) << "the second press did not stop the recording that was opening";
      EXPECT_TRUE(dialogs.log.empty());
      Arrive(4);
      dialogs.saveAnswers.push_back(recDir.File("one.wav"));
      services.createWriter = nullptr;
      PressRecord();
      EXPECT_EQ(Files(), QStringList{"one.wav"});
      ExpectBlocks(recDir.File("one.wav"), 1, 12);
    } else {
      EXPECT_TRUE(Idle());
      EXPECT_EQ(dialogs.log, (std::vector<std::string>{std::string("box:") + kWriteErrorCaption}));
    }
    TearDown();
    destroyed = false;
    arrivals = 0;
  }
}

TOLLISK_AT_BOTH_RATES(StopPaths);

}  // namespace
}  // namespace rec
