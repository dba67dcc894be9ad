// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/CHeadlessRecorder.h"

#include "past/CPastTier.h"

#include "platform/capture/CaptureSources.h"
#include "platform/system/Clock.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/FileOps.h"
#include "platform/system/RecorderFiles.h"
#include "platform/system/Trash.h"
#include "platform/ui/Translation.h"
#include "res/Resource.h"
#include "ring/RingMath.h"
#include "saving/CutOffRecordings.h"
#include "saving/SaveNames.h"
#include "saving/TakeTexts.h"
#include "saving/WriterFactory.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <new>

namespace {

// The same texts as the window's boxes, so they share their translations.
const char kNoMemoryText[] =
    QT_TRANSLATE_NOOP("Message",
                      "Unable to allocate necessary memory!  Closing program.  See the Troubleshooting section of "
                      "help for more information.");
const char kCaptureFailedText[] = QT_TRANSLATE_NOOP(
    "Message", "Couldn't start recording!  See the Troubleshooting section of help for more information.");
// Standard error's lines in place of the window's message line and boxes.
const char kTakeSavedText[] = QT_TRANSLATE_NOOP("Headless", "Saved the recording as %1");
const char kTakeKeptText[] =
    QT_TRANSLATE_NOOP("Headless", "The recording could not be written to the end; what was recorded is kept as %1");
const char kTakeEmptyText[] = QT_TRANSLATE_NOOP(
    "Headless", "Nothing could be written to the recording, so there is none to save; the disk may be full");
const char kTakeNotNamedText[] =
    QT_TRANSLATE_NOOP("Headless", "The recording could not be given its automatic name; it is kept as %1");
const char kWriteFailedText[] =
    QT_TRANSLATE_NOOP("Headless", "Recording stopped: a write to the file failed; the disk may be full");
const char kOpenFailedText[] = QT_TRANSLATE_NOOP(
    "Headless", "A recording file could not be made in %1; is the folder there and not write-protected?");
const char kPastFailedText[] =
    QT_TRANSLATE_NOOP("Headless", "The last seconds could not be saved: the file could not be written");
const char kInputBackText[] = QT_TRANSLATE_NOOP("Headless", "Input %1 is back");
const char kNoPastWindowText[] =
    QT_TRANSLATE_NOOP("Headless", "The Past cannot be shown: this Tollisk runs without a window");
const char kSplitFailedText[] =
    QT_TRANSLATE_NOOP("Message",
                      "The part of the recording before the split could not be saved!  Please be sure that you have "
                      "enough disk space and that the folder is not write-protected.");
// The window's message line says the same.
const char kWaitingText[] = QT_TRANSLATE_NOOP("Main", "Waiting for the sound server…");

// How soon an end request looks again while a save or a drain runs.
constexpr int kEndRetryMs = 20;

const MessageMapEntry<CHeadlessRecorder> kMessageMap[] = {
    OnMessage(MM_WIM_DATA, &CHeadlessRecorder::OnWaveInData),
    OnMessage(WM_REMOTE_COMMAND, &CHeadlessRecorder::OnRemoteCommand),
    OnMessage(WM_RECORDING_STOPPED, &CHeadlessRecorder::OnRecordingStopped),
    OnMessage(WM_END_REQUESTED, &CHeadlessRecorder::OnEndRequested),
};

void Say(const std::string& text) { ReportOnTerminal(text.c_str()); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void Answer(const BusReply& reply, const CBusAnswer& answer) {
  if (reply) reply(answer);
}

}  // namespace

CHeadlessRecorder::CHeadlessRecorder(CHeadlessServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_engine(m_services.waveIn, this), m_bus(this) {}

CHeadlessRecorder::~CHeadlessRecorder() {
  if (m_engine.Capturing() || m_engine.DeviceOpen()) (void)m_engine.StopCapture();
}

bool CHeadlessRecorder::event(QEvent* e) {
  if (DispatchMessageEvent(this, kMessageMap, e)) return true;
  return QObject::event(e);
}

int CHeadlessRecorder::Run(std::uint32_t minutes) {
  std::uint32_t seconds = 0;
  if (LoadSettingsInto(this, &seconds, DefaultRecordingDirectory)) m_engine.SetBufferSeconds(seconds);
  // The past kept on disk, as the settings want it: the same tier as the window's.
  CPastTierOptions tier;
  tier.folder = DefaultPastFolder();
  tier.hours = PastHours;
  tier.maxBytes = std::uint64_t{PastMaxGB} << 30;
  (void)m_engine.FollowPastTier(&m_pastFolder, tier);
  if (m_services.sources != nullptr && !InputDevice.empty()) (void)m_services.sources->SetSource(InputDevice);
  // Recordings cut off before are saved before anything new is recorded.
  const std::string recovered = RecoveryMessage(RecoverCutOffRecordings(RecordingDirectory));
  if (!recovered.empty()) Say(recovered);

  char* ring = AllocateRing(m_engine.BufferSeconds());
  if (ring == nullptr && m_engine.BufferSeconds() > 30) {
    m_engine.SetBufferSeconds(30);
    ring = AllocateRing(m_engine.BufferSeconds());
  }
  m_engine.InstallRing(ring, true);
  if (ring == nullptr) {
    Say(Tr("Message", kNoMemoryText));
    return 1;
  }
  m_engine.SetCaptureRate(static_cast<std::uint32_t>(CaptureRateForSettings(*this)));
  // With no sound server yet the engine waits for one and tries again by
  // itself; the run goes on meanwhile, as the window does.
  if (!m_engine.StartCapture() && !m_engine.WaitingForServer()) return 1;  // said by OnCaptureStarted

  if (m_services.watchEndRequests) m_services.watchEndRequests([this] { RequestEnd(); });
  if (!m_services.remoteCommandPath.empty()) (void)m_remoteServer.Listen(m_services.remoteCommandPath, this);
  if (m_services.offerBus) (void)m_bus.Offer();
  if (minutes != 0) {
    m_nAutoRecordMinutes = minutes;
    m_bEndAfterTake = true;
    QTimer::singleShot(0, this, [this] { Record({}); });
  }
  Diagnostic("headless: running");
  if (!m_bEnded) {
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec();
    m_pLoop = nullptr;
  }
  if (m_services.watchEndRequests) m_services.watchEndRequests({});
  m_bus.Withdraw();
  m_remoteServer.Close();
  if (m_engine.TakeOpen()) (void)m_engine.StopTake();
  if (m_engine.Capturing()) (void)m_engine.StopCapture();
  return 0;
}

void CHeadlessRecorder::RequestEnd() { SendMessage(this, WM_END_REQUESTED, 0, 0); }

void CHeadlessRecorder::EndRun() {
  m_bEnded = true;
  m_remoteServer.Refuse();
  if (m_pLoop != nullptr) m_pLoop->exit(0);
}

LRESULT CHeadlessRecorder::OnEndRequested(WPARAM, LPARAM) {
  if (m_bEnded) return 0;
  m_bEndRequested = true;
  // Ending: a second start's request is refused from now on, not taken and lost.
  m_remoteServer.Refuse();
  // What runs beneath this call or waits behind capture is finished first: a
  // Record or a save of the past asked for just before, a drain, a save.
  if (m_engine.BehindPending() || m_engine.SavingPast() || !engine::RecordTakenIn(m_engine.Take())) {
    QTimer::singleShot(kEndRetryMs, this, [this] { SendMessage(this, WM_END_REQUESTED, 0, 0); });
    return 0;
  }
  if (m_engine.TakeFile()) Stop({});
  EndRun();
  return 0;
}

std::unique_ptr<CSoundFile> CHeadlessRecorder::MakeWriter() {
  try {
    return CreateConfiguredWriter(*this, m_services.dialogs);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- the take ----

void CHeadlessRecorder::Record(BusReply reply) {
  if (m_bEnded) return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "the program is ending"));
  if (!engine::RecordTakenIn(m_engine.Take()))
    return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "a take is being started or saved; try again"));
  if (m_engine.TakeFile())
    return Answer(reply, CBusAnswer::Refused(kBusErrorRecording, "a take is being recorded already"));
  if (!m_engine.Capturing()) return Answer(reply, CBusAnswer::Refused(kBusErrorFailed, "capture is not running"));
  // Sound heard before the request that still waits in the device belongs to the take.
  if (m_engine.RunBehindWaitingCapture(static_cast<std::uint32_t>(IDC_RECORD))) {
    m_behind.push_back({static_cast<std::uint32_t>(IDC_RECORD), {}, std::move(reply), false, 0});
    return;
  }
  if (!m_engine.BeginTake()) return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "a take cannot begin now"));
  std::unique_ptr<CSoundFile> file = MakeWriter();
  if (!file) {
    (void)m_engine.StartTake(nullptr);
    return Answer(reply, CBusAnswer::Refused(kBusErrorFailed, "there was no memory for the recording's writer"));
  }
  if (file->CaptureBlockBytes() != m_engine.BlockBytes()) {
    (void)m_engine.StartTake(std::move(file));
    return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "capture is changing its rate; try again"));
  }
  if (!file->Open(RecordingDirectory)) {
    (void)file->Close();
    (void)m_engine.StartTake(nullptr);
    const std::string text = FillArgs(Tr("Headless", kOpenFailedText), {RecordingDirectory});
    Say(text);
    return Answer(reply, CBusAnswer::Refused(kBusErrorFailed, text));
  }
  if (!m_engine.StartTake(std::move(file)))
    return Answer(reply, CBusAnswer::Refused(kBusErrorFailed, "the recording could not begin"));
  m_engine.UpdateCaptureBatch();
  Diagnostic("headless: recording");
  Answer(reply, CBusAnswer::Done());
}

