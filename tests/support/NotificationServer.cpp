// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/NotificationServer.h"

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

// The id returned is the new count of notices, so the first gets 1 and none gets 0. The replaces
// id is ignored: a replacement is appended as a further notice.
uint CNotificationServerFace::Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                                     const QString& body, const QStringList&, const QVariantMap& hints, int) {
  m_server->notices.push_back({appName, appIcon, summary, body, hints});
  // The callback runs before the caller gets its reply, and its reference points into the vector,
  // so it holds only until `notices` changes.
  if (m_server->onNotice) m_server->onNotice(m_server->notices.back());
  return static_cast<uint>(m_server->notices.size());
}

QString CNotificationServerFace::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("test notification server");
}

CNotificationServer::CNotificationServer(const QString& address, const QString& connectionName)
    : m_connectionName(connectionName),
      m_bus(QDBusConnection::connectToBus(address, connectionName)),
      m_face(std::make_unique<CNotificationServerFace>(this)) {}

CNotificationServer::~CNotificationServer() {
  if (m_started) {
    m_bus.unregisterObject(QString::fromLatin1(kPath));
    m_bus.unregisterService(QString::fromLatin1(kService));
  }
  // This only drops the connection's name; the link itself lasts until `m_bus`, the last reference
  // held here, is destroyed after `m_face`.
  QDBusConnection::disconnectFromBus(m_connectionName);
}

bool CNotificationServer::Start() {
  if (!m_bus.isConnected()) return false;
  // The object goes up before the name is taken, so a client that sees the name finds it
  // answering.
  if (!m_bus.registerObject(QString::fromLatin1(kPath), m_face.get(), QDBusConnection::ExportScriptableContents))
    return false;
  m_started = m_bus.registerService(QString::fromLatin1(kService));
  return m_started;
}
