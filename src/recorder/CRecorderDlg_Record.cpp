// SPDX-License-Identifier: GPL-3.0-or-later
// Record and stop: the writer's life from the Record press to its saving, and
// the per-block recording step that drains the ring into it.

#include "recorder/CRecorderDlg.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "recorder/WriterFactory.h"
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

std::string LostInputText(std::uint64_t frames, std::uint32_t rate) {
  // Rounded up, so any loss shows as one: below a second in milliseconds.
  const std::uint64_t ms = (frames * 1000 + rate - 1) / rate;
  char figure[40];
  if (ms < 1000) {
    std::snprintf(figure, sizeof figure, "%llu", static_cast<unsigned long long>(ms));
    return FillArgs(Tr("Main", "%1 ms of input were lost while recording"), {figure});
  }
  std::snprintf(figure, sizeof figure, "%.1f", static_cast<double>(frames) / rate);
  return FillArgs(Tr("Main", "%1 s of input were lost while recording"), {figure});
}

std::string ElapsedText(std::uint32_t elapsedBlocks) {
  char time[40];
  std::snprintf(time, sizeof time, "%02u:%02u", elapsedBlocks / 240, (elapsedBlocks / 4) % 60);
  return FillArgs(Tr("Main", "%1 of sound recorded..."), {time});
}

