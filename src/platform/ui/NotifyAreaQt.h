#pragma once
// The notification area over QSystemTrayIcon, and the tray menu over QMenu.
//
// Mouse events on an icon reach its window as the callback message with wParam
// the icon's id and lParam WM_LBUTTONUP (a click), WM_LBUTTONDBLCLK,
// WM_RBUTTONUP (the context request) or WM_MBUTTONUP.
//
// When the tray host can be watched on the session bus (a StatusNotifierWatcher
// taking its name again after a restart), every window that has used the
// notification area is posted the "TaskbarCreated" message. A host that docks
// icons the older X11 way is tracked by Qt itself, which re-docks the icons.
// User-interface thread only; needs a QApplication.

#include "platform/ui/NotifyArea.h"
#include "platform/ui/NotifyAreaMenu.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CQtPopupMenuHost;
class QDBusServiceWatcher;

class QSystemTrayIcon;

class CQtNotifyArea : public QObject, public INotifyArea {
  Q_OBJECT
 public:
  explicit CQtNotifyArea(QObject* parent = nullptr);
  ~CQtNotifyArea() override;

  int Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) override;
  int IsTrayAvailable() override;

  // Watches for the host's bus name on the given bus (the session bus by
  // default). Returns 1 when the bus is there to watch, 0 otherwise.
  int WatchTrayHost();
  int WatchTrayHost(const QString& busAddress, const QString& connectionName);

  // The menu host that fills the menus a StatusNotifierItem host shows (not owned).
  void SetMenuHost(CQtPopupMenuHost* menus) { m_pMenuHost = menus; }
  // Whether the host shows the icons' menus: decided at the first icon, as Qt
  // decides which kind of tray icon it makes (a StatusNotifierItem host is
  // registered on the session bus). Tests may decide it beforehand.
  bool HostShowsMenus();
  void SetHostShowsMenus(bool shows) { m_nHostMenus = shows ? 1 : 0; }

  // The icon shown for (window, id), or null. For tests.
  QSystemTrayIcon* TrayIcon(const QObject* window, std::uint32_t id) const;

  static const char* TrayHostServiceName();

 private:
  struct Icon {
    std::unique_ptr<QMenu> menu;  // the menu handed to a host that shows it; outlives the tray icon
    std::unique_ptr<QSystemTrayIcon> tray;
    QPointer<QObject> target;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;  // 0: no events are delivered
  };
  using Key = std::pair<const QObject*, std::uint32_t>;

  void Apply(Icon& icon, const NOTIFYICONDATA& data);
  void Remember(const QPointer<QObject>& window);
  void OnTrayHostRegistered();
  void OnActivated(const Key& key, int reason);
  void FillHostMenu(const Key& key);
  int Watch(const QString& busAddress, const QString& connectionName, bool sessionBus);

  std::map<Key, Icon> m_icons;
  std::vector<QPointer<QObject>> m_windows;  // every window seen, for "TaskbarCreated"
  QDBusServiceWatcher* m_watcher = nullptr;
  CQtPopupMenuHost* m_pMenuHost = nullptr;
  int m_nHostMenus = -1;  // -1 until decided
};

class CQtPopupMenuHost : public IPopupMenuHost {
 public:
  QPoint GetCursorPos() override;
  // Does nothing while filling a host's menu: the host has the pointer then.
  int SetForegroundWindow(QObject* window) override;
  int TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) override;

  // While a menu is set, TrackPopupMenu fills it with the pop-up's items
  // (replacing what it held) instead of showing a menu; a chosen item still
  // reaches the owner as WM_COMMAND. Null ends it.
  void FillInstead(QMenu* menu) { m_pFill = menu; }

 private:
  QPointer<QMenu> m_pFill;
};
