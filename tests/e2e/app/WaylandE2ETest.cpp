// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on a Wayland compositor: weston's headless backend, started
// and stopped by PID with its socket in the test's own runtime folder. The
// window maps with the application id (the client's protocol log shows
// set_app_id, then a buffer committed to the configured surface), and `/a 1`
// records there until an end signal saves the recording.

#include "e2e/app/ProgramE2E.h"

#include <QStandardPaths>
#include <csignal>

namespace {

using namespace e2e;

TEST(WaylandE2E, TheWindowMapsWithTheApplicationIdAndAutoRecordRecords) {
  const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
  ASSERT_FALSE(weston.isEmpty()) << "weston is not installed (scripts/install-deps --test)";
  CProgramHome home;
  RecordSteadily(&home);
  const QString runtime = home.Path("run");
  const QString socket = QStringLiteral("wayland-tollisk-test");

  QProcess compositor;
  QProcessEnvironment compositorEnv = QProcessEnvironment::systemEnvironment();
  compositorEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  compositorEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
  compositorEnv.remove(QStringLiteral("DISPLAY"));
  compositor.setProcessEnvironment(compositorEnv);
  compositor.setProcessChannelMode(QProcess::MergedChannels);
  compositor.start(
      weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
               QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
  ASSERT_TRUE(compositor.waitForStarted(5000));
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();  // the compositor this test started, by its process
      p.waitForFinished(5000);
    }
  } stopCompositor{compositor};
  QDeadlineTimer up(10000);
  while (!QFile::exists(runtime + '/' + socket) && !up.hasExpired()) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(runtime + '/' + socket)) << compositor.readAll().toStdString();

  QProcessEnvironment env = home.Environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
  env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
  env.remove(QStringLiteral("DISPLAY"));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QString err;
  auto waitFor = [&](const QString& text, int ms) {
    QDeadlineTimer deadline(ms);
    while (!err.contains(text) && !deadline.hasExpired() && p.state() == QProcess::Running) {
      p.waitForReadyRead(100);
      err += QString::fromUtf8(p.readAllStandardError());
    }
    return err.contains(text);
  };
  ASSERT_TRUE(waitFor(QStringLiteral("recording block 8\n"), 15000)) << err.right(4000).toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral(".set_app_id(\"example.corvane.Tollisk\")"))) << "no app id";
  EXPECT_TRUE(err.contains(QStringLiteral(" window shown\n")));
  // Mapped: the configured surface got a buffer.
  const qsizetype configured = err.indexOf(QStringLiteral(".ack_configure("));
  ASSERT_GE(configured, 0) << "the toplevel was never configured";
  const qsizetype attached = err.indexOf(QStringLiteral(".attach(wl_buffer@"), configured);
  ASSERT_GE(attached, 0) << "no buffer after the configure";
  EXPECT_GE(err.indexOf(QStringLiteral(".commit()"), attached), 0);

  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
  EXPECT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(AutomaticRecording(home).isEmpty());
}

}  // namespace
