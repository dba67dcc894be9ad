// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A StatusNotifierWatcher and host of the tests' own on a bus: it takes the
// watcher's name, records the items that register, and reads and drives an
// item the way a desktop's tray does (properties, the menu's layout,
// AboutToShow, clicks, activation), counting the signals the item sends.
// Its calls wait for their answers while the test's event loop runs.

#include "platform/ui/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class CStatusNotifierHost;

// The watcher as the bus sees it, and the receiver of the item's signals.
class CStatusNotifierWatcherFace : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
 public:
  explicit CStatusNotifierWatcherFace(CStatusNotifierHost* host) : m_host(host) {}
  QStringList RegisteredStatusNotifierItems() const;
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
  Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& service);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();

 private slots:
  void OnNewIcon();
  void OnPropertiesUpdated();
  void OnLayoutUpdated();

 private:
  CStatusNotifierHost* m_host;
};

class CStatusNotifierHost {
 public:
  // Connects to the bus at address under the given connection name.
  CStatusNotifierHost(const QString& address, const QString& connectionName);
  ~CStatusNotifierHost();
  CStatusNotifierHost(const CStatusNotifierHost&) = delete;
  CStatusNotifierHost& operator=(const CStatusNotifierHost&) = delete;
  // The object that answers on the bus; a test may move it to a thread of its own.
  QObject* Face() const { return m_face.get(); }

  // Takes the watcher's name and object. Returns whether it could.
  bool Start();
  bool Connected() const { return m_bus.isConnected(); }

  // The last item that registered ("" when none).
  QString Item() const { return m_items.isEmpty() ? QString() : m_items.last(); }
  QVariant ItemProperty(const QString& name) const;
  SniPixmapList IconPixmaps() const;
  SniToolTip ToolTip() const;
  // The menu's layout and its revision (0 when the call failed).
  MenuLayoutItem MenuLayout(uint* revision) const;
  // Calls AboutToShow on the root; sets *ok to whether it was answered.
  bool AboutToShow(bool* ok) const;
  bool Click(int id) const;
  bool Activate() const;

  int newIcons = 0;
  int propertiesUpdates = 0;
  int layoutUpdates = 0;

 private:
  friend class CStatusNotifierWatcherFace;
  void Registered(const QString& name);
  void Subscribe(const QString& name, bool on);
  QDBusMessage CallItem(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args) const;

  QString m_connectionName;
  QDBusConnection m_bus;
  QStringList m_items;
  bool m_started = false;
  // After the connection: it goes first, while the connection is still there.
  std::unique_ptr<CStatusNotifierWatcherFace> m_face;
};
