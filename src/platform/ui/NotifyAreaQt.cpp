#include "platform/ui/NotifyAreaQt.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstring>

namespace {

constexpr const char* kTrayHostService = "org.kde.StatusNotifierWatcher";
constexpr const char* kTrayHostPath = "/StatusNotifierWatcher";

std::uint32_t MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return WM_LBUTTONUP;
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick: return WM_MBUTTONUP;
    default: return WM_NULL;
  }
}

QString TipText(const NOTIFYICONDATA& data) {
  return QString::fromUtf8(data.szTip, static_cast<qsizetype>(strnlen(data.szTip, sizeof data.szTip)));
}

}  // namespace

CQtNotifyArea::CQtNotifyArea(QObject* parent) : QObject(parent) {}

CQtNotifyArea::~CQtNotifyArea() = default;

const char* CQtNotifyArea::TrayHostServiceName() { return kTrayHostService; }

int CQtNotifyArea::Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) {
  // Tray icons are widgets' business: without a widget application there is no tray.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  if (data.cbSize != kNotifyIconDataSize) return 0;
  const Key key{data.hWnd.data(), data.uID};
  auto it = m_icons.find(key);
  switch (action) {
    case NIM_ADD: {
      // Adding an icon the host may already show starts it afresh, which also
      // registers it again with a host that has come back.
      if (it != m_icons.end()) m_icons.erase(it);
      Icon& icon = m_icons[key];
      icon.tray = std::make_unique<QSystemTrayIcon>();
      icon.target = data.hWnd;
      icon.id = data.uID;
      QSystemTrayIcon* tray = icon.tray.get();
      connect(tray, &QSystemTrayIcon::activated, this,
              [this, key](QSystemTrayIcon::ActivationReason reason) { OnActivated(key, reason); });
      if (HostShowsMenus()) {
        icon.menu = std::make_unique<QMenu>();
        connect(icon.menu.get(), &QMenu::aboutToShow, this, [this, key] { FillHostMenu(key); });
        tray->setContextMenu(icon.menu.get());
      }
      Apply(icon, data);
      Remember(data.hWnd);
      return 1;
    }
    case NIM_MODIFY:
      if (it == m_icons.end()) return 0;
      Apply(it->second, data);
      return 1;
    case NIM_DELETE:
      if (it == m_icons.end()) return 0;
      it->second.tray->hide();
      m_icons.erase(it);
      return 1;
    default: return 0;
  }
}

int CQtNotifyArea::IsTrayAvailable() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  return QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0;
}

bool CQtNotifyArea::HostShowsMenus() {
  if (m_nHostMenus < 0) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool shows = false;
    if (bus.isConnected()) {
      QDBusInterface watcher(QString::fromLatin1(kTrayHostService), QString::fromLatin1(kTrayHostPath),
                             QString::fromLatin1(kTrayHostService), bus);
      shows = watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    }
    m_nHostMenus = shows ? 1 : 0;
  }
  return m_nHostMenus == 1;
}

void CQtNotifyArea::OnActivated(const Key& key, int reason) {
  auto found = m_icons.find(key);
  if (found == m_icons.end()) return;
  const Icon& icon = found->second;
  std::uint32_t mouse = MouseMessageFor(static_cast<QSystemTrayIcon::ActivationReason>(reason));
  if (icon.menu) {
    // The host opens the menu itself; its one activation is the open request.
    if (mouse == WM_RBUTTONUP) return;
    if (mouse == WM_LBUTTONUP) mouse = WM_LBUTTONDBLCLK;
  }
  if (mouse == WM_NULL || icon.callbackMessage == 0) return;
  PostMessage(icon.target.data(), icon.callbackMessage, icon.id, static_cast<LPARAM>(mouse));
}

void CQtNotifyArea::FillHostMenu(const Key& key) {
  auto found = m_icons.find(key);
  if (found == m_icons.end() || m_pMenuHost == nullptr) return;
  const Icon& icon = found->second;
  if (icon.callbackMessage == 0 || icon.target.isNull()) return;
  // The window answers a right click by tracking its menu for the current
  // state, which the menu host now writes into the host's menu.
  m_pMenuHost->FillInstead(icon.menu.get());
  SendMessage(icon.target.data(), icon.callbackMessage, icon.id, static_cast<LPARAM>(WM_RBUTTONUP));
  m_pMenuHost->FillInstead(nullptr);
}

