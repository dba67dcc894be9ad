// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bus/SessionBus.h"

#include "platform/system/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {

// Offers a recorder's controls as an object on the D-Bus session bus, and offers them again after
// the bus has gone away. Calls arrive at the slots of CBusObject, which pass the message and the
// work to Impl::Answer; the control does the work and calls back with its answer, at once or
// later, and only then is the reply sent. Offer and the retry timer both lead to TryOffer, which
// builds a new connection each time, and OnDisconnected drops it and starts the timer. The offered
// flag, set only after the full registration, decides whether signals are emitted.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 32000;
// Serves both as the service name to claim and as the front part of the error names in replies.
const QString kInterface = QString::fromLatin1(kBusServiceName);

// The object the bus sees. Its slots and properties are the interface; Qt
// writes the introspection from them.
class CBusObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "example.corvane.Tollisk")
  // Written out so the arguments carry their names.
  Q_CLASSINFO("D-Bus Introspection",
              "  <interface name=\"example.corvane.Tollisk\">\n"
              "    <method name=\"SavePast\">\n"
              "      <arg name=\"seconds\" type=\"u\" direction=\"in\"/>\n"
              "      <arg name=\"path\" type=\"s\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"Record\"/>\n"
              "    <method name=\"Mark\"/>\n"
              "    <method name=\"Stop\">\n"
              "      <arg name=\"path\" type=\"s\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <signal name=\"Saved\">\n"
              "      <arg name=\"path\" type=\"s\"/>\n"
              "    </signal>\n"
              "    <signal name=\"InputLost\">\n"
              "      <arg name=\"source\" type=\"s\"/>\n"
              "    </signal>\n"
              "    <signal name=\"InputBack\">\n"
              "      <arg name=\"source\" type=\"s\"/>\n"
              "    </signal>\n"
              "    <property name=\"Recording\" type=\"b\" access=\"read\"/>\n"
              "    <property name=\"BufferedSeconds\" type=\"d\" access=\"read\"/>\n"
              "    <property name=\"Level\" type=\"d\" access=\"read\"/>\n"
              "    <property name=\"LostSeconds\" type=\"d\" access=\"read\"/>\n"
              "  </interface>\n")
  Q_PROPERTY(bool Recording READ Recording)
  Q_PROPERTY(double BufferedSeconds READ BufferedSeconds)
  Q_PROPERTY(double Level READ Level)
  Q_PROPERTY(double LostSeconds READ LostSeconds)

 public:
  using Answerer = std::function<void(const QDBusMessage&, std::function<void(BusReply)>)>;
  CBusObject(ISessionControl* control, Answerer answer) : m_control(control), m_answer(std::move(answer)) {}

  // The properties are asked of the control at each read; nothing is cached here.
  bool Recording() const { return m_control->BusRecording(); }
  double BufferedSeconds() const { return m_control->BusBufferedSeconds(); }
  double Level() const { return m_control->BusLevel(); }
  double LostSeconds() const { return m_control->BusLostSeconds(); }

  // Counted while a save waits for its reply.
  int waitingSaves = 0;

 public slots:
  // The replies are sent when the control has answered; the return values
  // only give the introspection its types.
  Q_SCRIPTABLE QString SavePast(uint seconds, const QDBusMessage& message) {
    // Calls beyond the limit get an error reply at once and are not counted, so they cannot use up
    // a place.
    if (waitingSaves >= CSessionBusService::kMaxWaitingSaves) {
      Refuse(message, kBusErrorBusy, "too many saves of the past wait already; try again when they are done");
      return {};
    }
    // Counted before the work is handed on, because the control may answer within the call itself.
    // Each save must be answered once, failed ones too, or its place stays taken.
    ++waitingSaves;
    m_answer(message, [this, seconds](BusReply reply) {
      m_control->BusSavePast(seconds, [this, reply = std::move(reply)](const CBusAnswer& answer) {
        --waitingSaves;
        reply(answer);
      });
    });
    return {};
  }
  Q_SCRIPTABLE void Record(const QDBusMessage& message) {
    m_answer(message, [this](BusReply reply) { m_control->BusRecord(std::move(reply)); });
  }
  Q_SCRIPTABLE void Mark(const QDBusMessage& message) {
    m_answer(message, [this](BusReply reply) { m_control->BusMark(std::move(reply)); });
  }
  Q_SCRIPTABLE QString Stop(const QDBusMessage& message) {
    m_answer(message, [this](BusReply reply) { m_control->BusStop(std::move(reply)); });
    return {};
  }

 signals:
  // Emitting one of these sends it over the bus while the object is registered, since Q_SCRIPTABLE
  // matches the ExportScriptableSignals flag in TryOffer.
  Q_SCRIPTABLE void Saved(const QString& path);
  Q_SCRIPTABLE void InputLost(const QString& source);
  Q_SCRIPTABLE void InputBack(const QString& source);

 private:
  // Goes through the same answer path as a real call, so the caller receives an error reply
  // instead of waiting for its timeout.
  void Refuse(const QDBusMessage& message, const char* error, const char* text) {
    message.setDelayedReply(true);
    m_answer(message, [error, text](const BusReply& reply) { reply(CBusAnswer::Refused(error, text)); });
  }

  ISessionControl* m_control;
  Answerer m_answer;
};

}  // namespace

