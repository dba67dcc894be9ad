// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CRecorderApp.h"

#include "app/CAutoRecordCommandLine.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/CRecorderDlg.h"

#include <chrono>
#include <memory>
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
const char* const kPastLostText =
    "the running instance ended or stopped answering before the save was done; it may not have been saved";
const char* const kResourceConflictText =
    QT_TRANSLATE_NOOP("Message", "Could not intialize Tollisk due to system resource conflicts!");

std::string ApplicationNameFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

CRecorderApp::CRecorderApp(CRecorderAppServices services) : m_services(std::move(services)) {}

CRecorderApp::~CRecorderApp() = default;

int CRecorderApp::InitInstance(const std::vector<std::string>& arguments) {
  CSingleInstanceLock lock(m_services.runtimeFolder);
  const CSingleInstanceLock::Result locked = lock.Create();

  CAutoRecordCommandLine info(m_services.dialogs);
  ParseCommandLine(info, arguments);
  if (!info.m_bParseOK) return 0;
  // Asked to end during start-up: nothing is recording yet, so the program ends
  // here as its window would, without handing over or opening anything.
  if (m_services.endRequested && m_services.endRequested()) return 0;

  if (locked == CSingleInstanceLock::kFailed) {
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(nullptr, kResourceConflictText, std::string(), MB_OK | MB_ICONERROR);
    return 1;
  }
  if (locked == CSingleInstanceLock::kHeldElsewhere) {
    const std::uint32_t request =
        !info.m_bSavePast             ? static_cast<std::uint32_t>(info.m_nMinutes)
        : info.m_nSaveSeconds > 0     ? kRemoteSavePastSeconds + info.m_nSaveSeconds
        : info.m_nStretchSeconds > 0 ? RemoteStretchRequest(info.m_nStretchFrom, info.m_nStretchSeconds)
                                      : kRemoteSavePast;
    RemoteResult result = RemoteResult::kNotTold;
    if (HandOver(lock, request, &result)) return ReportHandedOver(result);
    if (!lock.IsHeld()) {
      ReportOnTerminal(kHandOverFailedText);
      return 1;
    }
    // The running instance has ended: this start takes its place.
  }

  // /s with nobody running: there is no past to save, but the ring begins
  // to fill for the next press.
  if (info.m_bSavePast) ReportOnTerminal(kNothingBufferedText);
  RunMainWindow(static_cast<std::uint32_t>(info.m_nMinutes));
  // A window that could not capture (or had no memory for its ring) has said
  // so in its box; the program failed.
  const int status = m_pMainWnd && m_pMainWnd->EndedAtStart() ? 1 : 0;
  lock.Release();
  DestroyMainWindow();
  return status;
}

int CRecorderApp::ReportHandedOver(RemoteResult result) {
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

bool CRecorderApp::HandOver(CSingleInstanceLock& lock, std::uint32_t minutes, RemoteResult* result) {
  const std::string path = RemoteCommandPath(m_services.runtimeFolder);
  // Success only once the running window has answered; a request it never
  // took is not reported as handed over.
  bool refused = false;
  if (SendRemoteCommand(path, minutes, m_services.handOverTimeoutMs, &refused, m_services.activationToken, result,
                        m_services.pastResultIdleMs))
    return true;
  // An instance that did not answer may have ended meanwhile; one that is
  // ending refused, and its lock is free in a moment: this start then runs as
  // the instance. Another start that met it too may get there first, and then
  // takes the request.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(refused ? m_services.endingWaitMs : 0);
  for (;;) {
    if (lock.Create() == CSingleInstanceLock::kAcquired) return false;
    if (!refused || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryPauseMs));
    if (SendRemoteCommand(path, minutes, kRetryHandOverTimeoutMs, nullptr, m_services.activationToken, result,
                          m_services.pastResultIdleMs))
      return true;
  }
}

void CRecorderApp::RunMainWindow(std::uint32_t minutes) {
  CRecorderServices services = m_services.recorder;
  // The window listens there for a later start's request once it is up.
  services.remoteCommandPath = RemoteCommandPath(m_services.runtimeFolder);
  m_pMainWnd = std::make_unique<CRecorderDlg>(services);
  m_pMainWnd->SetAutoRecordMinutes(minutes);
  m_pMainWnd->DoModal();  // its result is not used
}

void CRecorderApp::DestroyMainWindow() { m_pMainWnd.reset(); }
