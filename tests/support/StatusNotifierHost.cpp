// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

}  // namespace

CStatusNotifierHost::CStatusNotifierHost(const QString& address, const QString& connectionName)
    : m_connectionName(connectionName),
      m_bus(QDBusConnection::connectToBus(address, connectionName)),
      m_face(std::make_unique<CStatusNotifierWatcherFace>(this)) {
  RegisterStatusNotifierTypes();
}

CStatusNotifierHost::~CStatusNotifierHost() {
  if (m_started) {
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_bus.unregisterService(QString::fromLatin1(kWatcher));
  }
  // Every link of the connection to this object goes first, so it never
  // hears of this object's end after it is gone itself.
  for (const QString& name : m_items) Subscribe(name, false);
  QDBusConnection::disconnectFromBus(m_connectionName);
}

bool CStatusNotifierHost::Start() {
  if (!m_bus.isConnected()) return false;
  // The object is exported before the name is taken, so an item that waits for the watcher's name
  // can register as soon as it appears. The On... slots are not marked scriptable and so stay off
  // the bus.
  if (!m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_face.get(),
                            QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties))
    return false;
  m_started = m_bus.registerService(QString::fromLatin1(kWatcher));
  return m_started;
}

QStringList CStatusNotifierWatcherFace::RegisteredStatusNotifierItems() const { return m_host->m_items; }
// These three counters are shared by all subscribed items: a signal from an earlier item counts as
// well as one from the last.
void CStatusNotifierWatcherFace::OnNewIcon() { ++m_host->newIcons; }
void CStatusNotifierWatcherFace::OnPropertiesUpdated() { ++m_host->propertiesUpdates; }
void CStatusNotifierWatcherFace::OnLayoutUpdated() { ++m_host->layoutUpdates; }

// QtDBus fills in the trailing message parameter itself; callers on the bus pass only the service
// string.
void CStatusNotifierWatcherFace::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
  // An item may register by object path; the service is then its sender.
  const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
  // With service "/StatusNotifierItem" sent from ":1.5", the name recorded is ":1.5" and the path
  // is dropped. The list is updated before the signal goes out, so a listener that then reads the
  // property finds the item in it.
  m_host->Registered(name);
  emit StatusNotifierItemRegistered(name);
}

void CStatusNotifierHost::Registered(const QString& name) {
  if (m_items.contains(name)) Subscribe(name, false);
  // A repeated registration moves the name to the end, which makes it the one Item() returns: A
  // registering again turns [A, B] into [B, A].
  m_items.removeAll(name);
  m_items.append(name);
  Subscribe(name, true);
}

// Connecting and disconnecting walk the same table, because a disconnect must name the same
// service, path, interface, signal and slot as the connect did.
void CStatusNotifierHost::Subscribe(const QString& name, bool on) {
  const struct {
    const char* path;
    const char* interface;
    const char* signal;
    const char* slot;
  } links[] = {{kItemPath, kItemInterface, "NewIcon", SLOT(OnNewIcon())},
               {kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", SLOT(OnPropertiesUpdated())},
               {kMenuPath, kMenuInterface, "LayoutUpdated", SLOT(OnLayoutUpdated())}};
  for (const auto& l : links) {
    const QString path = QString::fromLatin1(l.path), interface = QString::fromLatin1(l.interface),
                  signal = QString::fromLatin1(l.signal);
    if (on)
      m_bus.connect(name, path, interface, signal, m_face.get(), l.slot);
    else
      m_bus.disconnect(name, path, interface, signal, m_face.get(), l.slot);
  }
}

void CStatusNotifierWatcherFace::RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

// The call goes to the last registered item. Events are processed during the wait, so the counters
// and even the item list can change before this returns.
QDBusMessage CStatusNotifierHost::CallItem(const QString& path, const QString& interface, const QString& method,
                                           const QVariantList& args) const {
  QDBusMessage call = QDBusMessage::createMethodCall(Item(), path, interface, method);
  call.setArguments(args);
  // The item's program answers from its own event loop; this one keeps
  // running meanwhile, as the watcher must answer too.
  QDBusPendingCall pending = m_bus.asyncCall(call, 5000);
  // The wait outlasts the call's own 5000 ms timeout, so a silent item normally ends in an error
  // reply from QtDBus, and this deadline is only the backstop.
  QDeadlineTimer deadline(6000);
  while (!pending.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // A default message is of the invalid type, so callers that test for ReplyMessage treat it like
  // an error reply.
  return pending.isFinished() ? pending.reply() : QDBusMessage();
}

QVariant CStatusNotifierHost::ItemProperty(const QString& name) const {
  const QDBusMessage reply = CallItem(QString::fromLatin1(kItemPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {QString::fromLatin1(kItemInterface), name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Get wraps its value in a D-Bus variant, which is peeled off here. Structures and arrays of
  // custom types come out still packed as a QDBusArgument, for the caller to unpack.
  return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

SniPixmapList CStatusNotifierHost::IconPixmaps() const {
  SniPixmapList out;
  const QVariant v = ItemProperty(QStringLiteral("IconPixmap"));
  // A failed read gives an invalid QVariant, which cannot convert, so the list stays empty.
  if (v.canConvert<QDBusArgument>()) qvariant_cast<QDBusArgument>(v) >> out;
  return out;
}

SniToolTip CStatusNotifierHost::ToolTip() const {
  SniToolTip out;
  const QVariant v = ItemProperty(QStringLiteral("ToolTip"));
  // As with the pixmaps, a failed read leaves the default tooltip.
  if (v.canConvert<QDBusArgument>()) qvariant_cast<QDBusArgument>(v) >> out;
  return out;
}

MenuLayoutItem CStatusNotifierHost::MenuLayout(uint* revision) const {
  MenuLayoutItem layout;
  *revision = 0;
  // The arguments ask for the root item (0), children to any depth (-1) and, with an empty name
  // list, all properties.
  const QDBusMessage reply = CallItem(QString::fromLatin1(kMenuPath), QString::fromLatin1(kMenuInterface),
                                      QStringLiteral("GetLayout"), {0, -1, QStringList()});
  // A good reply holds exactly the revision and the layout; otherwise the caller gets a default
  // layout and revision 0.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return layout;
  *revision = reply.arguments().at(0).toUInt();
  qvariant_cast<QDBusArgument>(reply.arguments().at(1)) >> layout;
  return layout;
}

bool CStatusNotifierHost::AboutToShow(bool* ok) const {
  const QDBusMessage reply =
      CallItem(QString::fromLatin1(kMenuPath), QString::fromLatin1(kMenuInterface), QStringLiteral("AboutToShow"), {0});
  *ok = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
  // The ok flag tells a "no" from silence: an answer of false gives false with ok true, while a
  // timeout gives false with ok false.
  return *ok && reply.arguments().first().toBool();
}

// The event's data must travel as a variant, hence the QDBusVariant around the string, and its
// timestamp as an unsigned integer, hence 0u. True means that the item answered the event, not
// that the chosen command has finished.
bool CStatusNotifierHost::Click(int id) const {
  const QDBusMessage reply =
      CallItem(QString::fromLatin1(kMenuPath), QString::fromLatin1(kMenuInterface), QStringLiteral("Event"),
               {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The two zeros are the screen position of the click. An error reply or a timeout gives false.
bool CStatusNotifierHost::Activate() const {
  const QDBusMessage reply =
      CallItem(QString::fromLatin1(kItemPath), QString::fromLatin1(kItemInterface), QStringLiteral("Activate"), {0, 0});
  return reply.type() == QDBusMessage::ReplyMessage;
}
