// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/NotifyAreaQt.h"

#include "platform/ui/StatusNotifierItem.h"
#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"

#include "support/MessageRecorder.h"
#include "support/TempDir.h"
#include "tray/CShellNotifyIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the notification area through Shell_NotifyIcon and checks what the window owning the icon
// receives. An icon is found by its window and id together. With no item host the area holds a Qt
// tray icon and reports its activations as the callback message; with a host registered on the
// watched bus it makes an item with a menu instead. Record fills the data for one call, where the
// flags say which members count, and WaitFor turns the event loop until an expected message or
// reply has come.
NOTIFYICONDATA Record(QObject* window, std::uint32_t flags, HICON icon, const char* tip) {
  NOTIFYICONDATA data;
  data.cbSize = kNotifyIconDataSize;
  data.hWnd = window;
  data.uID = 140;
  data.uFlags = flags;
  data.uCallbackMessage = WM_TRAY_NOTIFY;
  data.hIcon = icon;
  CopyNotifyTip(data.szTip, tip);
  return data;
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The condition is tested once more, so one that came true in the last turn before the deadline
  // still counts.
  return done();
}

TEST(QtNotifyAreaTest, AddModifyDeleteFollowTheIconsItHolds) {
  CQtNotifyArea area;
  CMessageRecorder window;
  HICON idle = LoadIcon(140);
  const auto flags = NIF_ICON | NIF_TIP | NIF_MESSAGE;

  EXPECT_EQ(area.Shell_NotifyIcon(NIM_MODIFY, Record(&window, flags, idle, "x")), 0) << "not added yet";
  EXPECT_EQ(area.Shell_NotifyIcon(NIM_DELETE, Record(&window, flags, idle, "x")), 0);
  NOTIFYICONDATA wrongSize = Record(&window, flags, idle, "x");
  // Apart from the tip, this record differs from the accepted one below only in its size, so the
  // size is what gets it refused.
  wrongSize.cbSize = 504;
  EXPECT_EQ(area.Shell_NotifyIcon(NIM_ADD, wrongSize), 0);

  ASSERT_EQ(area.Shell_NotifyIcon(NIM_ADD, Record(&window, flags, idle, "Corvane Tollisk")), 1);
  QSystemTrayIcon* tray = area.TrayIcon(&window, 140);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Corvane Tollisk"));
  EXPECT_FALSE(tray->icon().isNull());

  // A change carries only the members its flags name.
  EXPECT_EQ(area.Shell_NotifyIcon(NIM_MODIFY, Record(&window, NIF_ICON, LoadIcon(141), "ignored")), 1);
  // The same QSystemTrayIcon pointer is read after each change, so NIM_MODIFY has to alter the
  // icon in place and not replace it.
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Corvane Tollisk"));
  // The record carries a null icon here, which is ignored because NIF_ICON is not set.
  EXPECT_EQ(area.Shell_NotifyIcon(NIM_MODIFY, Record(&window, NIF_TIP, nullptr, "00:05 of sound recorded...")), 1);
  EXPECT_EQ(tray->toolTip(), QStringLiteral("00:05 of sound recorded..."));

  // Flags, icon and tip are all empty: deleting needs only the window and the id.
  EXPECT_EQ(area.Shell_NotifyIcon(NIM_DELETE, Record(&window, 0, nullptr, "")), 1);
  EXPECT_EQ(area.TrayIcon(&window, 140), nullptr);
  EXPECT_EQ(area.Shell_NotifyIcon(7, Record(&window, flags, idle, "x")), 0) << "unknown action";
}

TEST(QtNotifyAreaTest, MouseEventsArriveAsTheCallbackMessage) {
  CQtNotifyArea area;
  // Not watching a bus: Qt's tray icon, whatever this desktop runs.
  CMessageRecorder window;
  ASSERT_EQ(area.Shell_NotifyIcon(NIM_ADD, Record(&window, NIF_ICON | NIF_TIP | NIF_MESSAGE, LoadIcon(140), "t")), 1);
  QSystemTrayIcon* tray = area.TrayIcon(&window, 140);
  ASSERT_NE(tray, nullptr);
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    std::uint32_t mouse;
  } cases[] = {{QSystemTrayIcon::Trigger, WM_LBUTTONUP},
               {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK},
               {QSystemTrayIcon::Context, WM_RBUTTONUP},
               {QSystemTrayIcon::MiddleClick, WM_MBUTTONUP}};
  // The signals are raised by hand, so no desktop and no real mouse are needed.
  for (const auto& c : cases) emit tray->activated(c.reason);
  // An unknown reason must send nothing; the count below would otherwise be one more than the
  // cases.
  emit tray->activated(QSystemTrayIcon::Unknown);
  QCoreApplication::processEvents();
  const auto got = window.Of(WM_TRAY_NOTIFY);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The callback carries the icon's id in wParam and the mouse message in lParam, so a Context
    // activation arrives as 140 with WM_RBUTTONUP.
    EXPECT_EQ(got[i].wParam, 140u);
    EXPECT_EQ(got[i].lParam, static_cast<LPARAM>(cases[i].mouse));
  }

  // Added without a callback message: no events.
  CMessageRecorder quiet;
  // The id is 140 again, but the window differs, so this is a second icon. Record still fills in
  // the callback number; leaving out NIF_MESSAGE is what keeps the window quiet.
  ASSERT_EQ(area.Shell_NotifyIcon(NIM_ADD, Record(&quiet, NIF_ICON, LoadIcon(140), "")), 1);
  emit area.TrayIcon(&quiet, 140)->activated(QSystemTrayIcon::Context);
  QCoreApplication::processEvents();
  EXPECT_TRUE(quiet.messages.empty());
}

