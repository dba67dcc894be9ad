// SPDX-License-Identifier: GPL-3.0-or-later
// A GlobalShortcuts portal of the tests' own, for a private session bus: it
// takes the name org.freedesktop.portal.Desktop, answers CreateSession and
// BindShortcuts as the desktop's portal does (a Response on the request
// object, user choice left out), prints what it was asked on standard output
// ("ready", "session PATH", "bound ID DESCRIPTION"), and on a line
// "activate ID" from standard input sends Activated for the bound session.
// As the desktop's portal, it refuses a second session under a session
// token already in use ("refused session PATH") and a second binding of a
// session's shortcuts ("refused bind PATH"): a program binds all of its
// shortcuts in one session, with one call.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Two inputs drive one Qt event loop: D-Bus calls to the object at kPath, and text lines on
// standard input. Each call handled gets two answers, a reply naming a request object and, a
// moment later, a Response signal from that object. The session path made by CreateSession is the
// state both sides share: BindShortcuts is compared with it and the activation signal carries it,
// so CreateSession has to come first.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Flushed at each line because standard output into a pipe is block-buffered, and a reader waiting
// for the line would otherwise not get it.
void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Makes a unique bus name fit for an object path element, which may hold neither ':' nor '.':
// ":1.42" becomes "1_42".
QString SenderPart(const QString& sender) {
  QString s = sender;
  if (s.startsWith(QLatin1Char(':'))) s.remove(0, 1);
  return s.replace(QLatin1Char('.'), QLatin1Char('_'));
}

class CPortal : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kShortcuts) return false;
    const QString sender = SenderPart(message.service());
    if (message.member() == QLatin1String("CreateSession")) {
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
      const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
      const QString session = kPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      if (m_sessions.contains(session)) {
        Say("refused session " + session);
        QDBusConnection(connection).send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                                  QStringLiteral("the session exists")));
        return true;
      }
      m_sessions << session;
      m_session = session;
      Say("session " + m_session);
      Answer(message, connection, request, QVariantMap{{QStringLiteral("session_handle"), m_session}});
      return true;
    }
    if (message.member() == QLatin1String("BindShortcuts")) {
      const QList<QVariant> args = message.arguments();
      const QString session = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
      const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
      const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
      if (m_bound.contains(session)) {
        Say("refused bind " + session);
        Answer(message, connection, request, {}, 2);
        return true;
      }
      m_bound << session;
      const QDBusArgument list = args.value(1).value<QDBusArgument>();
      list.beginArray();
      while (!list.atEnd()) {
        QString id;
        QVariantMap properties;
        list.beginStructure();
        list >> id >> properties;
        list.endStructure();
        Say("bound " + id + " " + properties.value("description").toString() +
            (session == m_session ? "" : " (wrong session)"));
      }
      list.endArray();
      Answer(message, connection, request, {});
      return true;
    }
    return false;
  }

  // The argument types make up the signal's D-Bus signature, hence the explicit object path and
  // 64-bit unsigned value.
  void Activate(const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(m_session)) << id << qulonglong(1) << QVariantMap{};
    QDBusConnection::sessionBus().send(signal);
    Say("activated " + id);
  }

 private:
  // The call's answer is the request object; its Response follows (0:
  // done, 2: refused).
  static void Answer(const QDBusMessage& message, const QDBusConnection& connection, const QString& request,
                     const QVariantMap& results, uint code = 0) {
    QDBusConnection bus = connection;
    bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QTimer::singleShot(20, [bus, request, results, code]() mutable {
      QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
      response << code << results;
      bus.send(response);
    });
  }

  QString m_session;  // the last one made: Activated names it
  QStringList m_sessions;
  QStringList m_bound;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  CPortal portal;
  // The object is registered before the name, so whoever sees the name taken finds the object
  // there.
  if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &portal) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "fake portal: cannot serve on the session bus\n");
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero is end of file and a negative count an error; both end the event loop.
    if (n <= 0) {
      QCoreApplication::quit();  // the test has gone
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read may bring several lines or part of one: "activate a\nact" handles the first and
    // keeps "act" for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const QString line = QString::fromStdString(pending.substr(0, end));
      if (line.startsWith(QLatin1String("activate "))) portal.Activate(line.mid(9));
    }
  });
  Say(QStringLiteral("ready"));
  return app.exec();
}
