// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/HeadlessRun.h"

#include "app/CInstanceApp.h"
#include "headless/CHeadlessRecorder.h"
#include "headless/TerminalUserDialogs.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSources.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/system/Clock.h"
#include "platform/system/EndSignals.h"
#include "platform/ui/Translation.h"

#include <QCoreApplication>
#include <functional>
#include <memory>

namespace {

// Builds what a start without a window needs and hands it to the instance logic of the base class.
// Both entry functions make the Qt application first, then fill the services and call
// InitInstance, whose result is the exit status. The recorder itself exists only inside
// RunInstance. The services hold plain pointers to locals of RunHeadless, so those locals must
// outlive the InitInstance call.
class CHeadlessApp : public CInstanceApp {
 public:
  CHeadlessApp(CInstanceServices instance, CHeadlessServices recorder)
      : CInstanceApp(std::move(instance)), m_recorder(std::move(recorder)) {}

 private:
  int RunInstance(std::uint32_t minutes) override {
    // A copy, so the request path is filled in for this run while the member stays as it was
    // given.
    CHeadlessServices services = m_recorder;
    services.remoteCommandPath = RemoteCommandPath(m_instance.runtimeFolder);
    CHeadlessRecorder recorder(services);
    return recorder.Run(minutes);
  }

  CHeadlessServices m_recorder;
};

// The application object, in the user's language. Qt gets only the
// program's name, as in the windowed start; it keeps the count by reference.
std::unique_ptr<QCoreApplication> MakeApplication(int argc, char** argv) {
  // Static because the application returned from here goes on using the count and the array after
  // this function has ended.
  static int qtArgc = 0;
  static char* qtArgv[] = {nullptr, nullptr};
  qtArgc = argc > 0 ? 1 : 0;
  qtArgv[0] = argc > 0 ? argv[0] : nullptr;
  auto app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
  (void)InstallTranslations(DefaultTranslationsFolder());
  return app;
}

}  // namespace

int HandOverWithoutDisplay(int argc, char** argv, const std::vector<std::string>& arguments,
                           const std::string& noDisplayText) {
  // Made before Tr is called below, since making it also installs the translations.
  const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
  CTerminalUserDialogs dialogs;
  CInstanceServices instance;
  instance.dialogs = &dialogs;
  instance.runtimeFolder = GetUserRuntimeFolder();
  instance.cannotRunText = Tr("Message", noDisplayText.c_str());
  CHeadlessApp theApp(instance, {});
  return theApp.InitInstance(arguments);
}

int RunHeadless(int argc, char** argv, const std::vector<std::string>& arguments, CEndSignals& endSignals) {
  const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);

  CTerminalUserDialogs dialogs;
  CSystemClock clock;
  std::unique_ptr<IWaveIn> waveIn = CreateCaptureDevice();

  // A signal reaches the recorder while it runs; one that comes before is
  // kept, and the start ends without running.
  CEndRoute endRoute;
  (void)endSignals.Watch([&endRoute] { endRoute.Request(); });

  CHeadlessServices recorder;
  recorder.waveIn = waveIn.get();
  // Null when the device does not implement the interface; Run then leaves InputDevice unapplied.
  recorder.sources = dynamic_cast<ICaptureSources*>(waveIn.get());
  recorder.clock = &clock;
  recorder.dialogs = &dialogs;
  recorder.watchEndRequests = [&endRoute](std::function<void()> onEnd) { endRoute.Watch(std::move(onEnd)); };
  CInstanceServices instance;
  instance.dialogs = &dialogs;
  instance.runtimeFolder = GetUserRuntimeFolder();
  // Asks both places, so a signal counts whether endSignals has seen it or endRoute still holds
  // it.
  instance.endRequested = [&endSignals, &endRoute] { return endSignals.Seen() || endRoute.Pending(); };

  CHeadlessApp theApp(instance, recorder);
  const int status = theApp.InitInstance(arguments);
  // The watcher refers to the local endRoute, while endSignals belongs to the caller and lives on,
  // so watching stops before this function returns.
  endSignals.Stop();
  return status;
}
