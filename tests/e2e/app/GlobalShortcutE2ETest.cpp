// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's global shortcut: on a private session bus with a portal of
// the tests' own, the program binds "save what was just heard" when its window
// opens, and the portal's Activated signal saves the ring.

#include "ProgramE2E.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

using namespace e2e;

const QString kPortal = QStringLiteral(TOLLISK_FAKE_PORTAL);

// Reads lines from p until one starts with `prefix`; the line, or empty.
QString WaitForLine(QProcess& p, const QString& prefix, int timeoutMs, QString* seen) {
  QDeadlineTimer done(timeoutMs);
  while (!done.hasExpired()) {
    while (p.canReadLine()) {
      QString line = QString::fromUtf8(p.readLine()).trimmed();
      *seen += line + '\n';
      if (line.startsWith(prefix)) return line;
    }
    if (p.state() != QProcess::Running) return {};
    p.waitForReadyRead(static_cast<int>(std::max<qint64>(1, done.remainingTime())));
  }
  return {};
}

// Ends a process of the test's by its id.
void EndByPid(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  const qint64 pid = p.processId();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

TEST(GlobalShortcutEndToEnd, TheProgramBindsItsShortcutAndAnActivationSavesThePast) {
  // A session bus of the test's own.
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  ASSERT_TRUE(bus.waitForStarted(5000));
  struct EndBus {
    QProcess& p;
    ~EndBus() { EndByPid(p); }
  } endBus{bus};
  QString seen;
  const QString address = WaitForLine(bus, QStringLiteral("unix:"), 5000, &seen);
  ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address: " << seen.toStdString();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  QProcess portal;
  portal.setProcessEnvironment(env);
  portal.start(kPortal, {});
  ASSERT_TRUE(portal.waitForStarted(5000));
  struct EndPortal {
    QProcess& p;
    ~EndPortal() { EndByPid(p); }
  } endPortal{portal};
  ASSERT_FALSE(WaitForLine(portal, QStringLiteral("ready"), 5000, &seen).isEmpty()) << seen.toStdString();

  CProgramHome home;
  home.diagnostics = true;
  QProcess program;
  QProcessEnvironment programEnv = home.Environment();
  programEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  program.setProcessEnvironment(programEnv);
  program.start(kProgram, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  const QString bound = WaitForLine(portal, QStringLiteral("bound "), 10000, &seen);
  EXPECT_EQ(bound, QStringLiteral("bound save-past Save what was just heard")) << seen.toStdString();

  QThread::msleep(3000);  // the ring fills
  portal.write("activate save-past\n");
  portal.waitForBytesWritten(1000);
  QDeadlineTimer done(20000);
  QStringList saved;
  while (saved.isEmpty() && !done.hasExpired() && program.state() == QProcess::Running) {
    saved = home.Recordings().filter(QRegularExpression(QStringLiteral("^Tollisk .*\\.wav$")));
    QThread::msleep(50);
  }
  // A burst of presses: each one a file of its own, none lost, no crash (a
  // press that came while the one before synced its file used to re-enter it).
  ASSERT_EQ(saved.size(), 1);
  portal.write("activate save-past\nactivate save-past\nactivate save-past\n");
  portal.waitForBytesWritten(1000);
  QStringList all;
  while (all.size() < 4 && !done.hasExpired() && program.state() == QProcess::Running) {
    all = home.Recordings().filter(QRegularExpression(QStringLiteral("^Tollisk .*\\.wav$")));
    QThread::msleep(50);
  }
  EXPECT_EQ(all.size(), 4) << all.join(", ").toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  Stop(program);
  const QString err = QString::fromUtf8(program.readAllStandardError());
  ASSERT_EQ(saved.size(), 1) << err.toStdString() << seen.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("shortcut: bound"))) << err.toStdString();
  const QString path = home.Path("rec/" + saved[0]);
  EXPECT_GE(QFileInfo(path).size(), 44 + 4 * kBlock) << "a second or more of the past";
  EXPECT_NEAR(RoughFrequency(path, 0.5, 1.5), 440, 10);
}

}  // namespace
