#pragma once
// What the main window reaches outside itself. Start-up hands in the real
// services; tests hand in fakes. A null service is skipped where the window
// can run without it (no tray, no request channel).

#include "recorder/WriterFactory.h"

#include <string>

class IWaveIn;
class IUserDialogs;
class IClock;
class INotifyArea;
class IPopupMenuHost;

struct CRecorderServices {
  IWaveIn* waveIn = nullptr;
  IUserDialogs* dialogs = nullptr;
  IClock* clock = nullptr;
  INotifyArea* notifyArea = nullptr;
  IPopupMenuHost* menus = nullptr;
  // Makes the writer of a new recording; empty means CreateConfiguredWriter.
  WriterFactory createWriter;
  // Where the window listens for a second start's request; empty: nowhere.
  std::string remoteCommandPath;
};
