// SPDX-License-Identifier: GPL-3.0-or-later
// The built program sends its notices to the desktop's notification server: a
// server of the tests' own on a private session bus (a dbus-daemon started and
// stopped by PID) sees the one notice of a recording saved by an end signal,
// and with no server on the bus the program still saves and sends nothing.

#include "e2e/app/ProgramE2E.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <csignal>
#include <functional>

namespace {

using namespace e2e;

class NotificationsE2E : public ::testing::TestWithParam<bool> {
 protected:
  bool WaitFor(QProcess& p, const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      err += QString::fromUtf8(p.readAllStandardError());
      if (done()) return true;
      if (p.state() == QProcess::NotRunning) break;
    }
    err += QString::fromUtf8(p.readAllStandardError());
    return done();
  }
  QString err;
};

TEST_P(NotificationsE2E, ARecordingSavedByAnEndSignalIsNoticedOnceWhenAServerIsThere) {
  const bool withServer = GetParam();
  CPrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon (scripts/install-deps --test)";
  CNotificationServer server(bus.Address(), QStringLiteral("notices"));
  if (withServer) {
    ASSERT_TRUE(server.Start());
  }

  CProgramHome home;
  RecordSteadily(&home);
  QProcessEnvironment env = home.Environment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(p.waitForStarted(5000));
  ASSERT_TRUE(WaitFor(p, [&] { return err.contains(QStringLiteral("recording block 8\n")); })) << err.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
  EXPECT_TRUE(WaitFor(p, [&] { return p.state() == QProcess::NotRunning; }));
  EXPECT_EQ(p.exitCode(), 0);
  const QString saved = AutomaticRecording(home);
  ASSERT_FALSE(saved.isEmpty());

  if (withServer) {
    // The notice may still be on its way when the program has gone.
    WaitFor(
        p, [&] { return !server.notices.empty(); }, 3000);
    ASSERT_EQ(server.notices.size(), 1u) << err.toStdString();
    EXPECT_EQ(server.notices[0].summary, QStringLiteral("Recording saved"));
    EXPECT_EQ(server.notices[0].body, QFileInfo(saved).fileName());
    EXPECT_EQ(server.notices[0].appName, QStringLiteral("Tollisk"));
  } else {
    EXPECT_TRUE(err.contains(QStringLiteral("notification: no server"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("notification sent")));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, NotificationsE2E, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& c) {
                           return c.param ? "WithAServer" : "WithoutAServer";
                         });

}  // namespace
