// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CRecorderApp.h"

#include "recorder/CRecorderDlg.h"

#include <memory>

std::string ApplicationNameFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

CRecorderApp::CRecorderApp(CRecorderAppServices services)
    : CInstanceApp(services), m_services(std::move(services)) {}

CRecorderApp::~CRecorderApp() = default;

int CRecorderApp::RunInstance(std::uint32_t minutes) {
  RunMainWindow(minutes);
  // A window that could not capture (or had no memory for its ring) has said
  // so in its box; the program failed.
  return m_pMainWnd && m_pMainWnd->EndedAtStart() ? 1 : 0;
}

void CRecorderApp::RunMainWindow(std::uint32_t minutes) {
  CRecorderServices services = m_services.recorder;
  // The window listens there for a later start's request once it is up.
  services.remoteCommandPath = RemoteCommandPath(m_services.runtimeFolder);
  m_pMainWnd = std::make_unique<CRecorderDlg>(services);
  m_pMainWnd->SetAutoRecordMinutes(minutes);
  m_pMainWnd->SetStartInTray(m_bStartInTray);
  m_pMainWnd->SetOpenPastAtStart(m_bOpenPastAtStart);
  m_pMainWnd->DoModal();  // its result is not used
}

void CRecorderApp::DestroyMainWindow() { m_pMainWnd.reset(); }
