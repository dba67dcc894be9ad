// SPDX-License-Identifier: GPL-3.0-or-later
// A notification server that a test's private bus starts on demand, through a
// .service file naming it: it takes the name on the bus that started it and
// writes to the file given on its command line first "pid N", then a line
// "notice SUMMARY<tab>BODY" for each notice. The test that reads the file
// ends it by that process id; it also ends once its bus has gone.

#include "support/NotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>
#include <unistd.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return 1;
  out.write("pid " + QByteArray::number(static_cast<qint64>(::getpid())) + '\n');
  out.flush();
  // The bus that starts a service tells it where it is.
  QString address = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
  if (address.isEmpty()) address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  CNotificationServer server(address, QStringLiteral("on-demand"));
  server.onNotice = [&out](const CNotificationServer::Notice& n) {
    out.write("notice " + n.summary.toUtf8() + '\t' + n.body.toUtf8() + '\n');
    out.flush();
  };
  if (!server.Start()) return 1;
  // A test that failed before ending it leaves nothing behind: the test's bus goes with it.
  QTimer gone;
  QObject::connect(&gone, &QTimer::timeout, [] {
    if (!QDBusConnection(QStringLiteral("on-demand")).isConnected()) QCoreApplication::quit();
  });
  gone.start(1000);
  return app.exec();
}
