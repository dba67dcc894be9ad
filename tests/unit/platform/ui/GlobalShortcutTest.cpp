// SPDX-License-Identifier: GPL-3.0-or-later
// The global shortcut against a GlobalShortcuts portal of the tests' own
// (the e2e suite's fake portal) on a private bus: the portal's Activated
// signal carries the id of the shortcut pressed, and the portal serves every
// program of the session, so only this program's id runs the handler.

#include "platform/ui/GlobalShortcut.h"

#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QVariantMap>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The portal's Activated signals as any client on the connection receives them.
class CActivations : public QObject {
  Q_OBJECT
 public slots:
  void Activated(const QDBusObjectPath&, const QString& id, qulonglong, const QVariantMap&) { ids << id; }

 public:
  QStringList ids;
};

// The portal, started for the test and ended by its process id.
class CPortalProcess {
 public:
  explicit CPortalProcess(const QString& busAddress) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral(TOLLISK_FAKE_PORTAL), {});
  }
  ~CPortalProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000)) m_process.kill();
    m_process.waitForFinished(5000);
  }
  CPortalProcess(const CPortalProcess&) = delete;
  CPortalProcess& operator=(const CPortalProcess&) = delete;

  // Waits, while this process's event loop runs, for a line it prints.
  bool Said(const QString& line) {
    return WaitFor([&] {
      while (m_process.canReadLine()) said << QString::fromUtf8(m_process.readLine()).trimmed();
      return said.contains(line);
    });
  }
  void Tell(const QByteArray& line) {
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(5000);
  }

  QStringList said;

 private:
  QProcess m_process;
};

TEST(GlobalShortcutTest, OnlyAnActivationOfItsOwnShortcutRunsTheHandler) {
  CPrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  CPortalProcess portal(bus.Address());
  ASSERT_TRUE(portal.Said(QStringLiteral("ready"))) << portal.said.join('|').toStdString();
  const QString connectionName = QStringLiteral("shortcut-client");
  {
    QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), connectionName);
    ASSERT_TRUE(connection.isConnected());
    // Listening before the shortcut is bound, on the same connection: the
    // signals reach this and the shortcut in the order they came.
    CActivations seen;
    qRegisterMetaType<QDBusObjectPath>();  // a slot's parameter type must be known before it is linked
    const bool linked = connection.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                   QString::fromLatin1(kShortcuts), QStringLiteral("Activated"), &seen,
                                   SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    ASSERT_TRUE(linked);
    int runs = 0;
    CGlobalShortcut shortcut("save-past", "Save what was just heard", connection);
    shortcut.Watch([&runs] { ++runs; });
    ASSERT_TRUE(portal.Said(QStringLiteral("bound save-past Save what was just heard"))) << portal.said.join('|').toStdString();

    // Shortcuts of other programs on the same portal. Once the second has
    // arrived here, the shortcut has been handed the first.
    portal.Tell("activate record-an-hour");
    portal.Tell("activate open-window");
    ASSERT_TRUE(WaitFor([&] { return seen.ids.size() == 2; })) << portal.said.join('|').toStdString();
    EXPECT_EQ(runs, 0) << "another id ran the handler";

    portal.Tell("activate save-past");
    EXPECT_TRUE(WaitFor([&] { return runs > 0 && seen.ids.size() == 3; })) << portal.said.join('|').toStdString();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen.ids, (QStringList{"record-an-hour", "open-window", "save-past"}));
  }
  QDBusConnection::disconnectFromBus(connectionName);
}

// Two shortcuts: bound in one session with one call (the portal binds a
// session's shortcuts once, and a second session under the program's token
// would be refused), each activation running its own handler.
TEST(GlobalShortcutTest, TwoShortcutsAreBoundInOneSessionAndEachRunsItsOwnHandler) {
  CPrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  CPortalProcess portal(bus.Address());
  ASSERT_TRUE(portal.Said(QStringLiteral("ready"))) << portal.said.join('|').toStdString();
  const QString connectionName = QStringLiteral("shortcuts-client");
  {
    QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), connectionName);
    ASSERT_TRUE(connection.isConnected());
    QStringList runs;
    CGlobalShortcut shortcuts({{"save-past", "Save what was just heard"}, {"mark", "Mark this moment"}}, connection);
    shortcuts.Watch("save-past", [&runs] { runs << QStringLiteral("save-past"); });
    shortcuts.Watch("mark", [&runs] { runs << QStringLiteral("mark"); });
    ASSERT_TRUE(portal.Said(QStringLiteral("bound mark Mark this moment"))) << portal.said.join('|').toStdString();
    EXPECT_TRUE(portal.said.contains(QStringLiteral("bound save-past Save what was just heard")));
    EXPECT_EQ(portal.said.filter(QRegularExpression(QStringLiteral("^session "))).size(), 1)
        << portal.said.join('|').toStdString();
    EXPECT_TRUE(portal.said.filter(QStringLiteral("refused")).isEmpty()) << portal.said.join('|').toStdString();

    portal.Tell("activate mark");
    portal.Tell("activate save-past");
    portal.Tell("activate mark");
    EXPECT_TRUE(WaitFor([&] { return runs.size() == 3; })) << portal.said.join('|').toStdString();
    EXPECT_EQ(runs, (QStringList{"mark", "save-past", "mark"}));

    // A handler let go: its shortcut does nothing, the other still runs.
    shortcuts.Watch("mark", {});
    portal.Tell("activate mark");
    portal.Tell("activate save-past");
    EXPECT_TRUE(WaitFor([&] { return runs.size() == 4; })) << portal.said.join('|').toStdString();
    EXPECT_EQ(runs.back(), QStringLiteral("save-past"));
    EXPECT_EQ(runs.count(QStringLiteral("mark")), 2);
  }
  QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace

#include "GlobalShortcutTest.moc"
