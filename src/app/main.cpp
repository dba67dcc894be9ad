// SPDX-License-Identifier: GPL-3.0-or-later
// Tollisk: a sound recorder with a time-shift buffer.

#include "app/CAutoRecordCommandLine.h"
#include "app/CRecorderApp.h"
#include "headless/HeadlessRun.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSources.h"
#include "platform/ipc/ActivationToken.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/ApplicationName.h"
#include "platform/system/Clock.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/EndSignals.h"
#include "platform/ui/DesktopNotifications.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Display.h"
#include "platform/ui/GlobalShortcut.h"
#include "platform/ui/NotifyAreaQt.h"
#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScriptedUserDialogs.h"
#include "platform/ui/SessionEnd.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "res/ApplicationId.h"
#include "res/Resource.h"

#include <QApplication>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The global shortcuts the desktop's portal is asked for: the ids it knows
// them by, and what it shows the user for each.
const char kSavePastShortcut[] = "save-past";
const char kSavePastShortcutText[] = QT_TRANSLATE_NOOP("Main", "Save what was just heard");
const char kMarkShortcut[] = "mark";
const char kMarkShortcutText[] = QT_TRANSLATE_NOOP("Main", "Mark this moment in the recording");

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: from here on a signal to end is kept for the program
  // to act on, during start-up too, instead of killing it mid-way.
  CEndSignals endSignals;
  (void)endSignals.Install();  // without it the signals keep their default actions
  Diagnostic("main");
  // The caption of message boxes that name none: the name the program was started by.
  SetApplicationName(ApplicationNameFromPath(argc > 0 ? argv[0] : "tollisk"));
  std::vector<std::string> arguments;
  // --headless, anywhere on the line: no display, no window, no QApplication.
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless")
      headless = true;
    else
      arguments.emplace_back(argv[i]);
  }
  {
    const TerminalRequest request = TerminalRequestIn(arguments);
    if (request == TerminalRequest::kHelp)
      PrintOnTerminal(TrBeforeStart(DefaultTranslationsFolder(), "Message", kUsageText).c_str());
    if (request == TerminalRequest::kVersion) PrintOnTerminal(VersionLine().c_str());
    if (request == TerminalRequest::kNone && headless) return RunHeadless(argc, argv, arguments, endSignals);
    // Qt would abort without a display; the user is told in one line instead.
    if (!DisplayAvailable()) {
      if (request != TerminalRequest::kNone) return 0;
      // A running instance (one without a window, say) still takes the request.
      return HandOverWithoutDisplay(argc, argv, arguments, kNoDisplayText);
    }
  }
  // The command line is the program's alone: Qt would take out and act on its
  // own switches (-reverse, -style x, -session x ...), so the parser never saw
  // them. Qt gets only the program's name (its settings come from the
  // environment), and any such switch shows the usage as every wrong one does.
  const int preparedDisplay = PrepareDisplay();
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication app(qtArgc, qtArgv);
  DisplayOpened(preparedDisplay);
  QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationDisplayName));
  // The user's language where a translation ships; English otherwise.
  (void)InstallTranslations(DefaultTranslationsFolder());
  if (HICON icon = LoadIcon(IDR_MAINFRAME)) QApplication::setWindowIcon(*icon);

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
  CDBusNotifier notifier;

  // A signal or the session manager asking the program to end reaches the
  // main window while it is up.
  CEndRoute endRoute(dialogs);
  (void)endSignals.Watch([&endRoute] { endRoute.Request(); });
  WatchSessionEnd([&endRoute] { endRoute.Request(); });

  CRecorderAppServices services;
  services.recorder.watchEndRequests = [&endRoute](std::function<void()> onEnd) { endRoute.Watch(std::move(onEnd)); };
  // Registered when the window opens, so a second start never asks the desktop.
  CGlobalShortcut shortcuts({{kSavePastShortcut, Tr("Main", kSavePastShortcutText)},
                             {kMarkShortcut, Tr("Main", kMarkShortcutText)}});
  services.recorder.watchSavePastShortcut = [&shortcuts](std::function<void()> onPress) {
    shortcuts.Watch(kSavePastShortcut, std::move(onPress));
  };
  services.recorder.watchMarkShortcut = [&shortcuts](std::function<void()> onPress) {
    shortcuts.Watch(kMarkShortcut, std::move(onPress));
  };
  services.recorder.waveIn = waveIn.get();
  // The real device offers the server's sources to choose from.
  services.recorder.sources = dynamic_cast<ICaptureSources*>(waveIn.get());
  services.recorder.dialogs = dialogs;
  services.recorder.clock = &clock;
  services.recorder.notifyArea = &notifyArea;
  services.recorder.menus = &menus;
  services.recorder.desktop = &desktop;
  services.recorder.notifier = &notifier;
  services.recorder.offerSessionBus = true;
  services.dialogs = dialogs;
  services.endRequested = [&endSignals, &endRoute] { return endSignals.Seen() || endRoute.Pending(); };
  services.runtimeFolder = GetUserRuntimeFolder();
  services.activationToken = LauncherActivationToken();

  CRecorderApp theApp(services);
  const int status = theApp.InitInstance(arguments);
  // Its notifier goes before the application object does.
  endSignals.Stop();
  return status;
}
