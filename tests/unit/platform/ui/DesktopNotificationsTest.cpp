// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DesktopNotifications.h"

#include "support/NotificationServer.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// A notice reaches the server on the bus with the program's name, icon and
// desktop entry; with no server there, nothing is sent and Notify says so.
TEST(DBusNotifierTest, ANoticeReachesTheServerAndNoneIsSentWithoutOne) {
  CPrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  {
    // This part must run before the server below starts. The inner scope ends the notifier, and
    // with it its copy of the connection, before the connection is closed by name.
    CDBusNotifier notifier(QDBusConnection::connectToBus(bus.Address(), QStringLiteral("notify-none")));
    EXPECT_EQ(notifier.Notify("Recording saved", "a.wav"), 0) << "no server on the bus";
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("notify-none"));

  CNotificationServer server(bus.Address(), QStringLiteral("notify-server"));
  ASSERT_TRUE(server.Start());
  {
    // connectToBus returns the existing connection when a name is already in use, so client and
    // server need different names to be two separate peers on the bus.
    CDBusNotifier notifier(QDBusConnection::connectToBus(bus.Address(), QStringLiteral("notify-client")));
    EXPECT_EQ(notifier.Notify("Recording saved", "Tollisk Monday January 05 14_30.wav"), 1);
    EXPECT_EQ(notifier.Notify("Recording moved to the trash", "b.wav"), 1);
    // The server was made in this thread, so its notices are collected while this thread turns its
    // event loop. The deadline ends the wait after five seconds if a notice gets lost.
    QDeadlineTimer deadline(5000);
    while (server.notices.size() < 2 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("notify-client"));
  // A fatal check, because the lines below index both notices.
  ASSERT_EQ(server.notices.size(), 2u);
  const auto& n = server.notices[0];
  EXPECT_EQ(n.summary, QStringLiteral("Recording saved"));
  EXPECT_EQ(n.body, QStringLiteral("Tollisk Monday January 05 14_30.wav"));
  EXPECT_EQ(n.appName, QStringLiteral("Tollisk"));
  EXPECT_EQ(n.appIcon, QStringLiteral("example.corvane.Tollisk"));
  EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.corvane.Tollisk"));
  EXPECT_EQ(server.notices[1].body, QStringLiteral("b.wav"));
}

}  // namespace
