// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with the real main window: it runs modally with the minutes from the
// command line, and start-up ends once the window has closed.

#include "app/CRecorderApp.h"

#include "platform/capture/SimulatedWaveIn.h"
#include "platform/ipc/SingleInstance.h"
#include "recorder/CRecorderDlg.h"
#include "support/FakeNotifyArea.h"
#include "support/FakePopupMenuHost.h"
#include "support/FakeUserDialogs.h"
#include "support/FixedClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class CWatchedApp : public CRecorderApp {
 public:
  using CRecorderApp::CRecorderApp;
  std::uint32_t autoRecordMinutes = 0;
  bool windowExistedAfterRun = false;

 protected:
  void DestroyMainWindow() override {
    windowExistedAfterRun = m_pMainWnd != nullptr;
    if (m_pMainWnd) autoRecordMinutes = m_pMainWnd->m_nAutoRecordMinutes;
    CRecorderApp::DestroyMainWindow();
  }
};

TEST(RecorderAppWindowTest, RunsTheMainWindowModallyUntilItCloses) {
  CTempDir runtime;
  CSimulatedWaveIn waveIn;
  CFakeUserDialogs dialogs;
  CFixedClock clock(1700000000);
  CFakeNotifyArea area;
  CFakePopupMenuHost menus;
  CRecorderAppServices services;
  services.recorder.waveIn = &waveIn;
  services.recorder.dialogs = &dialogs;
  services.recorder.clock = &clock;
  services.recorder.notifyArea = &area;
  services.recorder.menus = &menus;
  services.dialogs = &dialogs;
  services.runtimeFolder = runtime.Path();

  // Close the window as soon as it runs (shown or hidden in the tray).
  bool closedOne = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dlg = qobject_cast<CRecorderDlg*>(w)) {
        static_cast<QDialog*>(dlg)->reject();  // the dialog's standard cancel path
        closedOne = true;
      }
    }
  });
  closer.start(20);

  CWatchedApp app(services);
  EXPECT_EQ(app.InitInstance({"/a", "5"}), 0);
  EXPECT_TRUE(closedOne);
  EXPECT_TRUE(app.windowExistedAfterRun);
  EXPECT_EQ(app.autoRecordMinutes, 5u);
  CSingleInstanceLock after(runtime.Path());
  EXPECT_EQ(after.Create(), CSingleInstanceLock::kAcquired);
}

}  // namespace
