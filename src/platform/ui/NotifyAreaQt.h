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

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QDBusServiceWatcher;
class QSystemTrayIcon;

class CQtNotifyArea : public QObject, public INotifyArea {
  Q_OBJECT
 public:
  explicit CQtNotifyArea(QObject* parent = nullptr);
  ~CQtNotifyArea() override;

  int Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) override;

  // Watches for the host's bus name on the given bus (the session bus by
  // default). Returns 1 when the bus is there to watch, 0 otherwise.
  int WatchTrayHost();
  int WatchTrayHost(const QString& busAddress, const QString& connectionName);

  // The icon shown for (window, id), or null. For tests.
  QSystemTrayIcon* TrayIcon(const QObject* window, std::uint32_t id) const;

  static const char* TrayHostServiceName();

 private:
  struct Icon {
    std::unique_ptr<QSystemTrayIcon> tray;
    QPointer<QObject> target;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;  // 0: no events are delivered
  };
  using Key = std::pair<const QObject*, std::uint32_t>;

  void Apply(Icon& icon, const NOTIFYICONDATA& data);
  void Remember(const QPointer<QObject>& window);
  void OnTrayHostRegistered();
  int Watch(const QString& busAddress, const QString& connectionName, bool sessionBus);

  std::map<Key, Icon> m_icons;
  std::vector<QPointer<QObject>> m_windows;  // every window seen, for "TaskbarCreated"
  QDBusServiceWatcher* m_watcher = nullptr;
};

class CQtPopupMenuHost : public IPopupMenuHost {
 public:
  QPoint GetCursorPos() override;
  int SetForegroundWindow(QObject* window) override;
  int TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) override;
};
