// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of capture: what the engine tells it as sound comes in,
// and the message line while the chosen input is gone.

#include "recorder/CRecorderDlg.h"

#include "meter/CLevelMeter.h"
#include "platform/capture/CaptureSources.h"
#include "platform/system/Clock.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/TakeTexts.h"
#include "saving/WriterFactory.h"
#include "ring/PauseRule.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <utility>

namespace {

const char* const kCaptureFailedText =
    "Couldn't start recording!  See the Troubleshooting section of help for more information.";

}  // namespace

int CRecorderDlg::StartCapture() {
  m_engine.SetCaptureRate(static_cast<std::uint32_t>(CaptureRateForSettings(*this)));
  return m_engine.StartCapture();
}

void CRecorderDlg::OnBlockArrived(const std::int16_t* samples, std::uint32_t count) {
  if (m_pMeter != nullptr) m_pMeter->ProcessBlock(samples, count);
}

void CRecorderDlg::OnArrivalHandled() {
  // A block handed back on its own (as each is while a recording runs) takes
  // the meter's repaint along when one is nearly due.
  if (m_pMeter != nullptr) m_pMeter->TickOnArrival();
  // "The Past" moves on with each arrival while it is shown.
  if (m_pPastWindow != nullptr) m_pPastWindow->OnArrival();
}

void CRecorderDlg::OnCaptureStopped() {
  // The meter's level falls to zero.
  const std::int16_t silence = 0;
  if (m_pMeter != nullptr) m_pMeter->ProcessBlock(&silence, 1);
}

std::string CRecorderDlg::IdleMessage() const {
  return Tr("Main", m_engine.WaitingForServer() ? kWaitingForServerMessage : kReadyMessage);
}

void CRecorderDlg::OnCaptureStarted(int started) {
  if (started) {
    SetDlgItemText(IDC_MESSAGE, Tr("Main", kReadyMessage));
    // The device lists its sources once it is open: the chosen one's name
    // as the Input page shows it, which start-up could not learn.
    if (std::exchange(m_bWaitedForServer, false)) (void)InputShownName();
    return;
  }
  m_bWaitedForServer = false;
  if (m_services.dialogs != nullptr) m_services.dialogs->MessageBox(this, kCaptureFailedText, "", MB_OK);
}

void CRecorderDlg::OnCaptureWaiting() {
  m_bWaitedForServer = true;
  SetDlgItemText(IDC_MESSAGE, IdleMessage());
}

double CRecorderDlg::TakeStartPauseSeconds() const { return TakeStartPauseFor(*this); }

std::int64_t CRecorderDlg::NowMicroseconds() const {
  return m_services.clock != nullptr ? m_services.clock->NowMicroseconds() : WallClockMicroseconds();
}

void CRecorderDlg::OnBusy(int busy) {
  if (m_services.dialogs == nullptr) return;
  if (busy)
    m_services.dialogs->BeginWaitCursor();
  else
    m_services.dialogs->EndWaitCursor();
}

void CRecorderDlg::OnBehindCapture(std::uint32_t command) {
  CBehindSave behind;
  const bool save = command == ID_TRAY_SAVE_PAST || command == ID_TRAY_SAVE_NEW;
  if (save && !m_behindSaves.empty()) {
    behind = std::move(m_behindSaves.front());
    m_behindSaves.pop_front();
  }
  PastDone& done = behind.done;
  // The window closed in the same moment: nothing is started on it, and a
  // second start that asked for the save is told it failed.
  if (IsEnded()) {
    if (done) done(PastResult::kFailed);
    return;
  }
  if (command == static_cast<std::uint32_t>(IDC_RECORD))
    OnRecord();
  else if (save)
    (void)SavePast(std::move(done), command == ID_TRAY_SAVE_NEW, behind.stretch, behind.recType);
}

std::string CRecorderDlg::InputShownName() {
  // A source that is gone is no longer listed: the name it was listed under
  // when it was chosen stands for it.
  if (m_services.sources != nullptr && !InputDevice.empty()) {
    for (const CaptureSource& source : m_services.sources->ListSources()) {
      if (source.name == InputDevice && !source.description.empty()) {
        m_inputShownName = {source.name, source.description};
        break;
      }
    }
  }
  return m_inputShownName.first == InputDevice ? m_inputShownName.second : InputDevice;
}

LRESULT CRecorderDlg::OnCaptureSource(WPARAM gone, LPARAM) { return m_engine.OnCaptureSource(gone, 0); }

void CRecorderDlg::OnInputChanged(int gone) {
  m_bInputGone = gone != 0;
  if (m_bInputGone && m_engine.TakeOpen()) m_bTakeUsedDefault = true;
  if (gone != 0) {
    m_strInputGoneText = InputGoneText(InputShownName());
    SetDlgItemText(IDC_MESSAGE, m_strInputGoneText);
    m_bus.EmitInputLost(InputDevice.empty() ? std::string("default") : InputDevice);
    return;
  }
  // Back on the chosen input: the line shows what it would show without the notice.
  (void)InputShownName();  // listed again, perhaps under a new description
  m_bus.EmitInputBack(InputDevice.empty() ? std::string("default") : InputDevice);
  if (!m_strInputGoneText.empty() && GetDlgItemText(IDC_MESSAGE) == m_strInputGoneText)
    SetDlgItemText(IDC_MESSAGE, TakeFile() ? ElapsedText(m_engine.ElapsedBlocks()) : IdleMessage());
}