void CHeadlessRecorder::Stop(const BusReply& reply) {
  if (!m_engine.TakeFile()) return Answer(reply, CBusAnswer::Refused(kBusErrorNoTake, "no take is being recorded"));
  if (!engine::RecordTakenIn(m_engine.Take()))
    return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "the take is being saved already"));
  const int drained = m_engine.StopTake();
  (void)m_engine.NameTake();
  const CBusAnswer answer = SaveTake(drained);
  if (m_engine.LostFrames() > 0) Say(LostInputText(m_engine.LostFrames(), m_engine.CaptureRate()));
  (void)m_engine.ReleaseTake();
  m_engine.UpdateCaptureBatch();
  m_nAutoRecordMinutes = 0;
  if (answer.done) m_bus.EmitSaved(answer.value);
  Answer(reply, answer);
}

CBusAnswer CHeadlessRecorder::SaveTake(int drained) {
  CSoundFile& file = *m_engine.TakeFile();
  const bool holdsSound = WriterFileHoldsSound(file) != 0;
  // Where the file is now: its folder may have been moved or removed while it ran.
  int place = CSoundFile::kInPlace;
  if (!file.IsOpen()) place = file.FindFile(holdsSound ? DefaultRecordingDirectory() : std::string());
  const std::string& temp = file.GetFileName();
  // A file the disk could not take keeps its temporary name, where the next
  // start's recovery looks.
  if (!drained || m_engine.SyncFailed() || place == CSoundFile::kNowhere) {
    const std::string text = FillArgs(Tr("Headless", kTakeKeptText), {temp});
    Say(text);
    return CBusAnswer::Refused(kBusErrorFailed, text);
  }
  if (!holdsSound) {
    (void)DeleteFile(temp);
    const std::string text = Tr("Headless", kTakeEmptyText);
    Say(text);
    return CBusAnswer::Refused(kBusErrorFailed, text);
  }
  const std::string folder = place == CSoundFile::kInPlace ? RecordingDirectory : FolderOf(temp);
  const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
  std::string saved;
  if (!SaveUnderAutomaticNameAt(temp, file.GetExtension(), folder, now, TakeNameRule(m_engine.TakeStartedBySound()),
                                &saved, nullptr)) {
    const std::string text = FillArgs(Tr("Headless", kTakeNotNamedText), {temp});
    Say(text);
    return CBusAnswer::Refused(kBusErrorFailed, text);
  }
  Diagnostic(("take-saved " + saved).c_str());
  Say(FillArgs(Tr("Headless", kTakeSavedText), {saved}));
  return CBusAnswer::Done(saved);
}

