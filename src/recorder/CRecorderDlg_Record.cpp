// SPDX-License-Identifier: GPL-3.0-or-later
// Record and stop: the writer's life from the Record press to its saving, and
// the per-block recording step that drains the ring into it.

#include "recorder/CRecorderDlg.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/TakeTexts.h"
#include "saving/WriterFactory.h"
#include "ring/RingMath.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <new>

namespace {

const char kAutoShutoffMessage[] = QT_TRANSLATE_NOOP("Main", "Recording automatically shut off.");
const char kWriteErrorText[] =
    QT_TRANSLATE_NOOP("Message",
                      "There was an error trying to write to file!  Please be sure that "
                      "you have enough disk space and that the file is not write-protected.");
const char kWriteErrorCaption[] = QT_TRANSLATE_NOOP("Message", "File writing error");
const char kAutoShutoffText[] = QT_TRANSLATE_NOOP(
    "Message",
    "Your recording has reached its auto-shutoff time.  Please name your recording in the following dialog...");
const char kAutoShutoffCaption[] = QT_TRANSLATE_NOOP("Message", "Auto-Shutoff Notification");
const char kRecordingErrorText[] =
    QT_TRANSLATE_NOOP("Message",
                      "There was an error writing to disk, so recording has stopped.  You may have run out of disk "
                      "space.  Please name your recording in the following dialog...");
// The same when not one block reached the file: there is nothing to name.
const char kNothingWrittenText[] =
    QT_TRANSLATE_NOOP("Message",
                      "There was an error writing to disk, so recording has stopped.  Nothing could be written to the "
                      "file, so there is no recording to save.  You may have run out of disk space.");
const char kRecordingErrorCaption[] = QT_TRANSLATE_NOOP("Message", "Recording Error");
// After a take of /a that the Options' automatic stop ended first; %1 its
// minutes, %2 the minutes asked for.
const char kShutoffText[] = QT_TRANSLATE_NOOP(
    "Main", "The automatic stop of the Options ended the recording after %1 of the %2 minutes asked for");
// After a take part of which came from the system default; %1 the chosen input as the Input page lists it.
const char kDefaultInputText[] =
    QT_TRANSLATE_NOOP("Main", "Input %1 was gone; part of the take came from the system default");
// How soon an end request looks again after closing the dialogs that were up.
constexpr int kEndRetryMs = 20;

}  // namespace

std::string ElapsedText(std::uint32_t elapsedBlocks) {
  char time[40];
  std::snprintf(time, sizeof time, "%02u:%02u", elapsedBlocks / 240, (elapsedBlocks / 4) % 60);
  return FillArgs(Tr("Main", "%1 of sound recorded..."), {time});
}

