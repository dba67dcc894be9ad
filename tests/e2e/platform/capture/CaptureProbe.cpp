// SPDX-License-Identifier: GPL-3.0-or-later
// tollisk_capture_probe SECONDS
// Runs the main window's capture ring, with its level meter, on the real
// capture device for SECONDS and then prints what arrived. bench/capture-cpu
// measures its CPU time against the sound server's own recorder.

#include "platform/capture/CWaveInDevice.h"
#include "platform/messages/Messages.h"
#include "recorder/CRecorderDlg.h"
#include "ring/RingMath.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

class CBlockCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == CMessageEvent::EventType() && static_cast<CMessageEvent*>(e)->message == MM_WIM_DATA) ++blocks;
    return false;
  }
  long blocks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  CWaveInDevice device;
  CRecorderServices services;
  services.waveIn = &device;
  CRecorderDlg dialog(services);
  dialog.SetBufferSeconds(30);
  dialog.Engine().InstallRing(AllocateRing(30), false);
  if (dialog.Engine().Ring() == nullptr) return 1;
  CBlockCounter counter;
  dialog.installEventFilter(&counter);
  dialog.show();
  if (!dialog.StartCapture()) {
    std::fprintf(stderr, "capture did not start\n");
    return 1;
  }
  // exit, not quit: quit asks the windows to close, and the main window
  // refuses a close it did not ask for, so the loop would run on.
  QTimer::singleShot(seconds * 1000, &app, [] { QCoreApplication::exit(0); });
  app.exec();
  const int stopped = dialog.StopCapture();
  std::printf("backend %s, %ld blocks in %d s, %llu bytes dropped, %u overruns, stop %s\n",
              device.BackendName().c_str(), counter.blocks, seconds,
              static_cast<unsigned long long>(device.DroppedBytes()), device.OverrunCount(), stopped ? "ok" : "failed");
  return stopped ? 0 : 1;
}
