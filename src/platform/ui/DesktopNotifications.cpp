// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DesktopNotifications.h"

#include "platform/system/Diagnostics.h"
#include "res/ApplicationId.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Whether a server holds the name or the bus would start one for it.
bool ServerThere(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return false;
  const QString name = QString::fromLatin1(kService);
  if (daemon->isServiceRegistered(name).value()) return true;
  const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

}  // namespace

CDBusNotifier::CDBusNotifier() : m_bus(std::make_unique<QDBusConnection>(QDBusConnection::sessionBus())) {}

CDBusNotifier::CDBusNotifier(const QDBusConnection& bus) : m_bus(std::make_unique<QDBusConnection>(bus)) {}

CDBusNotifier::~CDBusNotifier() = default;

int CDBusNotifier::Notify(const std::string& summary, const std::string& body) {
  if (!ServerThere(*m_bus)) {
    Diagnostic("notification: no server");
    return 0;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kService), QStringLiteral("Notify"));
  QVariantMap hints;
  // The server finds the program's name and icon through its desktop entry.
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId));
  call << QString::fromLatin1(kApplicationDisplayName) << 0u << QString::fromLatin1(kApplicationId)
       << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList() << hints << -1;
  // The answer (the notice's number) is of no use: sent and forgotten.
  (void)m_bus->asyncCall(call);
  Diagnostic("notification sent");
  return 1;
}