struct CSessionBusService::Impl {
  ISessionControl* control = nullptr;
  // Outlives the single connections: the same object is registered anew on each one.
  std::unique_ptr<CBusObject> object;
  QString connectionName;
  int connections = 0;
  // True only from a complete registration until the next Drop.
  bool offered = false;
  QTimer retry;
  int retryMs = kFirstRetryMs;

  // Looked up by name each time; a name with no connection behind it gives one that is not
  // connected.
  QDBusConnection Connection() const { return QDBusConnection(connectionName); }

  // Sends the control's answer as the reply to the call, on the connection
  // it came by, should that still be there.
  void Answer(const QDBusMessage& message, const std::function<void(BusReply)>& run) {
    // Must be set before the slot returns, or Qt would send the slot's empty return value as the
    // reply.
    message.setDelayedReply(true);
    // The name is copied, so a late answer stays tied to the connection its call came by. If
    // tollisk-session-1 has been replaced by tollisk-session-2 meanwhile, the answer is dropped
    // and not sent to the new bus.
    const QString name = connectionName;
    run([message, name](const CBusAnswer& answer) {
      QDBusConnection connection(name);
      if (!connection.isConnected()) return;
      if (answer.done) {
        // Record and Mark have no out argument; the others give the path.
        const bool noValue =
            message.member() == QLatin1String("Record") || message.member() == QLatin1String("Mark");
        (void)connection.send(noValue ? message.createReply()
                                      : message.createReply(QString::fromStdString(answer.value)));
        return;
      }
      (void)connection.send(
          message.createErrorReply(kInterface + QStringLiteral(".Error.") + QString::fromStdString(answer.error),
                                   QString::fromStdString(answer.text)));
    });
  }

