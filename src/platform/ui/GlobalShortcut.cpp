// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/GlobalShortcut.h"

#include "platform/system/Diagnostics.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>
#include <map>

namespace {

// Registers the shortcuts as a chain of asynchronous bus calls, each step started by the answer to
// the one before. The first non-empty handler given to Watch runs Start, which asks for a session;
// OnSessionCreated keeps the session's handle and asks for the binding, and OnBound only logs the
// outcome. From then on OnActivated looks up the handler by shortcut id in m_handlers, the map
// that Watch fills. A failure at any step ends the chain with at most a diagnostic line.
const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
const char kRequestInterface[] = "org.freedesktop.portal.Request";
const char kSessionToken[] = "tollisk";

// One entry of BindShortcuts' a(sa{sv}).
struct ShortcutEntry {
  QString id;
  QVariantMap properties;
};

// Field order and the structure around it make up the wire signature (sa{sv}); a change here must
// be matched in the reader below.
QDBusArgument& operator<<(QDBusArgument& arg, const ShortcutEntry& entry) {
  arg.beginStructure();
  arg << entry.id << entry.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ShortcutEntry& entry) {
  arg.beginStructure();
  arg >> entry.id >> entry.properties;
  arg.endStructure();
  return arg;
}

}  // namespace

// Has to stand at global scope and before the first QVariant::fromValue or registration that uses
// the type.
Q_DECLARE_METATYPE(ShortcutEntry)

class CGlobalShortcutPortal : public QObject {
  Q_OBJECT
 public:
  CGlobalShortcutPortal(const std::vector<CShortcutEntry>& shortcuts, const QDBusConnection& bus) : m_bus(bus) {
    for (const CShortcutEntry& entry : shortcuts)
      m_shortcuts.push_back({QString::fromStdString(entry.id),
                             QVariantMap{{QStringLiteral("description"), QString::fromStdString(entry.description)}}});
  }

  // One attempt per object: the flag is set before the bus is checked, so later calls return at
  // once even if the bus was not connected the first time.
  void Start() {
    if (m_bStarted) return;
    m_bStarted = true;
    QDBusConnection bus = m_bus;
    if (!bus.isConnected()) return;
    // QtDBus can marshal the list in BindShortcuts only once both the entry and the list of
    // entries are registered.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    // The portal answers each call on a request object whose path it builds
    // from our bus name and a token of ours: it is listened to before the call.
    const QString token = QStringLiteral("tollisk_session");
    const QString request = RequestPath(bus, token);
    bus.connect(QString::fromLatin1(kPortalService), request, QString::fromLatin1(kRequestInterface),
                QStringLiteral("Response"), this, SLOT(OnSessionCreated(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kShortcutsInterface), QStringLiteral("CreateSession"));
    // The handle_token must be the token used in the request path above, or the answer arrives on
    // an object nobody listens to.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QString::fromLatin1(kSessionToken)}};
    Send(bus, call, "CreateSession");
  }

  // The handlers by shortcut id.
  std::map<QString, std::function<void()>> m_handlers;
  QString FirstId() const { return m_shortcuts.isEmpty() ? QString() : m_shortcuts.front().id; }

 private slots:
  // The slots are connected by signature text at run time, so a changed parameter list here also
  // needs its SLOT string changed; the compiler does not notice a mismatch.
  void OnSessionCreated(uint response, const QVariantMap& results) {
    if (response != 0) {
      Diagnostic("shortcut: the portal refused a session");
      return;
    }
    // The handle is accepted either as an object path or as a plain string.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (m_session.isEmpty()) return;
    QDBusConnection bus = m_bus;
    // Connected before the binding is requested, so that no activation can come ahead of the
    // listener.
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kShortcutsInterface), QStringLiteral("Activated"), this,
                SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const QString token = QStringLiteral("tollisk_bind");
    bus.connect(QString::fromLatin1(kPortalService), RequestPath(bus, token), QString::fromLatin1(kRequestInterface),
                QStringLiteral("Response"), this, SLOT(OnBound(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kShortcutsInterface), QStringLiteral("BindShortcuts"));
    // All of them in one call: the portal binds a session's shortcuts once.
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(m_shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    Send(bus, call, "BindShortcuts");
  }

  void OnBound(uint response, const QVariantMap&) {
    Diagnostic(response == 0 ? "shortcut: bound" : "shortcut: the portal did not bind it");
  }

  // The signal comes from the portal's one shared object, so the session path is compared first.
  void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&) {
    if (session.path() != m_session) return;
    // find, unlike operator[], adds no empty entry for an unknown id.
    const auto handler = m_handlers.find(id);
    if (handler == m_handlers.end() || !handler->second) return;
    Diagnostic(("shortcut: activated " + id.toStdString()).c_str());
    handler->second();
  }

 private:
  // /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER our unique
  // name without its ':' and with '_' for every '.'.
  static QString RequestPath(const QDBusConnection& bus, const QString& token) {
    // A unique name of ":1.42" becomes "1_42", so the session request is heard at
    // /org/freedesktop/portal/desktop/request/1_42/tollisk_session.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
  }

  // Reports only a failed call; the portal's actual result comes through the Response signal. The
  // lambda keeps the bare pointer `what` until the reply, so pass a string literal.
  void Send(QDBusConnection& bus, const QDBusMessage& call, const char* what) {
    // As a child of this object, a watcher still waiting is destroyed with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [what](QDBusPendingCallWatcher* w) {
      // No portal, or one without global shortcuts: the desktop action stays the way.
      if (w->isError())
        Diagnostic((std::string("shortcut: ") + what + " failed: " + w->error().name().toStdString()).c_str());
      w->deleteLater();
    });
  }

  // Keeps the caller's order, which FirstId relies on.
  QList<ShortcutEntry> m_shortcuts;
  QDBusConnection m_bus;
  // Empty until the portal has granted a session.
  QString m_session;
  bool m_bStarted = false;
};

CGlobalShortcut::CGlobalShortcut(const std::string& id, const std::string& description)
    : CGlobalShortcut(std::vector<CShortcutEntry>{{id, description}}) {}

CGlobalShortcut::CGlobalShortcut(const std::string& id, const std::string& description, const QDBusConnection& bus)
    : CGlobalShortcut(std::vector<CShortcutEntry>{{id, description}}, bus) {}

CGlobalShortcut::CGlobalShortcut(const std::vector<CShortcutEntry>& shortcuts)
    : CGlobalShortcut(shortcuts, QDBusConnection::sessionBus()) {}

CGlobalShortcut::CGlobalShortcut(const std::vector<CShortcutEntry>& shortcuts, const QDBusConnection& bus)
    : m_pPortal(std::make_unique<CGlobalShortcutPortal>(shortcuts, bus)) {}

// Defined here because unique_ptr needs the complete portal class to delete it.
CGlobalShortcut::~CGlobalShortcut() = default;

void CGlobalShortcut::Watch(std::function<void()> onActivated) {
  Watch(m_pPortal->FirstId().toStdString(), std::move(onActivated));
}

// Replaces any earlier handler for the id; after the start this changes only the map and sends
// nothing on the bus.
void CGlobalShortcut::Watch(const std::string& id, std::function<void()> onActivated) {
  // Read before the move, which leaves onActivated in an unspecified state.
  const bool start = static_cast<bool>(onActivated);
  m_pPortal->m_handlers[QString::fromStdString(id)] = std::move(onActivated);
  if (start) m_pPortal->Start();
}

#include "GlobalShortcut.moc"
