// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification area over QSystemTrayIcon, and the tray menu over QMenu.
//
// Mouse events on an icon reach its window as the callback message with wParam
// the icon's id and lParam WM_LBUTTONUP (a click), WM_LBUTTONDBLCLK,
// WM_RBUTTONUP (the context request) or WM_MBUTTONUP.
//
// Where a StatusNotifierItem host is registered on the bus, an icon is an item
// of the program's own on that bus (CStatusNotifierItem); elsewhere it is Qt's
// tray icon, which docks the older X11 way. The decision is made at each add,
// never cached: when the watcher comes (or comes back) on the bus, every window
// that has used the notification area is posted the "TaskbarCreated" message,
// and the icon it adds again is an item for the new host. A host that docks
// icons the X11 way is tracked by Qt itself, which re-docks the icons.
// User-interface thread only; needs a QApplication.

#include "platform/ui/NotifyArea.h"
#include "platform/ui/NotifyAreaMenu.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CQtPopupMenuHost;
class CStatusNotifierItem;
class QDBusConnection;
class QDBusServiceWatcher;
struct CMenuPopup;

class QSystemTrayIcon;

class CQtNotifyArea : public QObject, public INotifyArea {
  Q_OBJECT
 public:
  explicit CQtNotifyArea(QObject* parent = nullptr);
  ~CQtNotifyArea() override;

  int Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) override;
  int IsTrayAvailable() override;
  void MenuChanged(const NOTIFYICONDATA& data) override;

  // Watches for the host's bus name on the given bus (the session bus by
  // default). Returns 1 when the bus is there to watch, 0 otherwise.
  int WatchTrayHost();
  int WatchTrayHost(const QString& busAddress, const QString& connectionName);

  // The menu host that fills the menus a StatusNotifierItem host shows (not owned).
  void SetMenuHost(CQtPopupMenuHost* menus) { m_pMenuHost = menus; }
  // Whether a StatusNotifierItem host is registered on the watched bus now.
  bool ItemHostRegistered();

  // The icon shown for (window, id) as Qt's tray icon, or null. For tests.
  QSystemTrayIcon* TrayIcon(const QObject* window, std::uint32_t id) const;
  // The icon shown for (window, id) as an item on the bus, or null. For tests.
  CStatusNotifierItem* Item(const QObject* window, std::uint32_t id) const;

  static const char* TrayHostServiceName();

 private:
  struct Icon {
    std::unique_ptr<CStatusNotifierItem> item;  // on a StatusNotifierItem host; or
    std::unique_ptr<QSystemTrayIcon> tray;      // Qt's tray icon elsewhere
    QPointer<QObject> target;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;  // 0: no events are delivered
  };
  using Key = std::pair<const QObject*, std::uint32_t>;

  void Apply(Icon& icon, const NOTIFYICONDATA& data);
  void Remember(const QPointer<QObject>& window);
  void OnTrayHostRegistered();
  void OnActivated(const Key& key, int reason);
  // A click on the host's menu: the window's command, then the menu as it left it.
  void RunMenuCommand(const Key& key, int command);
  void FillHostMenu(const Key& key);
  void PostMouse(const Key& key, std::uint32_t mouse);
  int Watch(const QString& busAddress, const QString& connectionName, bool sessionBus);

  std::map<Key, Icon> m_icons;
  std::vector<QPointer<QObject>> m_windows;  // every window seen, for "TaskbarCreated"
  QDBusServiceWatcher* m_watcher = nullptr;
  std::unique_ptr<QDBusConnection> m_bus;  // the watched bus; null until watched
  CQtPopupMenuHost* m_pMenuHost = nullptr;
};

class CQtPopupMenuHost : public IPopupMenuHost {
 public:
  QPoint GetCursorPos() override;
  // Does nothing while filling a host's menu: the host has the pointer then.
  int SetForegroundWindow(QObject* window) override;
  int TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) override;

  // While a sink is set, TrackPopupMenu hands the pop-up to it instead of
  // showing a menu (a host shows it). Empty ends it.
  using MenuSink = std::function<void(const CMenuPopup& popup)>;
  void FillInstead(MenuSink sink) { m_fill = std::move(sink); }

 private:
  MenuSink m_fill;
};
