// Tollisk: a sound recorder with a time-shift buffer.

#include "app/CRecorderApp.h"
#include "app/CaptureDevice.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/NotifyAreaQt.h"
#include "platform/QtUserDialogs.h"
#include "platform/Resources.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/SingleInstance.h"
#include "platform/UserDialogs.h"

#include <QApplication>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  Diagnostic("main");
  // The caption of message boxes that name none: the name the program was started by.
  SetApplicationName(ApplicationNameFromPath(argc > 0 ? argv[0] : "tollisk"));
  QApplication app(argc, argv);  // takes out the arguments meant for Qt itself
  QApplication::setDesktopFileName(QStringLiteral("tollisk"));
  if (HICON icon = LoadIcon(128)) QApplication::setWindowIcon(*icon);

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

  CRecorderAppServices services;
  services.recorder.waveIn = waveIn.get();
  services.recorder.dialogs = dialogs;
  services.recorder.clock = &clock;
  services.recorder.notifyArea = &notifyArea;
  services.recorder.menus = &menus;
  services.dialogs = dialogs;
  services.runtimeFolder = GetUserRuntimeFolder();

  CRecorderApp theApp(services);
  return theApp.InitInstance(arguments);
}
