#include "app/CRecorderApp.h"

#include "app/CAutoRecordCommandLine.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/CRecorderDlg.h"

#include <memory>

const char* const kHandOverFailedText = "the running instance did not answer; the request was not handed over";
const char* const kNothingBufferedText =
    "no Tollisk was running, so nothing was buffered yet; it runs now and keeps what it hears for the next /s";
const char* const kResourceConflictText = "Could not intialize Tollisk due to system resource conflicts!";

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

  if (locked == CSingleInstanceLock::kFailed) {
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(nullptr, kResourceConflictText, std::string(), MB_OK | MB_ICONERROR);
    return 0;
  }
  if (locked == CSingleInstanceLock::kHeldElsewhere) {
    // Success only once the running window has answered; a request it never
    // took is not reported as handed over.
    const std::uint32_t request = info.m_bSavePast ? kRemoteSavePast : static_cast<std::uint32_t>(info.m_nMinutes);
    if (SendRemoteCommand(RemoteCommandPath(m_services.runtimeFolder), request, m_services.handOverTimeoutMs)) return 0;
    ReportOnTerminal(kHandOverFailedText);
    return 1;
  }

  // /s with nobody running: there is no past to save, but the ring begins
  // to fill for the next press.
  if (info.m_bSavePast) ReportOnTerminal(kNothingBufferedText);
  RunMainWindow(static_cast<std::uint32_t>(info.m_nMinutes));
  lock.Release();
  DestroyMainWindow();
  return 0;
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