void CHeadlessRecorder::OnTakeEnded(int how, int drained, std::uint32_t) {
  if (how == CRecorderEngine::kStopFailed) Say(Tr("Headless", kWriteFailedText));
  // Saved once this arrival is over; the take of the command line's /a ends the run then.
  PostMessage(this, WM_RECORDING_STOPPED, how == CRecorderEngine::kStopAutomatic && drained ? 1 : 0, 0);
}

LRESULT CHeadlessRecorder::OnRecordingStopped(WPARAM wParam, LPARAM) {
  if (m_engine.TakeFile()) Stop({});
  if (wParam == 1 && m_bEndAfterTake) {
    m_bEndAfterTake = false;
    RequestEnd();
  }
  return 0;
}

std::uint32_t CHeadlessRecorder::TakeLimitMinutes() const {
  return m_nAutoRecordMinutes != 0 && m_nAutoRecordMinutes < AutoShutoff ? m_nAutoRecordMinutes : AutoShutoff;
}

double CHeadlessRecorder::TakeStartPauseSeconds() const { return TakeStartPauseFor(*this); }

// ---- the past ----

void CHeadlessRecorder::SavePast(const CRecorderEngine::CTimelineStretch& stretch, BusReply done, bool sinceLast,
                                 std::uint32_t ringSeconds) {
  if (m_bEnded) return Answer(done, CBusAnswer::Refused(kBusErrorBusy, "the program is ending"));
  const CBusAnswer nothing = CBusAnswer::Refused(kBusErrorNothingHeld, "the ring holds no sound yet");
  if (!m_engine.DeviceOpen() || m_engine.Ring() == nullptr) return Answer(done, nothing);
  if (m_engine.RunBehindWaitingCapture(ID_TRAY_SAVE_PAST)) {
    m_behind.push_back({ID_TRAY_SAVE_PAST, stretch, std::move(done), sinceLast, ringSeconds});
    return;
  }
  const bool ringOnly = stretch.seconds == 0 && stretch.toMs <= stretch.fromMs;
  std::uint32_t start = 0;
  // The last seconds may lie on disk alone, before the ring holds anything.
  if (ringOnly && !(sinceLast ? m_engine.SinceLastSaveStart(&start) : m_engine.PastStartWithin(ringSeconds, &start)))
    return Answer(done, nothing);
  std::unique_ptr<CSoundFile> file = MakeWriter();
  if (!file || !file->Open(RecordingDirectory)) {
    if (file) (void)file->Close();
    const std::string text = Tr("Headless", kPastFailedText);
    Say(text);
    return Answer(done, CBusAnswer::Refused(kBusErrorFailed, text));
  }
  const bool lastSeconds = ringOnly || stretch.seconds > 0;
  auto name = [this, done, lastSeconds](const CRecorderEngine::CPastWritten& written) {
    const CBusAnswer answer = NamePast(written, lastSeconds);
    if (answer.done) m_bus.EmitSaved(answer.value);
    Answer(done, answer);
  };
  if (ringOnly) {
    (void)m_engine.QueuePast(std::move(file), start, std::move(name));
    return;
  }
  if (!m_engine.QueueTimeline(&file, stretch, std::move(name))) {
    // Nothing was heard in the stretch: its empty file goes.
    (void)file->Close();
    DiscardWritten(*file);
    Answer(done, nothing);
  }
}

