// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object of the windowed program: the instance is the main
// window, run until it closes.

#include "app/CInstanceApp.h"
#include "recorder/RecorderServices.h"

#include <cstdint>
#include <memory>
#include <string>

class CRecorderDlg;

struct CRecorderAppServices : CInstanceServices {
  // Handed on to the main window, with the request socket's path filled in.
  CRecorderServices recorder;
};

class CRecorderApp : public CInstanceApp {
 public:
  explicit CRecorderApp(CRecorderAppServices services);
  ~CRecorderApp() override;

 protected:
  // Constructs the main window, passes it the minutes (and the start in the
  // tray, m_bStartInTray) and runs it until it
  // closes; the window object lives on until DestroyMainWindow, which runs
  // after the lock is released. (Tests replace both.)
  virtual void RunMainWindow(std::uint32_t minutes);
  virtual void DestroyMainWindow();

  CRecorderAppServices m_services;
  std::unique_ptr<CRecorderDlg> m_pMainWnd;

 private:
  int RunInstance(std::uint32_t minutes) override;
  void AfterRelease() override { DestroyMainWindow(); }
};

// The executable's file name without its extension, from the path it was started by.
std::string ApplicationNameFromPath(const std::string& path);
