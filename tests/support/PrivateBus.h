// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private D-Bus session bus for one test or suite: a dbus-daemon of its own,
// started with its socket in a temporary folder and stopped by its PID.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

class CPrivateBus {
 public:
  // Starts the daemon; Address() is empty when that failed (no dbus-daemon).
  CPrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) return;
    m_daemon.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    if (!m_daemon.waitForStarted(5000)) return;
    QDeadlineTimer deadline(5000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired()) m_daemon.waitForReadyRead(100);
    if (m_daemon.canReadLine()) m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
  }
  ~CPrivateBus() {
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.kill();  // the daemon this object started, by its process id
    m_daemon.waitForFinished(5000);
  }
  CPrivateBus(const CPrivateBus&) = delete;
  CPrivateBus& operator=(const CPrivateBus&) = delete;

  const QString& Address() const { return m_address; }
  qint64 Pid() const { return m_daemon.processId(); }

 private:
  QTemporaryDir m_dir;
  QProcess m_daemon;
  QString m_address;
};
