// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CInstanceApp.h"

#include "app/CAutoRecordCommandLine.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kLockRetryPauseMs = 50;
// A hand-over tried while waiting for an ending instance's lock: short, as the
// lock is looked at again after it.
constexpr int kRetryHandOverTimeoutMs = 250;

}  // namespace

const char* const kHandOverFailedText = "the running instance did not answer; the request was not handed over";
const char* const kNothingBufferedText =
    "no Tollisk was running, so nothing was buffered yet; it runs now and keeps what it hears for the next /s";
const char* const kPastNotSavedText =
    "the running instance could not save what it heard: the file could not be written (is the disk full, or the "
    "recording folder write-protected?)";
const char* const kPastNothingHeldText = "the running instance holds no sound yet to save";
const char* const kNoTakeText = "no Tollisk was running, so there was no recording to split or mark; it runs now";
const char* const kPastLostText =
    "the running instance ended or stopped answering before the save was done; it may not have been saved";
const char* const kResourceConflictText =
    QT_TRANSLATE_NOOP("Message", "Could not intialize Tollisk due to system resource conflicts!");

void CEndRoute::Request() {
  if (m_handler) {
    m_handler();
    return;
  }
  m_pending = true;
  if (m_dialogs != nullptr && m_dialogs->IsDialogShowing()) m_dialogs->CloseDialogs();
}

void CEndRoute::Watch(std::function<void()> onEnd) {
  m_handler = std::move(onEnd);
  if (m_handler && m_pending) {
    m_pending = false;
    m_handler();
  }
}

CInstanceApp::CInstanceApp(CInstanceServices services) : m_instance(std::move(services)) {}

CInstanceApp::~CInstanceApp() = default;

int CInstanceApp::InitInstance(const std::vector<std::string>& arguments) {
  CSingleInstanceLock lock(m_instance.runtimeFolder);
  const CSingleInstanceLock::Result locked = lock.Create();

  CAutoRecordCommandLine info(m_instance.dialogs);
  ParseCommandLine(info, arguments);
  if (!info.m_bParseOK) return 0;
  // Asked to end during start-up: nothing is recording yet, so the program ends
  // here as its window would, without handing over or opening anything.
  if (m_instance.endRequested && m_instance.endRequested()) return 0;

  if (locked == CSingleInstanceLock::kFailed) {
    if (m_instance.dialogs != nullptr)
      m_instance.dialogs->MessageBox(nullptr, kResourceConflictText, std::string(), MB_OK | MB_ICONERROR);
    return 1;
  }
  if (locked == CSingleInstanceLock::kHeldElsewhere) {
    // The login's start finds the recorder running already (started by hand,
    // or by the session's service): it is left as it is, its window unasked.
    if (info.m_bTray) return 0;
    const std::uint32_t request = info.Request();
    RemoteResult result = RemoteResult::kNotTold;
    if (HandOver(lock, request, &result)) return ReportHandedOver(result);
    if (!lock.IsHeld()) {
      ReportOnTerminal(kHandOverFailedText);
      return 1;
    }
    // The running instance has ended: this start takes its place.
  }

  if (!m_instance.cannotRunText.empty()) {
    ReportOnTerminal(m_instance.cannotRunText.c_str());
    return 1;
  }
  // /s with nobody running: there is no past to save, but the ring begins
  // to fill for the next press.
  if (info.m_bSavePast) ReportOnTerminal(kNothingBufferedText);
  if (info.m_bSplit || info.m_bMark) ReportOnTerminal(kNoTakeText);
  m_bStartInTray = info.m_bTray != 0;
  m_bOpenPastAtStart = info.m_bShowPast != 0;
  const int status = RunInstance(static_cast<std::uint32_t>(info.m_nMinutes));
  lock.Release();
  AfterRelease();
  return status;
}

int CInstanceApp::ReportHandedOver(RemoteResult result) {
  // A save of the past that was taken but did not end in a file fails this start.
  const char* why = nullptr;
  switch (result) {
    case RemoteResult::kNotTold:
    case RemoteResult::kSaved: return 0;
    case RemoteResult::kFailed: why = kPastNotSavedText; break;
    case RemoteResult::kNothingHeld: why = kPastNothingHeldText; break;
    case RemoteResult::kLost: why = kPastLostText; break;
  }
  ReportOnTerminal(why);
  return 1;
}

bool CInstanceApp::HandOver(CSingleInstanceLock& lock, std::uint32_t minutes, RemoteResult* result) {
  const std::string path = RemoteCommandPath(m_instance.runtimeFolder);
  // Success only once the running window has answered; a request it never
  // took is not reported as handed over.
  bool refused = false;
  if (SendRemoteCommand(path, minutes, m_instance.handOverTimeoutMs, &refused, m_instance.activationToken, result,
                        m_instance.pastResultIdleMs))
    return true;
  // An instance that did not answer may have ended meanwhile; one that is
  // ending refused, and its lock is free in a moment: this start then runs as
  // the instance. Another start that met it too may get there first, and then
  // takes the request.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(refused ? m_instance.endingWaitMs : 0);
  for (;;) {
    if (lock.Create() == CSingleInstanceLock::kAcquired) return false;
    if (!refused || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryPauseMs));
    if (SendRemoteCommand(path, minutes, kRetryHandOverTimeoutMs, nullptr, m_instance.activationToken, result,
                          m_instance.pastResultIdleMs))
      return true;
  }
}