// A window that answers a right click on its icon by tracking a menu, as the
// main window does. With a text in later, a command changes the second item
// to it only in a turn of its own, as Record starts behind the blocks that
// wait in the device.
class CMenuWindow : public CMessageRecorder {
 public:
  static constexpr std::uint32_t kLater = WM_APP + 90;
  explicit CMenuWindow(IPopupMenuHost* host) : m_host(host) {}
  bool event(QEvent* e) override {
    if (e->type() == CMessageEvent::EventType()) {
      auto* m = static_cast<CMessageEvent*>(e);
      if (m->message == WM_TRAY_NOTIFY && m->lParam == static_cast<LPARAM>(WM_RBUTTONUP)) {
        CMenuPopup popup{"Tray", {{32774, "&Open"}, {32772, items}, {}, {32773, "&Close"}}, 0};
        foreground = m_host->SetForegroundWindow(this);
        m_host->TrackPopupMenu(popup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, m_host->GetCursorPos(), this);
      }
      if (m->message == WM_COMMAND && !later.empty()) PostMessage(this, kLater, 0, 0);
      if (m->message == kLater) items = later;
    }
    return CMessageRecorder::event(e);
  }
  std::string items = "&Record";
  std::string later;
  int foreground = -1;

 private:
  IPopupMenuHost* m_host;
};

// On a StatusNotifierItem host the icon is an item of the program's own. Its
// menu is filled when the icon is added and keeps its items: opening it again
// for another state changes only their texts. The host's single activation
// opens the window.
TEST(QtNotifyAreaTest, AnItemHostGetsAStableMenuOfTheMomentAndItsActivationOpens) {
  CPrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  // The watcher answers from a thread of its own, as from a process of its
  // own: adding an icon waits for its answer. It is made and ended there.
  QThread watcherThread;
  watcherThread.start();
  std::unique_ptr<CStatusNotifierHost> host;
  QObject inThread;
  inThread.moveToThread(&watcherThread);
  auto there = [&](const std::function<void()>& f) {
    QMetaObject::invokeMethod(&inThread, f, Qt::BlockingQueuedConnection);
  };
  bool started = false;
  there([&] {
    host = std::make_unique<CStatusNotifierHost>(bus.Address(), QStringLiteral("tollisk-menu-host"));
    started = host->Start();
  });
  struct Join {
    std::function<void()> end;
    ~Join() { end(); }
  } join{[&] {
    there([&] { host.reset(); });
    watcherThread.quit();
    watcherThread.wait();
  }};
  ASSERT_TRUE(started);
  CQtNotifyArea area;
  ASSERT_EQ(area.WatchTrayHost(bus.Address(), QStringLiteral("tollisk-menu-item")), 1);
  ASSERT_TRUE(area.ItemHostRegistered());
  EXPECT_EQ(area.IsTrayAvailable(), 1);
  CQtPopupMenuHost menus;
  area.SetMenuHost(&menus);
  CMenuWindow window(&menus);
  ASSERT_EQ(area.Shell_NotifyIcon(NIM_ADD, Record(&window, NIF_ICON | NIF_TIP | NIF_MESSAGE, LoadIcon(140), "t")), 1);
  EXPECT_EQ(area.TrayIcon(&window, 140), nullptr) << "no Qt tray icon besides the item";
  CStatusNotifierItem* item = area.Item(&window, 140);
  ASSERT_NE(item, nullptr);

  auto labels = [item] {
    QStringList t;
    for (const auto& e : item->Menu()) t << (e.separator ? QStringLiteral("-") : e.label);
    return t;
  };
  auto ids = [item] {
    std::vector<int> v;
    for (const auto& e : item->Menu()) v.push_back(e.id);
    return v;
  };
  EXPECT_EQ(labels(), (QStringList{"&Open", "&Record", "-", "&Close"})) << "filled when the icon is added";
  EXPECT_EQ(window.foreground, 0) << "the host has the pointer: the window is not raised";
  const std::vector<int> first = ids();
  const unsigned revision = item->Revision();
  EXPECT_FALSE(item->MenuOpening()) << "nothing changed";
  window.items = "&Stop Recording";
  EXPECT_TRUE(item->MenuOpening());
  EXPECT_EQ(labels(), (QStringList{"&Open", "&Stop Recording", "-", "&Close"}));
  EXPECT_EQ(ids(), first) << "the same items";
  EXPECT_EQ(item->Revision(), revision) << "a text change is no new layout";

  // A click reaches the window as its command. What the command changes
  // reaches the host unasked, also when the window makes the change in a
  // later turn: the host that keeps the menu it read never shows a stale item.
  window.messages.clear();
  window.later = "&Record";
  std::vector<int> told;
  QObject::connect(item, &CStatusNotifierItem::MenuPropertiesChanged,
                   [&](const std::vector<int>& changed) { told.insert(told.end(), changed.begin(), changed.end()); });
  item->MenuEvent(32772, QStringLiteral("clicked"));
  item->MenuEvent(1, QStringLiteral("clicked"));  // the separator
  item->MenuEvent(32773, QStringLiteral("hovered"));
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_COMMAND).empty(); }));
  QCoreApplication::processEvents();
  const auto commands = window.Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(32772, BN_CLICKED));
  ASSERT_TRUE(WaitFor([&] { return !window.Of(CMenuWindow::kLater).empty(); }));
  EXPECT_TRUE(WaitFor([&] { return labels().value(1) == QStringLiteral("&Record"); })) << "the host is told";
  EXPECT_EQ(told, std::vector<int>{32772});
  window.later.clear();

  // A take started from the window itself, not through the menu: the window
  // says its menu changed, and the host is given it.
  window.items = "&Stop Recording";
  area.MenuChanged(Record(&window, 0, nullptr, ""));
  EXPECT_TRUE(WaitFor([&] { return labels().value(1) == QStringLiteral("&Stop Recording"); })) << "the host is told";

  // The host's activation is the open request.
  window.messages.clear();
  item->onActivate();
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_TRAY_NOTIFY).empty(); }));
  EXPECT_EQ(window.Of(WM_TRAY_NOTIFY).back().lParam, static_cast<LPARAM>(WM_LBUTTONDBLCLK));

  // Outside a host's menu the window's menu is its own again (tracked at the pointer).
  menus.FillInstead(nullptr);
  EXPECT_EQ(menus.SetForegroundWindow(&window), 0) << "not a widget";
}