void CRecorderDlg::OnRecord() {
  // A press while a drain that is not Record's own runs (the automatic
  // stop's, the teardown's): the recording is already stopping.
  if (m_bFlushing) return;
  // A start or a stop runs nested loops (the encoder's warning inside Open,
  // Save As, message boxes) in which another Record can arrive: a click, the
  // tray, a second start's request. It would stop or destroy the writer that
  // the first call is still using; it is ignored.
  if (m_bInRecord) return;
  if (!m_pSoundFile && RunBehindWaitingCapture(static_cast<std::uint32_t>(IDC_RECORD))) return;
  m_bInRecord = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{m_bInRecord};
  if (!m_pSoundFile) {
    // Start.
    try {
      m_pSoundFile = m_services.createWriter ? m_services.createWriter(*this, m_services.dialogs)
                                             : CreateConfiguredWriter(*this, m_services.dialogs);
    } catch (const std::bad_alloc&) {
      m_pSoundFile.reset();
    }
    if (!m_pSoundFile) return;
    // The ring holds blocks of the rate capture runs at; a writer for another
    // rate waits until capture has followed the settings (a moment after
    // they changed during the last recording).
    if (m_pSoundFile->CaptureBlockBytes() != m_nBlockBytes) {
      m_pSoundFile.reset();
      Diagnostic("record: capture is changing its rate");
      return;
    }
    if (!OpenWriter()) {
      (void)m_pSoundFile->Close();
      m_pSoundFile.reset();
      m_services.dialogs->MessageBox(this, kWriteErrorText, kWriteErrorCaption, MB_OK);
      return;
    }
    m_nLostFrames = 0;
    m_nLostCarry = 0;
    m_nRecordingPlace = CSoundFile::kInPlace;
    m_bSyncFailed = false;
    m_nShutoffMinutes = 0;
    // A take that begins while the chosen input is gone begins on the default.
    m_bTakeUsedDefault = m_bInputGone;
    setWindowTitle(QString::fromLatin1(kTitleRecording));
    SetDlgItemText(IDC_RECORD, Tr("Main", "&Stop"));
    // What the file holds from the start (the buffered past); then every five seconds.
    SetDlgItemText(IDC_MESSAGE, ElapsedText(m_nElapsedBlocks));
    if (QWidget* options = GetDlgItem(IDC_OPTIONS)) options->setEnabled(false);
    UpdateCaptureBatch();
    return;
  }

  // Stop.
  m_services.dialogs->BeginWaitCursor();
  m_sKeptAs.clear();
  int ok = 1;
  if (m_pSoundFile->IsOpen()) ok = FlushAndClose();
  // The automatic stop closed it already; what was written is named all the
  // same, but not a file the disk could not take.
  if (m_bSyncFailed) ok = 0;
  FindRecording();
  if (ok) {
    if (!RecordingHoldsSound())
      DiscardRecording();  // its first write failed: there is nothing to name
    else if (m_nAutoRecordMinutes == NO_AUTO_RECORD)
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
  // What the take missed or took from elsewhere stays on the message line
  // until the next Record. The window of an automatic recording closes next,
  // and the message line with it: standard error says it instead.
  const std::string said = TakeNotes(m_bCloseAfterRecording);
  SetDlgItemText(IDC_MESSAGE, said.empty() ? Tr("Main", kReadyMessage) : said);
  NotifyLoss();
  m_nAutoRecordMinutes = NO_AUTO_RECORD;
  m_pSoundFile.reset();
  FollowCaptureRate();
  UpdateCaptureBatch();
  m_services.dialogs->EndWaitCursor();
  if (!ok) TellUser(kWriteErrorText, kWriteErrorCaption, MB_OK);
}

std::string CRecorderDlg::ShutoffText() const {
  if (m_nShutoffMinutes == 0 || m_nAutoRecordMinutes == NO_AUTO_RECORD) return {};
  return FillArgs(Tr("Main", kShutoffText), {std::to_string(m_nShutoffMinutes), std::to_string(m_nAutoRecordMinutes)});
}

std::string CRecorderDlg::TakeNotes(bool onTerminal) {
  std::string said;
  for (const std::string& part : {ShutoffText(), DefaultInputText(),
                                  m_nLostFrames > 0 ? LostInputText(m_nLostFrames, m_nCaptureRate) : std::string()}) {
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

int CRecorderDlg::OpenWriter() {
  if (!m_pSoundFile->Open(RecordingDirectory)) return 0;
  m_nElapsedBlocks = ring::AttachReader(&m_nRead, m_nWrite, m_nOldest, m_nBlocks);
  // Begun after the last pause: the blocks before it are not the take's.
  const std::uint32_t skip = TakeStartOffset();
  if (skip > 0 && skip < m_nElapsedBlocks) {
    m_nRead = (m_nRead + skip) % m_nBlocks;
    m_nElapsedBlocks -= skip;
  }
  return 1;
}

int CRecorderDlg::FlushAndClose() { return FlushAndCloseAt(m_nWrite); }

int CRecorderDlg::FlushAndCloseAt(std::uint32_t end) {
  Diagnostic("flush-begin");
  const int drained = WritePendingUpTo(end);
  m_nElapsedBlocks = 0;
  const int closed = m_pSoundFile->Close();
  Diagnostic("flush-end");
  // On the disk before it gets its name: a power cut after the save must not
  // leave a named file with stale sizes or missing blocks, as recovery only
  // looks at temporary files. The sync runs on a helper thread; the window
  // handles what comes meanwhile, and counts as still draining, so an end
  // request or a press waits for it.
  m_bFlushing = 1;
  m_nFlushEnd = m_nRead;
  const int synced = m_pSoundFile->SyncFile([] { QCoreApplication::processEvents(); });
  m_bSyncFailed = !synced;
  m_bFlushing = 0;
  Diagnostic("sync-end");
  return drained && closed && synced ? 1 : 0;
}

void CRecorderDlg::EndRecordingFromStep(int how) {
  // The recording ends before the block that has just arrived.
  m_nStopAfterArrival = how;
  m_nStopAt = m_nWrite;
  if (!m_bInArrival) FinishStopAfterArrival();
}

void CRecorderDlg::FinishStopAfterArrival() {
  const int how = m_nStopAfterArrival;
  m_nStopAfterArrival = 0;
  if (!m_pSoundFile || !m_pSoundFile->IsOpen()) return;
  const int drained = FlushAndCloseAt(m_nStopAt);
  // A write that fails in the automatic stop's drain is a failed write like
  // any other (a failed sync is told when the stop names the file); either
  // way the window stays with its message, /a's too.
  if (how == kStopFailed || (!drained && !m_bSyncFailed)) {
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

void CRecorderDlg::RecordingStep() {
  // The recording has ended; only its final drain is still to come.
  if (m_bFlushing || m_nStopAfterArrival != 0) return;
  const std::uint32_t e = ++m_nElapsedBlocks;
  if (DiagnosticsEnabled()) {
    char line[48];
    std::snprintf(line, sizeof line, "recording block %u", e);
    Diagnostic(line);
  }
  const std::uint32_t minutes = e / 240;
  const std::uint32_t seconds = (e / 4) % 60;

  if (!WritePending(0)) {
    EndRecordingFromStep(kStopFailed);
    return;
  }
  if (TrayStyle != 2 && e % 2 == 0) m_trayIcon.ChangeIcon(e % 4 == 2 ? m_hTrayIcon : m_hTrayIconRec);
  if (e % 4 != 0) return;

  if (seconds % 5 == 0 && GetDlgItem(IDC_MESSAGE) != nullptr) {
    const std::string text = ElapsedText(e);
    SetDlgItemText(IDC_MESSAGE, text);
    if (TrayStyle != 2) m_trayIcon.ChangeTip(text);
  }
  if (seconds == 0 && (minutes >= AutoShutoff || minutes >= m_nAutoRecordMinutes)) {
    // Said only where it cuts a take of /a short; an /a of the longest
    // automatic stop or more asks to record until it.
    if (m_nAutoRecordMinutes < kMaxAutoShutoff && minutes < m_nAutoRecordMinutes) m_nShutoffMinutes = minutes;
    EndRecordingFromStep(kStopAutomatic);
  }
}

LRESULT CRecorderDlg::OnCaptureGap(WPARAM frames, LPARAM) {
  if (!m_bDeviceOpen || !m_pSoundFile || !m_pSoundFile->IsOpen()) return 0;
  m_nLostFrames += frames;
  // Every block's worth of lost time is a step of the recording's clock, so
  // the automatic stop comes on time whether sound arrives or not. Nothing is
  // written for it: the file holds only what was captured.
  std::uint64_t carry = std::uint64_t{m_nLostCarry} + frames;
  const std::uint32_t blockFrames = m_nBlockBytes / kCaptureFormat.nBlockAlign;
  while (carry >= blockFrames && m_pSoundFile && m_pSoundFile->IsOpen()) {
    carry -= blockFrames;
    RecordingStep();
  }
  m_nLostCarry = static_cast<std::uint32_t>(carry % blockFrames);
  return 0;
}

LRESULT CRecorderDlg::OnRecordingStopped(WPARAM wParam, LPARAM) {
  if (wParam == 1) {
    // Ending, the take gets its automatic name and no dialog follows.
    if (m_nAutoRecordMinutes == NO_AUTO_RECORD && !m_bEndRequested)
      m_services.dialogs->MessageBox(this, kAutoShutoffText, kAutoShutoffCaption, MB_OK | MB_ICONWARNING);
  } else {
    // The writer is closed: its file tells whether anything reached it.
    const bool nothingWritten = m_pSoundFile && !RecordingHoldsSound();
    TellUser(nothingWritten ? kNothingWrittenText : kRecordingErrorText, kRecordingErrorCaption,
             MB_OK | MB_ICONWARNING);
  }
  // The message box ran a nested loop: a user stop may have beaten us to it.
  if (m_pSoundFile) OnRecord();
  return 0;
}

void CRecorderDlg::SetAutoRecordMinutes(std::uint32_t minutes) {
  if (m_pSoundFile) return;
  m_nAutoRecordMinutes = minutes == 0 ? NO_AUTO_RECORD : minutes;
}

LRESULT CRecorderDlg::OnRemoteCommand(WPARAM wParam, LPARAM lParam) {
  if (wParam == kRemoteSavePast) {
    // The second start that asked waits to hear how the save ended.
    PastDone done;
    if (const auto reply = static_cast<std::uintptr_t>(lParam); reply != 0) {
      done = [this, reply](PastResult result) {
        m_remoteServer.Report(reply, result == PastResult::kSaved    ? kRemotePastSaved
                                     : result == PastResult::kFailed ? kRemotePastFailed
                                                                     : kRemotePastNothingHeld);
      };
    }
    (void)SavePast(std::move(done));
    return 0;
  }
  if (wParam == 0) {
    SendMessage(this, WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
  }
  SetAutoRecordMinutes(static_cast<std::uint32_t>(wParam));
  if (!m_pSoundFile && m_bCapturing) OnRecord();
  return 0;
}

LRESULT CRecorderDlg::OnEndRequested(WPARAM, LPARAM) {
  m_bEndRequested = true;
  // The window has ended already (the automatic stop of /a closed it), but a
  // dialog's loop still runs beneath this call and keeps the program from
  // leaving until someone answers it: it is closed, and the code that showed
  // it takes the ending's way.
  if (m_bEnded) {
    if (m_services.dialogs != nullptr && m_services.dialogs->IsDialogShowing()) m_services.dialogs->CloseDialogs();
    return 0;
  }
  // Ending: a request from now on is refused, not acknowledged and then lost
  // when the window closes.
  m_remoteServer.Refuse();
  // A Record or a save of the past pressed just before waits behind the
  // blocks the device had kept: it runs first, and the end comes behind it
  // (a recording it starts is then saved as any other at the end).
  if (m_nBehindCapture != 0) {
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
  // A stop's final drain is running beneath this call: it finishes first, and
  // the stop it belongs to sees the end request when it comes to saving.
  if (m_bFlushing) {
    QTimer::singleShot(kEndRetryMs, this, [this] { SendMessage(this, WM_END_REQUESTED, 0, 0); });
    return 0;
  }
  if (m_pSoundFile) {
    // As the automatic stop: the flush's result is not used, and whatever
    // reached the file is saved.
    if (m_pSoundFile->IsOpen()) FlushAndClose();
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
    m_pSoundFile.reset();
  }
  EndDialog(0);
  return 0;
}
