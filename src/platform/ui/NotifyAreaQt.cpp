// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/NotifyAreaQt.h"

#include "platform/ui/StatusNotifierItem.h"
#include "res/ApplicationId.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstring>

namespace {

// Carries the tray icon calls and the tray menu over to Qt and D-Bus. An add asks the watcher
// whether an item host is registered and builds either a bus item or Qt's tray icon; later changes
// and mouse events find that entry in m_icons by window and id, and the events go back to the
// window as messages. The item's menu is obtained by sending the window a right click while a sink
// in the menu host catches the pop-up instead of showing it. WatchTrayHost has to succeed before
// an add can choose the bus item, and SetMenuHost has to be called before the item's menu can be
// filled.
constexpr const char* kTrayHostService = "org.kde.StatusNotifierWatcher";
constexpr const char* kTrayHostPath = "/StatusNotifierWatcher";
// How long the add of an icon waits for the watcher's answer: a hung watcher
// must not hang the window.
constexpr int kWatcherTimeoutMs = 1000;

// Reasons without a mouse message of their own become WM_NULL, which PostMouse drops.
std::uint32_t MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return WM_LBUTTONUP;
    case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context: return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick: return WM_MBUTTONUP;
    default: return WM_NULL;
  }
}

// The length is bounded by the array, so a tip that fills all 64 bytes without a terminating zero
// is not read past its end.
QString TipText(const NOTIFYICONDATA& data) {
  return QString::fromUtf8(data.szTip, static_cast<qsizetype>(strnlen(data.szTip, sizeof data.szTip)));
}

}  // namespace

CQtNotifyArea::CQtNotifyArea(QObject* parent) : QObject(parent) {}

// Defined here because the header only declares the item and bus connection types, and the
// unique_ptr members need them complete to delete them.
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
      icon.target = data.hWnd;
      icon.id = data.uID;
      if (ItemHostRegistered()) {
        icon.item = std::make_unique<CStatusNotifierItem>(*m_bus, QString::fromLatin1(kApplicationId));
        CStatusNotifierItem* item = icon.item.get();
        // The host shows the menu; its single activation is the open request.
        item->onActivate = [this, key] { PostMouse(key, WM_LBUTTONDBLCLK); };
        item->onSecondaryActivate = [this, key] { PostMouse(key, WM_MBUTTONUP); };
        item->onContextMenu = [this, key] { PostMouse(key, WM_RBUTTONUP); };
        item->onMenuOpening = [this, key] { FillHostMenu(key); };
        // In a turn of the area's own: the command may end the window, and the item with it.
        item->onMenuItem = [this, key](int command) {
          QMetaObject::invokeMethod(
              this, [this, key, command] { RunMenuCommand(key, command); }, Qt::QueuedConnection);
        };
      } else {
        icon.tray = std::make_unique<QSystemTrayIcon>();
        connect(icon.tray.get(), &QSystemTrayIcon::activated, this,
                [this, key](QSystemTrayIcon::ActivationReason reason) { OnActivated(key, reason); });
      }
      Apply(icon, data);
      // The menu's items exist from the start, so a host that reads the layout
      // before it opens the menu finds them.
      if (icon.item) FillHostMenu(key);
      if (icon.item && !icon.item->Register()) {
        // No name on the bus: Qt's tray icon is all there is.
        m_icons.erase(key);
        return 0;
      }
      Remember(data.hWnd);
      return 1;
    }
    case NIM_MODIFY:
      if (it == m_icons.end()) return 0;
      Apply(it->second, data);
      return 1;
    case NIM_DELETE:
      if (it == m_icons.end()) return 0;
      if (it->second.tray) it->second.tray->hide();
      m_icons.erase(it);
      return 1;
    default: return 0;
  }
}

int CQtNotifyArea::IsTrayAvailable() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  if (ItemHostRegistered()) return 1;
  return QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0;
}