void CHeadlessRecorder::DiscardWritten(const CSoundFile& file) {
  const std::string& temp = file.GetFileName();
  if (temp.empty()) return;
  // A file with no sound in it is nobody's recording; one with sound goes to
  // the trash, and when the trash cannot take it, it stays as its temporary file.
  if (!WriterFileHoldsSound(file))
    (void)DeleteFile(temp);
  else
    (void)MoveToTrash(temp);
}

int CHeadlessRecorder::KeepWritten(const CRecorderEngine::CPastWritten& written, const CAutoNameRule& rule,
                                   std::string* path) {
  CSoundFile& file = *written.file;
  const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
  if (!written.failed && written.synced && WriterFileHoldsSound(file) &&
      SaveUnderAutomaticNameAt(file.GetFileName(), file.GetExtension(), RecordingDirectory, now, rule, path, nullptr))
    return 1;
  // Whatever reached it goes to the trash; a file the disk could not confirm
  // keeps its temporary name, where the next start's recovery looks.
  const std::string& temp = file.GetFileName();
  if (!temp.empty() && !(written.closed && !written.synced)) DiscardWritten(file);
  return 0;
}

CBusAnswer CHeadlessRecorder::NamePast(const CRecorderEngine::CPastWritten& written, bool lastSeconds) {
  std::string path;
  if (KeepWritten(written, kPastNames, &path)) {
    Say(PastSavedText(m_engine.WrittenSeconds(written), path, written.gapMs, lastSeconds));
    return CBusAnswer::Done(path);
  }
  const std::string text = Tr("Headless", kPastFailedText);
  Say(text);
  return CBusAnswer::Refused(kBusErrorFailed, text);
}

