// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notification server of the tests' own on a bus: it takes the name
// org.freedesktop.Notifications and records every notice it is sent.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class CNotificationServer;

// The server as the bus sees it.
class CNotificationServerFace : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit CNotificationServerFace(CNotificationServer* server) : m_server(server) {}

 public slots:
  Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body")}; }
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  Q_SCRIPTABLE void CloseNotification(uint) {}

 signals:
  Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
  Q_SCRIPTABLE void ActionInvoked(uint id, const QString& actionKey);

 private:
  CNotificationServer* m_server;
};

class CNotificationServer {
 public:
  struct Notice {
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
  };
  CNotificationServer(const QString& address, const QString& connectionName);
  ~CNotificationServer();
  CNotificationServer(const CNotificationServer&) = delete;
  CNotificationServer& operator=(const CNotificationServer&) = delete;

  // Takes the name. Returns whether it could.
  bool Start();
  std::vector<Notice> notices;
  // Called with each notice as it comes, when set.
  std::function<void(const Notice&)> onNotice;

 private:
  QString m_connectionName;
  QDBusConnection m_bus;
  bool m_started = false;
  std::unique_ptr<CNotificationServerFace> m_face;  // after the connection: it goes first
};