  // Works from any state: with no connection it does nothing, and after a half-finished
  // registration it clears what there is. TryOffer, OnDisconnected and Withdraw rely on that.
  void Drop() {
    if (connectionName.isEmpty()) return;
    QDBusConnection connection = Connection();
    if (connection.isConnected()) {
      connection.unregisterObject(QString::fromLatin1(kBusObjectPath));
      (void)connection.unregisterService(kInterface);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    connectionName.clear();
    offered = false;
  }

  bool TryOffer() {
    Drop();
    // A connection of its own each time: Qt's shared session connection stays
    // closed once its bus has gone.
    connectionName = QStringLiteral("tollisk-session-%1").arg(++connections);
    // By its address: the bus library's own session connection is made once
    // per process, and does not come back with a new daemon.
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    // Without the address variable, the usual place of the user's bus socket in the runtime
    // directory is tried.
    if (address.isEmpty() && !qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty())
      address = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    // A daemon that came back at the same place has a new guid: the old one
    // in the address would refuse it.
    static const QRegularExpression kGuid(QStringLiteral(",guid=[0-9a-fA-F]*"));
    // Only the guid part is cut out, so "unix:path=X,guid=ab12" becomes "unix:path=X".
    address.remove(kGuid);
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
    // The connection name stays set on this path; the Drop at the start of the next try clears it.
    if (!connection.isConnected()) {
      Diagnostic(("session bus: " + connection.lastError().message().toStdString()).c_str());
      return false;
    }
    // The object is registered before the name is claimed, so a client that sees the name appear
    // finds the object already there.
    if (!connection.registerObject(QString::fromLatin1(kBusObjectPath), object.get(),
                                   QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                       QDBusConnection::ExportAllProperties)) {
      Diagnostic("session bus: the object could not be offered");
      Drop();
      return false;
    }
    // Fails while another process owns the name. Retry keeps trying, so the name is claimed once
    // it is free.
    if (!connection.registerService(kInterface)) {
      Diagnostic("session bus: the name is taken");
      Drop();
      return false;
    }
    offered = true;
    Diagnostic("session bus: offered");
    return true;
  }
};

CSessionBusService::CSessionBusService(ISessionControl* control, QObject* parent)
    : QObject(parent), m_impl(std::make_unique<Impl>()) {
  m_impl->control = control;
  Impl* impl = m_impl.get();
  // The lambda keeps a plain pointer to Impl, which holds because Impl owns the object that calls
  // it.
  m_impl->object = std::make_unique<CBusObject>(
      control,
      [impl](const QDBusMessage& message, const std::function<void(BusReply)>& run) { impl->Answer(message, run); });
  // Fires once per start, so each failed try has to start it again with the next wait.
  m_impl->retry.setSingleShot(true);
  connect(&m_impl->retry, &QTimer::timeout, this, &CSessionBusService::Retry);
}

// Takes the object off the bus while it still exists.
CSessionBusService::~CSessionBusService() { Withdraw(); }

// Returns 1 if the first try succeeded. 0 is not final: the timer is running by then and tries go
// on in the background.
int CSessionBusService::Offer() {
  m_impl->retryMs = kFirstRetryMs;
  Retry();
  return m_impl->offered ? 1 : 0;
}

void CSessionBusService::Retry() {
  if (m_impl->TryOffer()) {
    m_impl->retryMs = kFirstRetryMs;
    // The connection tells when its bus goes away.
    (void)m_impl->Connection().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                       QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                                       this, SLOT(OnDisconnected()));
    return;
  }
  m_impl->retry.start(m_impl->retryMs);
  // Doubled after the timer has started, so this wait uses the old value: 1000, 2000, 4000, 8000,
  // 16000, then 32000 ms for as long as tries fail.
  m_impl->retryMs = std::min(m_impl->retryMs * 2, kLongestRetryMs);
}

void CSessionBusService::OnDisconnected() {
  // Once Drop has run there is nothing left to lose; going on would start the timer again even
  // after a Withdraw.
  if (!m_impl->offered) return;
  Diagnostic("session bus: gone");
  m_impl->Drop();
  // A lost bus starts again from the shortest wait, with the first try a second later and not at
  // once.
  m_impl->retryMs = kFirstRetryMs;
  m_impl->retry.start(m_impl->retryMs);
}

// The timer is stopped as well, or a pending retry would offer the object again. Offer brings it
// back.
void CSessionBusService::Withdraw() {
  m_impl->retry.stop();
  m_impl->Drop();
}

bool CSessionBusService::Offered() const { return m_impl->offered; }

// A signal raised while nothing is offered is discarded, not kept for the next connection.
void CSessionBusService::EmitSaved(const std::string& path) {
  if (m_impl->offered) emit m_impl->object->Saved(QString::fromStdString(path));
}
void CSessionBusService::EmitInputLost(const std::string& source) {
  if (m_impl->offered) emit m_impl->object->InputLost(QString::fromStdString(source));
}
// Discarded in the same way, so a client may have seen an input lost and, after a break of the
// bus, never hear that it came back.
void CSessionBusService::EmitInputBack(const std::string& source) {
  if (m_impl->offered) emit m_impl->object->InputBack(QString::fromStdString(source));
}

#include "SessionBus.moc"