// ---- splits and takes that start themselves ----

std::uint32_t CHeadlessRecorder::SplitMinutes() const { return SplitMinutesFor(*this); }

void CHeadlessRecorder::OnSplitDue() {
  // The next file in the take's format.
  (void)m_engine.SplitTakeWith([this] { return OpenInFolder(MakeWriter(), RecordingDirectory); },
                               [this](const CRecorderEngine::CPastWritten& written) { NameSplit(written); },
                               [this](CSoundFile& file) { DiscardWritten(file); });
}

void CHeadlessRecorder::NameSplit(const CRecorderEngine::CPastWritten& written) {
  std::string path;
  if (!KeepWritten(written, kTakeNames, &path)) {
    Say(Tr("Message", kSplitFailedText));
    return;
  }
  Diagnostic(("split-saved " + std::to_string(written.blocks) + " " + path).c_str());
  Say(FillArgs(Tr("Headless", kTakeSavedText), {path}));
  m_bus.EmitSaved(path);
}

CSoundStartRule CHeadlessRecorder::SoundStartRule() const {
  return CSoundStartRule::OfPage(VoxOn != 0, VoxDb, VoxMs, VoxBeforeSecs, VoxQuietSecs);
}

void CHeadlessRecorder::OnSoundRose() {
  // As Record: the engine begins the take where the rule says, and its quiet
  // ends it (OnTakeEnded), saved under its automatic name.
  if (!m_bEnded && !m_bEndRequested && !m_engine.TakeFile() && m_engine.Capturing()) Record({});
}

void CHeadlessRecorder::OnPastTierFull() { Say(Tr("Main", kPastTierFullMessage)); }

void CHeadlessRecorder::OnBehindCapture(std::uint32_t command) {
  if (m_behind.empty()) return;
  CBehind behind = std::move(m_behind.front());
  m_behind.pop_front();
  if (command == static_cast<std::uint32_t>(IDC_RECORD))
    Record(std::move(behind.reply));
  else
    SavePast(behind.stretch, std::move(behind.reply), behind.sinceLast, behind.ringSeconds);
}

// ---- requests ----