// The tray host coming back on the bus reaches every window that used the
// notification area as "TaskbarCreated", and the icon object then re-adds itself.
TEST(QtNotifyAreaTest, TrayHostReappearingOnTheBusPostsTaskbarCreated) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  CTempDir dir;
  QProcess bus;
  // Without forking, the daemon stays the very process that QProcess started, so the kill at the
  // end reaches it. Its address goes to standard output and is read from there.
  bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:path=") + QString::fromStdString(dir.File("bus"))});
  ASSERT_TRUE(bus.waitForStarted(5000));
  ASSERT_TRUE(WaitFor([&] { return bus.canReadLine(); }));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();

  {
    CQtNotifyArea area;
    ASSERT_EQ(area.WatchTrayHost(address, QStringLiteral("tollisk-watch")), 1);
    CMessageRecorder window;
    // Declared last, the icon is destroyed first, while the area and the window it points to still
    // exist.
    CShellNotifyIcon icon(140, &area, nullptr);
    icon.SetTarget(&window, WM_TRAY_NOTIFY);
    ASSERT_EQ(icon.ShowIcon(140), 1);
    // QPointer turns null when its object is deleted, so the check below cannot be misled by a new
    // icon that happens to get the old address.
    QPointer<QSystemTrayIcon> before = area.TrayIcon(&window, 140);
    ASSERT_FALSE(before.isNull());

    QDBusConnection host = QDBusConnection::connectToBus(address, QStringLiteral("tollisk-host"));
    ASSERT_TRUE(host.isConnected());
    // Only the service name is claimed here, with no object behind it. The appearance of the name
    // is enough for the area to send the message.
    ASSERT_TRUE(host.registerService(QString::fromLatin1(CQtNotifyArea::TrayHostServiceName())));
    const std::uint32_t taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);
    ASSERT_TRUE(WaitFor([&] { return !window.Of(taskbarCreated).empty(); }));

    // The recording window only logs the message, so the test hands it on to the icon itself.
    icon.OnShellRestart(0, 0);
    EXPECT_NE(area.TrayIcon(&window, 140), nullptr);
    EXPECT_TRUE(before.isNull()) << "added afresh for the new host";
    EXPECT_EQ(area.TrayIcon(&window, 140)->toolTip(), QStringLiteral("Corvane Tollisk"));
    host.unregisterService(QString::fromLatin1(CQtNotifyArea::TrayHostServiceName()));
    QDBusConnection::disconnectFromBus(QStringLiteral("tollisk-host"));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("tollisk-watch"));
  bus.kill();  // the daemon this test started, by its process
  bus.waitForFinished(5000);
}

TEST(QtNotifyAreaTest, WatchingWithoutABusReportsIt) {
  CQtNotifyArea area;
  EXPECT_EQ(area.WatchTrayHost(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("tollisk-none")), 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("tollisk-none"));
}

}  // namespace
