// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's global shortcuts: on a private session bus with a portal of
// the tests' own, the program binds "save what was just heard" and "mark this
// moment" in one session when its window opens; the portal's Activated signal
// saves the ring, or marks the running take.

#include "MarksInFile.h"
#include "ProgramE2E.h"

#include <cmath>
#include <csignal>
#include <cstdio>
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

// A session bus of the test's own with the fake portal on it, both ended by
// their process ids.
class GlobalShortcutEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    address = WaitForLine(bus, QStringLiteral("unix:"), 5000, &seen);
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address: " << seen.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    portal.setProcessEnvironment(env);
    portal.start(kPortal, {});
    ASSERT_TRUE(portal.waitForStarted(5000));
    ASSERT_FALSE(WaitForLine(portal, QStringLiteral("ready"), 5000, &seen).isEmpty()) << seen.toStdString();
  }
  void TearDown() override {
    EndByPid(portal);
    EndByPid(bus);
  }
  // Starts the program of `home` on the private bus.
  void StartProgram(QProcess& program, const CProgramHome& home, const QStringList& args) const {
    QProcessEnvironment programEnv = home.Environment();
    programEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    program.setProcessEnvironment(programEnv);
    program.start(kProgram, args);
    ASSERT_TRUE(program.waitForStarted(5000));
  }
  // The portal's lines up to its binding of both shortcuts, which come in one call.
  void WaitForBothBound() {
    const QString first = WaitForLine(portal, QStringLiteral("bound "), 10000, &seen);
    EXPECT_EQ(first.toStdString(), "bound save-past Save what was just heard") << seen.toStdString();
    const QString second = WaitForLine(portal, QStringLiteral("bound "), 10000, &seen);
    EXPECT_EQ(second.toStdString(), "bound mark Mark this moment in the recording") << seen.toStdString();
    EXPECT_EQ(seen.count(QStringLiteral("session ")), 1) << "one session: " << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("refused"))) << seen.toStdString();
  }

  QProcess bus;
  QProcess portal;
  QString address;
  QString seen;
};

TEST_F(GlobalShortcutEndToEnd, TheProgramBindsItsShortcutsAndAnActivationSavesThePast) {
  CProgramHome home;
  home.diagnostics = true;
  QProcess program;
  StartProgram(program, home, {});
  WaitForBothBound();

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

// The second binding marks the running take: the mark is in the saved file
// (its cue point, read back by the test) within a block of where the
// activation was taken. The simulated tone at ten times its pace.
TEST_F(GlobalShortcutEndToEnd, AnActivationOfTheMarkShortcutMarksTheRunningTake) {
  CProgramHome home(std::map<std::string, std::string>{{"AutoShutoff", "1440"}});
  home.diagnostics = true;
  home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_BLOCK_MS")] = QStringLiteral("25");
  QProcess program;
  StartProgram(program, home, {QStringLiteral("/a"), QStringLiteral("1440")});
  WaitForBothBound();
  QString err;
  ASSERT_TRUE(ReadUntil(program, &err, [](const QString& e) { return e.contains(QStringLiteral("shortcut: bound")); }, 10000))
      << err.toStdString();
  ASSERT_TRUE(WaitForBlock(program, &err, LastBlockLogged(err) + 20, 30000)) << err.toStdString();
  const std::uint32_t sentAfter = LastBlockLogged(err);
  portal.write("activate mark\n");
  portal.waitForBytesWritten(1000);
  ASSERT_TRUE(ReadUntil(program, &err, [](const QString& e) { return e.contains(QStringLiteral(" mark 1 at frame ")); }, 15000))
      << err.right(3000).toStdString();
  ASSERT_TRUE(EndBySignal(program, &err)) << err.right(3000).toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();

  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString() << err.toStdString();
  const std::vector<CReadMark> read = ReadWavMarks(home.Recording(files[0]), 44100);
  const std::vector<CAskedMark> asked = AskedMarks(err);
  ASSERT_EQ(asked.size(), 1u) << err.toStdString();
  ASSERT_EQ(read.size(), 1u) << files[0].toStdString();
  const double offBlocks = (read[0].seconds - asked[0].blocks * 0.25) / 0.25;
  std::printf("[figure] mark shortcut: sent after block %u, taken at block %u, read at %.3f s \"%s\": off by %.2f blocks\n",
              sentAfter, asked[0].blocks, read[0].seconds, read[0].label.toUtf8().constData(), offBlocks);
  EXPECT_EQ(read[0].label, QStringLiteral("Mark 1"));
  EXPECT_GE(asked[0].blocks, sentAfter);
  EXPECT_LE(std::fabs(offBlocks), 1.0);
}

}  // namespace