std::unique_ptr<CSoundFile> CRecorderDlg::MakeWriter(int recType) {
  try {
    CRecorderSettings settings = *this;
    if (recType != kSettingsFormat) settings.RecType = recType;
    return m_services.createWriter ? m_services.createWriter(settings, m_services.dialogs)
                                   : CreateConfiguredWriter(settings, m_services.dialogs);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CRecorderDlg::ReleaseTake() {
  (void)m_engine.ReleaseTake();
  m_engine.UpdateCaptureBatch();
}

void CRecorderDlg::OnRecord() {
  // A press while the take is being started, written out or named (a nested
  // loop: the encoder's warning, the drain's slices, Save As, a message box)
  // or while a drain that is not Record's own runs is ignored: it would stop
  // or destroy the writer that the first call is still using.
  if (!engine::RecordTakenIn(m_engine.Take())) return;
  if (!TakeFile() && RunBehindWaitingCapture(static_cast<std::uint32_t>(IDC_RECORD))) return;
  if (!TakeFile()) {
    // Start.
    if (!m_engine.BeginTake()) return;
    std::unique_ptr<CSoundFile> file = MakeWriter();
    if (!file) {
      (void)m_engine.StartTake(nullptr);
      return;
    }
    // The ring holds blocks of the rate capture runs at; a writer for another
    // rate waits until capture has followed the settings (a moment after
    // they changed during the last recording).
    if (file->CaptureBlockBytes() != m_engine.BlockBytes()) {
      (void)m_engine.StartTake(std::move(file));
      return;
    }
    if (!file->Open(RecordingDirectory)) {
      (void)file->Close();
      (void)m_engine.StartTake(nullptr);
      m_services.dialogs->MessageBox(this, kWriteErrorText, kWriteErrorCaption, MB_OK);
      return;
    }
    if (!m_engine.StartTake(std::move(file))) return;
    m_nRecordingPlace = CSoundFile::kInPlace;
    m_nShutoffMinutes = 0;
    // A take that begins while the chosen input is gone begins on the default.
    m_bTakeUsedDefault = m_bInputGone;
    setWindowTitle(QString::fromLatin1(kTitleRecording));
    SetDlgItemText(IDC_RECORD, Tr("Main", "&Stop"));
    // What the file holds from the start (the buffered past); then every five seconds.
    SetDlgItemText(IDC_MESSAGE, ElapsedText(m_engine.ElapsedBlocks()));
    m_trayIcon.MenuChanged();
    if (QWidget* options = GetDlgItem(IDC_OPTIONS)) options->setEnabled(false);
    return;
  }

  // Stop.
  m_services.dialogs->BeginWaitCursor();
  m_sKeptAs.clear();
  m_sAutoSavedAs.clear();
  int ok = m_engine.StopTake();
  (void)m_engine.NameTake();
  // The automatic stop closed it already; what was written is named all the
  // same, but not a file the disk could not take.
  if (m_engine.SyncFailed()) ok = 0;
  FindRecording();
  if (ok) {
    if (!RecordingHoldsSound())
      DiscardRecording();  // its first write failed: there is nothing to name
    else if (m_nAutoRecordMinutes == NO_AUTO_RECORD && !m_engine.TakeStartedBySound() && !m_bAutoNameOnStop)
      SaveRecordingAs();
    else
      AutoSaveRecording();
  } else {
    ShowWhereTheRecordingIs();  // it stays as its temporary file
  }
  setWindowTitle(QString::fromLatin1(kTitleIdle));
  SetDlgItemText(IDC_RECORD, Tr("Main", "&Record"));
  if (QWidget* options = GetDlgItem(IDC_OPTIONS)) options->setEnabled(true);
  if (TrayStyle != 2) {
    m_trayIcon.ChangeTip(kTitleIdle);
    m_trayIcon.ChangeIcon(m_hTrayIcon);
  }
  m_trayIcon.MenuChanged();
  // What the take missed or took from elsewhere stays on the message line
  // until the next Record. The window of an automatic recording closes next,
  // and the message line with it: standard error says it instead.
  const std::string said = TakeNotes(m_bCloseAfterRecording);
  SetDlgItemText(IDC_MESSAGE, said.empty() ? IdleMessage() : said);
  NotifyLoss();
  m_nAutoRecordMinutes = NO_AUTO_RECORD;
  ReleaseTake();
  FollowCaptureRate();
  m_services.dialogs->EndWaitCursor();
  if (!ok) TellUser(kWriteErrorText, kWriteErrorCaption, MB_OK);
}

void CRecorderDlg::BusRecord(BusReply reply) {
  if (IsEnded() || EndRequested()) return reply(CBusAnswer::Refused(kBusErrorBusy, "the program is ending"));
  if (TakeFile()) return reply(CBusAnswer::Refused(kBusErrorRecording, "a take is being recorded already"));
  if (!engine::RecordTakenIn(m_engine.Take()))
    return reply(CBusAnswer::Refused(kBusErrorBusy, "a take is being started or saved; try again"));
  if (!m_engine.Capturing()) return reply(CBusAnswer::Refused(kBusErrorFailed, "capture is not running"));
  OnRecord();
  // Taken: it records now, or once the blocks heard before it have come in.
  if (TakeFile() || m_engine.BehindPending()) return reply(CBusAnswer::Done());
  reply(CBusAnswer::Refused(kBusErrorFailed, "the recording could not begin"));
}

void CRecorderDlg::BusStop(BusReply reply) {
  if (!TakeFile()) return reply(CBusAnswer::Refused(kBusErrorNoTake, "no take is being recorded"));
  if (!engine::RecordTakenIn(m_engine.Take()))
    return reply(CBusAnswer::Refused(kBusErrorBusy, "the take is being saved already"));
  m_bAutoNameOnStop = true;
  OnRecord();
  m_bAutoNameOnStop = false;
  if (!m_sAutoSavedAs.empty()) return reply(CBusAnswer::Done(m_sAutoSavedAs));
  reply(CBusAnswer::Refused(kBusErrorFailed, "the recording could not be saved"));
}

double CRecorderDlg::BusLevel() const {
  return m_engine.Capturing() ? m_engine.LastPeakDbfs() : CRecorderEngine::kSilenceDbfs;
}

double CRecorderDlg::BusLostSeconds() const {
  return static_cast<double>(m_engine.CaptureLostFrames()) / m_engine.CaptureRate();
}

std::string CRecorderDlg::ShutoffText() const {
  if (m_nShutoffMinutes == 0 || m_nAutoRecordMinutes == NO_AUTO_RECORD) return {};
  return FillArgs(Tr("Main", kShutoffText), {std::to_string(m_nShutoffMinutes), std::to_string(m_nAutoRecordMinutes)});
}

std::string CRecorderDlg::TakeNotes(bool onTerminal) {
  std::string said;
  for (const std::string& part : {ShutoffText(), DefaultInputText(),
                                  m_engine.LostFrames() > 0 ? LostInputText(m_engine.LostFrames(), m_engine.CaptureRate()) : std::string()}) {
    if (part.empty()) continue;
    Diagnostic(("recording: " + part).c_str());
    if (onTerminal) ReportOnTerminal(part.c_str());
    said += (said.empty() ? "" : "; ") + part;
  }
  return said;
}

std::string CRecorderDlg::DefaultInputText() {
  return m_bTakeUsedDefault ? FillArgs(Tr("Main", kDefaultInputText), {InputShownName()}) : std::string();
}

CSoundStartRule CRecorderDlg::SoundStartRule() const {
  return CSoundStartRule::OfPage(VoxOn != 0, VoxDb, VoxMs, VoxBeforeSecs, VoxQuietSecs);
}

void CRecorderDlg::OnSoundRose() {
  // As a press of Record: the engine begins the take where the rule says.
  if (!IsEnded() && !TakeFile() && m_engine.Capturing()) OnRecord();
}

std::uint32_t CRecorderDlg::TakeLimitMinutes() const {
  return AutoShutoff < m_nAutoRecordMinutes ? AutoShutoff : m_nAutoRecordMinutes;
}

void CRecorderDlg::OnTakeStep(std::uint32_t e) {
  if (TrayStyle != 2 && e % 2 == 0) m_trayIcon.ChangeIcon(e % 4 == 2 ? m_hTrayIcon : m_hTrayIconRec);
  if (e % 4 != 0) return;
  if ((e / 4) % 60 % 5 == 0 && GetDlgItem(IDC_MESSAGE) != nullptr) {
    const std::string text = ElapsedText(e);
    SetDlgItemText(IDC_MESSAGE, text);
    if (TrayStyle != 2) m_trayIcon.ChangeTip(text);
  }
}

void CRecorderDlg::OnTakeEnded(int how, int drained, std::uint32_t minutes) {
  // A take that started itself ended in its quiet: named as it is, the
  // window stays as it was, ready for the next.
  if (how == CRecorderEngine::kStopQuiet && drained) {
    PostMessage(this, WM_RECORDING_STOPPED, 2, 0);
    return;
  }
  // Said only where it cuts a take of /a short; an /a of the longest
  // automatic stop or more asks to record until it.
  if (how == CRecorderEngine::kStopAutomatic && m_nAutoRecordMinutes < kMaxAutoShutoff &&
      minutes < m_nAutoRecordMinutes)
    m_nShutoffMinutes = minutes;
  // A write that fails in the automatic stop's drain is a failed write like
  // any other (a failed sync is told when the stop names the file); either
  // way the window stays with its message, /a's too.
  if (how == CRecorderEngine::kStopFailed || (!drained && !m_engine.SyncFailed())) {
    PostMessage(this, WM_RECORDING_STOPPED, 0, 0);
    return;
  }
  PostMessage(this, WM_RECORDING_STOPPED, 1, 0);
  if (GetDlgItem(IDC_MESSAGE) != nullptr) SetDlgItemText(IDC_MESSAGE, Tr("Main", kAutoShutoffMessage));
  if (m_bCloseAfterRecording && drained) {
    m_bClosingAfterStop = true;
    PostMessage(this, WM_COMMAND, ID_TRAY_CLOSE, 0);
  }
}

LRESULT CRecorderDlg::OnRecordingStopped(WPARAM wParam, LPARAM) {
  if (wParam == 2) {
    // Its quiet ended it: no box, the stop names it.
  } else if (wParam == 1) {
    // Ending, the take gets its automatic name and no dialog follows.
    if (m_nAutoRecordMinutes == NO_AUTO_RECORD && !EndRequested())
      m_services.dialogs->MessageBox(this, kAutoShutoffText, kAutoShutoffCaption, MB_OK | MB_ICONWARNING);
  } else {
    // The writer is closed: its file tells whether anything reached it.
    const bool nothingWritten = TakeFile() && !RecordingHoldsSound();
    TellUser(nothingWritten ? kNothingWrittenText : kRecordingErrorText, kRecordingErrorCaption,
             MB_OK | MB_ICONWARNING);
  }
  // The message box ran a nested loop: a user stop may have beaten us to it.
  if (TakeFile()) OnRecord();
  return 0;
}

void CRecorderDlg::SetAutoRecordMinutes(std::uint32_t minutes) {
  if (TakeFile()) return;
  m_nAutoRecordMinutes = minutes == 0 ? NO_AUTO_RECORD : minutes;
}

LRESULT CRecorderDlg::OnRemoteCommand(WPARAM wParam, LPARAM lParam) {
  if (wParam == kRemoteSplit) {
    (void)Split();
    return 0;
  }
  if (wParam == kRemoteMark) return OnMarkCommand(0, 0);
  if (wParam == kRemoteShowPast) return OnThePastCommand(0, 0);
  if (wParam <= 0xFFFFFFFFu && RemoteTellsResult(static_cast<std::uint32_t>(wParam))) {
    // The second start that asked waits to hear how the save ended.
    PastDone done;
    if (const auto reply = static_cast<std::uintptr_t>(lParam); reply != 0) {
      done = [this, reply](PastResult result) {
        m_remoteServer.Report(reply, result == PastResult::kSaved    ? kRemotePastSaved
                                     : result == PastResult::kFailed ? kRemotePastFailed
                                                                     : kRemotePastNothingHeld);
      };
    }
    const auto request = static_cast<std::uint32_t>(wParam);
    const CRemotePastAsk ask = RemotePastAskOf(request, WallClockMs());
    CRecorderEngine::CTimelineStretch stretch;
    stretch.seconds = ask.seconds;
    stretch.fromMs = ask.fromMs;
    stretch.toMs = ask.toMs;
    (void)SavePast(std::move(done), request == kRemoteSaveNew, stretch);
    return 0;
  }
  if (wParam == 0) {
    SendMessage(this, WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
  }
  SetAutoRecordMinutes(static_cast<std::uint32_t>(wParam));
  // An instance still waiting for its sound server takes it too: the take
  // records from the moment the server answers.
  if (!TakeFile() && (m_engine.Capturing() || m_engine.WaitingForServer())) OnRecord();
  return 0;
}

LRESULT CRecorderDlg::OnEndRequested(WPARAM, LPARAM) {
  const bool ended = IsEnded();
  (void)m_life.Fire(engine::LifeEvent::kEndAsked);
  // The window has ended already (the automatic stop of /a closed it), but a
  // dialog's loop still runs beneath this call and keeps the program from
  // leaving until someone answers it: it is closed, and the code that showed
  // it takes the ending's way.
  if (ended) {
    if (m_services.dialogs != nullptr && m_services.dialogs->IsDialogShowing()) m_services.dialogs->CloseDialogs();
    return 0;
  }
  // Ending: a request from now on is refused, not acknowledged and then lost
  // when the window closes.
  m_remoteServer.Refuse();
  // A Record or a save of the past pressed just before waits behind the
  // blocks the device had kept: it runs first, and the end comes behind it
  // (a recording it starts is then saved as any other at the end).
  if (m_engine.BehindPending()) {
    PostMessage(this, WM_END_REQUESTED, 0, 0);
    return 0;
  }
  // A dialog of ours is up, its nested loop running beneath this call. It is
  // closed as if cancelled; the code that showed it sees the end request and
  // takes the automatic way, and this comes back once that code has returned.
  if (m_services.dialogs != nullptr && m_services.dialogs->IsDialogShowing()) {
    m_services.dialogs->CloseDialogs();
    QTimer::singleShot(kEndRetryMs, this, [this] { SendMessage(this, WM_END_REQUESTED, 0, 0); });
    return 0;
  }
  // A take is being started, written out or named beneath this call: that
  // finishes first, and sees the end request when it comes to saving.
  if (!engine::RecordTakenIn(m_engine.Take())) {
    QTimer::singleShot(kEndRetryMs, this, [this] { SendMessage(this, WM_END_REQUESTED, 0, 0); });
    return 0;
  }
  if (TakeFile()) {
    // As the automatic stop: the flush's result is not used, and whatever
    // reached the file is saved.
    (void)m_engine.StopTake();
    (void)m_engine.NameTake();
    FindRecording();
    m_sKeptAs.clear();
    if (RecordingHoldsSound())
      AutoSaveRecording();
    else
      DiscardRecording();
    // The window goes with the take: standard error says what its message
    // line would have.
    (void)TakeNotes(true);
    NotifyLoss();
    ReleaseTake();
  }
  EndDialog(0);
  return 0;
}
