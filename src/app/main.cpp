// Tollisk: a sound recorder with a time-shift buffer.

#include "app/CRecorderApp.h"
#include "app/CaptureDevice.h"
#include "platform/capture/CaptureSources.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/ApplicationName.h"
#include "platform/system/Clock.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/EndSignals.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/GlobalShortcut.h"
#include "platform/ui/NotifyAreaQt.h"
#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScriptedUserDialogs.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/UserDialogs.h"
#include "res/ApplicationId.h"
#include "res/Resource.h"

#include <QApplication>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  Diagnostic("main");
  // The caption of message boxes that name none: the name the program was started by.
  SetApplicationName(ApplicationNameFromPath(argc > 0 ? argv[0] : "tollisk"));
  QApplication app(argc, argv);  // takes out the arguments meant for Qt itself
  QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
  if (HICON icon = LoadIcon(IDR_MAINFRAME)) QApplication::setWindowIcon(*icon);

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  CQtUserDialogs qtDialogs;
  CScriptedUserDialogs scriptedDialogs;
  IUserDialogs* dialogs = ScriptedDialogsRequested() ? static_cast<IUserDialogs*>(&scriptedDialogs) : &qtDialogs;
  CSystemClock clock;
  std::unique_ptr<IWaveIn> waveIn = CreateCaptureDevice();
  CQtNotifyArea notifyArea;
  notifyArea.WatchTrayHost();
  CQtPopupMenuHost menus;
  notifyArea.SetMenuHost(&menus);
  CQtDesktopServices desktop;

  // A signal or the session manager asking the program to end reaches the
  // main window while it is up; one that comes before the window is kept for it.
  struct EndRoute {
    std::function<void()> handler;
    bool pending = false;
    void Request() {
      if (handler)
        handler();
      else
        pending = true;
    }
  } endRoute;
  CEndSignals endSignals;
  endSignals.Watch([&endRoute] { endRoute.Request(); });
  WatchSessionEnd([&endRoute] { endRoute.Request(); });

  CRecorderAppServices services;
  services.recorder.watchEndRequests = [&endRoute](std::function<void()> onEnd) {
    endRoute.handler = std::move(onEnd);
    if (endRoute.handler && endRoute.pending) {
      endRoute.pending = false;
      endRoute.handler();
    }
  };
  // Registered when the window opens, so a second start never asks the desktop.
  CGlobalShortcut savePastShortcut("save-past", "Save what was just heard");
  services.recorder.watchSavePastShortcut = [&savePastShortcut](std::function<void()> onPress) {
    savePastShortcut.Watch(std::move(onPress));
  };
  services.recorder.waveIn = waveIn.get();
  // The real device offers the server's sources to choose from.
  services.recorder.sources = dynamic_cast<ICaptureSources*>(waveIn.get());
  services.recorder.dialogs = dialogs;
  services.recorder.clock = &clock;
  services.recorder.notifyArea = &notifyArea;
  services.recorder.menus = &menus;
  services.recorder.desktop = &desktop;
  services.dialogs = dialogs;
  services.runtimeFolder = GetUserRuntimeFolder();

  CRecorderApp theApp(services);
  return theApp.InitInstance(arguments);
}