// Asks the watcher for its property at each call. No watched bus, a lost connection, an error and
// a timeout all count as no host, and so does a watcher that runs without a registered host; the
// add then falls back to Qt's tray icon.
bool CQtNotifyArea::ItemHostRegistered() {
  if (!m_bus || !m_bus->isConnected()) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(QString::fromLatin1(kTrayHostService), QString::fromLatin1(kTrayHostPath),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(kTrayHostService) << QStringLiteral("IsStatusNotifierHostRegistered");
  // Blocks without running the event loop, so the user interface stands still until the answer or
  // the timeout of 1000 ms.
  const QDBusReply<QDBusVariant> reply = m_bus->call(get, QDBus::Block, kWatcherTimeoutMs);
  return reply.isValid() && reply.value().variant().toBool();
}

// The reason travels as an int because the header only declares QSystemTrayIcon and cannot name
// its enum.
void CQtNotifyArea::OnActivated(const Key& key, int reason) {
  PostMouse(key, MouseMessageFor(static_cast<QSystemTrayIcon::ActivationReason>(reason)));
}

void CQtNotifyArea::PostMouse(const Key& key, std::uint32_t mouse) {
  auto found = m_icons.find(key);
  if (found == m_icons.end()) return;
  const Icon& icon = found->second;
  if (mouse == WM_NULL || icon.callbackMessage == 0) return;
  PostMessage(icon.target.data(), icon.callbackMessage, icon.id, static_cast<LPARAM>(mouse));
}

void CQtNotifyArea::RunMenuCommand(const Key& key, int command) {
  auto found = m_icons.find(key);
  if (found == m_icons.end() || found->second.target.isNull()) return;
  SendMessage(found->second.target.data(), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
  // The command may change the menu (Record becomes Stop Recording), and the
  // window may make the change in a later turn (Record starts behind the
  // blocks that wait in the device). What it left for later was posted while
  // it ran, so the host's menu is refilled behind that and the host is told.
  QMetaObject::invokeMethod(
      this, [this, key] { FillHostMenu(key); }, Qt::QueuedConnection);
}

void CQtNotifyArea::MenuChanged(const NOTIFYICONDATA& data) {
  const Key key{data.hWnd.data(), data.uID};
  auto found = m_icons.find(key);
  if (found == m_icons.end() || !found->second.item) return;
  // In a turn of its own, as after a command: the window may finish the change later.
  QMetaObject::invokeMethod(
      this, [this, key] { FillHostMenu(key); }, Qt::QueuedConnection);
}

// Runs at the add, when the host is about to open the menu, and after a chosen command.
void CQtNotifyArea::FillHostMenu(const Key& key) {
  auto found = m_icons.find(key);
  if (found == m_icons.end() || m_pMenuHost == nullptr) return;
  const Icon& icon = found->second;
  if (!icon.item || icon.callbackMessage == 0 || icon.target.isNull()) return;
  // The window answers a right click by tracking its menu for the current
  // state; the menu host hands that menu to the item, which keeps its items
  // and changes only their texts and states.
  CStatusNotifierItem* item = icon.item.get();
  m_pMenuHost->FillInstead([item](const CMenuPopup& popup) {
    std::vector<CStatusNotifierItem::MenuEntry> entries;
    // Counted afresh at each fill, so the same menu gives its separators the same ids: commands
    // 100 and 101 with a separator between them give 100, 1, 101.
    int separators = 0;
    for (const CMenuItem& i : popup.items) {
      CStatusNotifierItem::MenuEntry e;
      if (i.IsSeparator()) {
        e.id = ++separators;  // below every command id
        e.separator = true;
      } else {
        e.id = static_cast<int>(i.id);
        e.label = QString::fromStdString(i.text);
      }
      entries.push_back(e);
    }
    (void)item->SetMenu(entries);
  });
  // Sent, not posted: the window has to call TrackPopupMenu before this returns, while the sink is
  // still set and the item it points to exists.
  SendMessage(icon.target.data(), icon.callbackMessage, icon.id, static_cast<LPARAM>(WM_RBUTTONUP));
  // Without this the next TrackPopupMenu would fill the item again instead of showing a menu.
  m_pMenuHost->FillInstead(nullptr);
}

void CQtNotifyArea::Apply(Icon& icon, const NOTIFYICONDATA& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) {
    icon.callbackMessage = data.uCallbackMessage;
    icon.target = data.hWnd;
  }
  if (icon.item) {
    if ((data.uFlags & NIF_TIP) != 0) icon.item->SetToolTip(TipText(data));
    if ((data.uFlags & NIF_ICON) != 0) {
      if (data.hIcon != nullptr) icon.item->SetIcon(*data.hIcon);
      // An icon change without a picture hides the item but keeps it, so a later NIM_MODIFY with a
      // picture brings it back.
      icon.item->SetVisible(data.hIcon != nullptr);
    }
    return;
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
  // Windows that are gone are dropped here, and the loop below keeps duplicates out, so a window
  // gets one message per returning host.
  std::erase_if(m_windows, [](const QPointer<QObject>& w) { return w.isNull(); });
  for (const auto& w : m_windows)
    if (w == window) return;
  m_windows.push_back(window);
}

// Also null when the icon exists in the other form, as an item on the bus.
QSystemTrayIcon* CQtNotifyArea::TrayIcon(const QObject* window, std::uint32_t id) const {
  auto it = m_icons.find(Key{window, id});
  return it == m_icons.end() ? nullptr : it->second.tray.get();
}

CStatusNotifierItem* CQtNotifyArea::Item(const QObject* window, std::uint32_t id) const {
  auto it = m_icons.find(Key{window, id});
  return it == m_icons.end() ? nullptr : it->second.item.get();
}

int CQtNotifyArea::WatchTrayHost() { return Watch({}, {}, true); }

int CQtNotifyArea::WatchTrayHost(const QString& busAddress, const QString& connectionName) {
  return Watch(busAddress, connectionName, false);
}

int CQtNotifyArea::Watch(const QString& busAddress, const QString& connectionName, bool sessionBus) {
  QDBusConnection bus =
      sessionBus ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(busAddress, connectionName);
  // On failure an earlier watch stays as it was.
  if (!bus.isConnected()) return 0;
  m_bus = std::make_unique<QDBusConnection>(bus);
  // The old watcher must go, or its signal would make the windows hear of one host twice.
  delete m_watcher;
  m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kTrayHostService), bus,
                                      QDBusServiceWatcher::WatchForRegistration, this);
  connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { OnTrayHostRegistered(); });
  return 1;
}