LRESULT CHeadlessRecorder::OnRemoteCommand(WPARAM wParam, LPARAM lParam) {
  if (wParam == kRemoteMark) {
    BusMark({});
    return 0;
  }
  if (wParam == kRemoteSplit) {
    if (m_engine.AskSplit()) OnSplitDue();
    return 0;
  }
  if (RemoteTellsResult(static_cast<std::uint32_t>(wParam))) {
    // The second start that asked waits to hear how the save ended.
    BusReply done;
    if (const auto reply = static_cast<std::uintptr_t>(lParam); reply != 0) {
      done = [this, reply](const CBusAnswer& answer) {
        m_remoteServer.Report(reply, answer.done                            ? kRemotePastSaved
                                     : answer.error == kBusErrorNothingHeld ? kRemotePastNothingHeld
                                                                            : kRemotePastFailed);
      };
    }
    const CRemotePastAsk ask = RemotePastAskOf(static_cast<std::uint32_t>(wParam), WallClockMs());
    CRecorderEngine::CTimelineStretch stretch;
    stretch.seconds = ask.seconds;
    stretch.fromMs = ask.fromMs;
    stretch.toMs = ask.toMs;
    SavePast(stretch, std::move(done), wParam == kRemoteSaveNew);
    return 0;
  }
  if (wParam == kRemoteShowPast) {
    Say(Tr("Headless", kNoPastWindowText));
    return 0;
  }
  if (wParam == 0 || wParam > kRemoteMaxMinutes) return 0;  // no window to bring to the front
  if (m_engine.TakeFile()) return 0;
  m_nAutoRecordMinutes = static_cast<std::uint32_t>(wParam);
  if (m_engine.Capturing()) Record({});
  return 0;
}

void CHeadlessRecorder::BusSavePast(std::uint32_t seconds, BusReply reply) {
  // With the past kept on disk, the last seconds of the one timeline, as
  // /s SECONDS saves them; without it, at most that much of the ring (0: all).
  CRecorderEngine::CTimelineStretch stretch;
  {
    stretch.seconds = seconds;
    seconds = 0;
  }
  SavePast(stretch, std::move(reply), false, seconds);
}

void CHeadlessRecorder::BusRecord(BusReply reply) {
  if (m_bEndRequested) return Answer(reply, CBusAnswer::Refused(kBusErrorBusy, "the program is ending"));
  Record(std::move(reply));
}

void CHeadlessRecorder::BusStop(BusReply reply) { Stop(reply); }

void CHeadlessRecorder::BusMark(BusReply reply) {
  m_engine.Mark();
  Answer(reply, CBusAnswer::Done());
}

bool CHeadlessRecorder::BusRecording() const { return m_engine.TakeOpen(); }

double CHeadlessRecorder::BusBufferedSeconds() const { return m_engine.BufferedBlocks() * 0.25; }

double CHeadlessRecorder::BusLevel() const {
  return m_engine.Capturing() ? m_engine.LastPeakDbfs() : CRecorderEngine::kSilenceDbfs;
}

double CHeadlessRecorder::BusLostSeconds() const {
  return static_cast<double>(m_engine.CaptureLostFrames()) / m_engine.CaptureRate();
}

// ---- capture ----

void CHeadlessRecorder::OnCaptureStarted(int started) {
  if (!started) Say(Tr("Message", kCaptureFailedText));
}

// Told once per wait; the engine tries again by itself and OnCaptureStarted follows.
void CHeadlessRecorder::OnCaptureWaiting() { Say(Tr("Main", kWaitingText)); }

std::string CHeadlessRecorder::InputName() const { return InputDevice.empty() ? std::string("default") : InputDevice; }

void CHeadlessRecorder::OnInputChanged(int gone) {
  if (gone != 0) {
    Say(InputGoneText(InputName()));
    m_bus.EmitInputLost(InputName());
    return;
  }
  Say(FillArgs(Tr("Headless", kInputBackText), {InputName()}));
  m_bus.EmitInputBack(InputName());
}