void CQtNotifyArea::Apply(Icon& icon, const NOTIFYICONDATA& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) {
    icon.callbackMessage = data.uCallbackMessage;
    icon.target = data.hWnd;
  }
  if ((data.uFlags & NIF_TIP) != 0) icon.tray->setToolTip(TipText(data));
  if ((data.uFlags & NIF_ICON) != 0) {
    if (data.hIcon != nullptr) {
      icon.tray->setIcon(*data.hIcon);
      icon.tray->show();
    } else {
      // Showing a tray icon without a picture is refused; keep it out of sight instead.
      icon.tray->hide();
    }
  }
}

void CQtNotifyArea::Remember(const QPointer<QObject>& window) {
  if (window.isNull()) return;
  std::erase_if(m_windows, [](const QPointer<QObject>& w) { return w.isNull(); });
  for (const auto& w : m_windows)
    if (w == window) return;
  m_windows.push_back(window);
}

QSystemTrayIcon* CQtNotifyArea::TrayIcon(const QObject* window, std::uint32_t id) const {
  auto it = m_icons.find(Key{window, id});
  return it == m_icons.end() ? nullptr : it->second.tray.get();
}

int CQtNotifyArea::WatchTrayHost() { return Watch({}, {}, true); }

int CQtNotifyArea::WatchTrayHost(const QString& busAddress, const QString& connectionName) {
  return Watch(busAddress, connectionName, false);
}

int CQtNotifyArea::Watch(const QString& busAddress, const QString& connectionName, bool sessionBus) {
  QDBusConnection bus =
      sessionBus ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(busAddress, connectionName);
  if (!bus.isConnected()) return 0;
  delete m_watcher;
  m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kTrayHostService), bus,
                                      QDBusServiceWatcher::WatchForRegistration, this);
  connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { OnTrayHostRegistered(); });
  return 1;
}

void CQtNotifyArea::OnTrayHostRegistered() {
  static const std::uint32_t taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);
  for (const auto& window : m_windows)
    if (!window.isNull()) PostMessage(window.data(), taskbarCreated, 0, 0);
}

// ---- the tray menu ----

QPoint CQtPopupMenuHost::GetCursorPos() { return QCursor::pos(); }

int CQtPopupMenuHost::SetForegroundWindow(QObject* window) {
  if (!m_pFill.isNull()) return 0;
  auto* widget = qobject_cast<QWidget*>(window);
  if (widget == nullptr) return 0;
  widget->raise();
  widget->activateWindow();
  return 1;
}

namespace {

void AddItems(QMenu& menu, const CMenuPopup& popup) {
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const CMenuItem& item = popup.items[i];
    if (item.IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    action->setData(static_cast<uint>(item.id));
    if (static_cast<int>(i) == popup.defaultItem) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
      menu.setDefaultAction(action);
    }
  }
}

}  // namespace

int CQtPopupMenuHost::TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) {
  QPointer<QObject> target(owner);
  if (!m_pFill.isNull()) {
    m_pFill->clear();
    AddItems(*m_pFill, popup);
    for (QAction* action : m_pFill->actions()) {
      if (action->isSeparator()) continue;
      const std::uint32_t id = action->data().toUInt();
      QObject::connect(action, &QAction::triggered, action, [target, id] {
        if (!target.isNull()) PostMessage(target.data(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      });
    }
    return 1;
  }
  QMenu menu;
  AddItems(menu, popup);
  if ((flags & TPM_RIGHTALIGN) != 0) pos.rx() -= menu.sizeHint().width();
  QAction* chosen = menu.exec(pos);
  const std::uint32_t id = chosen != nullptr ? chosen->data().toUInt() : 0;
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<int>(id);
  if (chosen != nullptr && !target.isNull()) PostMessage(target.data(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return 1;
}
