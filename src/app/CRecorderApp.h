#pragma once
// The application object: claims the per-user lock, reads the command line and
// either hands the request to the running instance or runs the main window
// until it closes.

#include "recorder/RecorderServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CRecorderDlg;
class IUserDialogs;

struct CRecorderAppServices {
  // Handed on to the main window, with the request socket's path filled in.
  CRecorderServices recorder;
  IUserDialogs* dialogs = nullptr;
  std::string runtimeFolder;     // where the lock and the request socket live; empty: none
  int handOverTimeoutMs = 3000;  // how long a second start waits for the first to take its request
};

class CRecorderApp {
 public:
  explicit CRecorderApp(CRecorderAppServices services);
  virtual ~CRecorderApp();

  // arguments: those after the program's name. The program's exit status: 0,
  // or 1 when a second start's request was not taken by the running instance.
  int InitInstance(const std::vector<std::string>& arguments);

 protected:
  // Constructs the main window, passes it the minutes and runs it until it
  // closes; the window object lives on until DestroyMainWindow, which runs
  // after the lock is released. (Tests replace both.)
  virtual void RunMainWindow(std::uint32_t minutes);
  virtual void DestroyMainWindow();

  CRecorderAppServices m_services;
  std::unique_ptr<CRecorderDlg> m_pMainWnd;
};

// The executable's file name without its extension, from the path it was started by.
std::string ApplicationNameFromPath(const std::string& path);

extern const char* const kResourceConflictText;
extern const char* const kHandOverFailedText;
extern const char* const kNothingBufferedText;
