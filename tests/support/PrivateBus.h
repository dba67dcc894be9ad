// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private D-Bus session bus for one test or suite: a dbus-daemon of its own,
// started with its socket in a temporary folder and stopped by its PID.
// Given a folder of .service files, the bus starts the services named there
// on demand, and no others: the desktop's own service folders are left out.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

class CPrivateBus {
 public:
  // Starts the daemon; Address() is empty when that failed (no dbus-daemon).
  explicit CPrivateBus(const QString& serviceFolder = {}) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) return;
    QString config = QStringLiteral("--session");
    if (!serviceFolder.isEmpty()) {
      config = QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf"));
      QFile file(m_dir.filePath(QStringLiteral("bus.conf")));
      if (!file.open(QIODevice::WriteOnly)) return;
      // A session bus as the system's configuration makes it, with this one folder of services.
      file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n  <auth>EXTERNAL</auth>\n"
                 "  <listen>unix:tmpdir=/tmp</listen>\n  <servicedir>" +
                 serviceFolder.toHtmlEscaped().toUtf8() +
                 "</servicedir>\n"
                 "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
      if (!file.flush()) return;
    }
    m_program = daemon;
    m_config = config;
    m_address = StartDaemon();
  }
  ~CPrivateBus() { StopDaemon(); }

  // The bus goes away, as when its daemon dies: every connection is cut.
  void StopDaemon() {
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.kill();  // the daemon this object started, by its process id
    m_daemon.waitForFinished(5000);
  }
  // A new daemon at the same path, as when the bus comes back; whether it
  // answers. Address() then names it (its guid is new).
  bool RestartDaemon() {
    StopDaemon();
    QFile::remove(m_dir.filePath(QStringLiteral("bus")));
    m_address = StartDaemon();
    return !m_address.isEmpty();
  }
  CPrivateBus(const CPrivateBus&) = delete;
  CPrivateBus& operator=(const CPrivateBus&) = delete;

  const QString& Address() const { return m_address; }
  qint64 Pid() const { return m_daemon.processId(); }

 private:
  QString StartDaemon() {
    m_daemon.start(m_program, {m_config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    if (!m_daemon.waitForStarted(5000)) return {};
    QDeadlineTimer deadline(5000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired()) m_daemon.waitForReadyRead(100);
    return m_daemon.canReadLine() ? QString::fromUtf8(m_daemon.readLine()).trimmed() : QString();
  }

  QTemporaryDir m_dir;
  QString m_program;
  QString m_config;
  QProcess m_daemon;
  QString m_address;
};