void CQtNotifyArea::OnTrayHostRegistered() {
  static const std::uint32_t taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);
  // The message is posted, so a window adds its icon again after this loop; doing so within it
  // would let Remember change m_windows during the walk.
  for (const auto& window : m_windows)
    if (!window.isNull()) PostMessage(window.data(), taskbarCreated, 0, 0);
}

// ---- the tray menu ----

QPoint CQtPopupMenuHost::GetCursorPos() { return QCursor::pos(); }

int CQtPopupMenuHost::SetForegroundWindow(QObject* window) {
  if (m_fill) return 0;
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
    // defaultItem is an index into the items with separators counted: in Open, separator, Exit,
    // the last has index 2.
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
  // The menu runs an event loop of its own, in which the owner can be destroyed; the QPointer then
  // turns null and nothing is posted.
  QPointer<QObject> target(owner);
  if (m_fill) {
    m_fill(popup);
    return 1;
  }
  QMenu menu;
  AddItems(menu, popup);
  // The menu is placed by its left corner, so its width is taken off: pos.x 500 and a width of 180
  // open it at 320.
  if ((flags & TPM_RIGHTALIGN) != 0) pos.rx() -= menu.sizeHint().width();
  QAction* chosen = menu.exec(pos);
  const std::uint32_t id = chosen != nullptr ? chosen->data().toUInt() : 0;
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<int>(id);
  // Tests the action, not the id, so a dismissed menu, which also gives id 0, posts nothing.
  if (chosen != nullptr && !target.isNull()) PostMessage(target.data(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return 1;
}
