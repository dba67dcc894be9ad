#include "platform/ipc/RemoteChannel.h"

#include "platform/ui/Messages.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <algorithm>

namespace {

constexpr int kRetryPauseMs = 50;
// Connections the kernel holds for us between two turns of the event loop.
// Each one is taken at once and read under its own timeout, so this only sets
// how many clients may connect in the same instant without being refused.
constexpr int kListenBacklog = 256;

std::uint32_t ReadBigEndian32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void WriteBigEndian32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

std::string RemoteCommandPath(const std::string& runtimeFolder) { return runtimeFolder + "/Corvane Tollisk.socket"; }

std::array<unsigned char, kRemoteMessageBytes> EncodeRemoteCommand(std::uint32_t minutes) {
  std::array<unsigned char, kRemoteMessageBytes> message{};
  WriteBigEndian32(message.data(), kRemotePayloadBytes);
  WriteBigEndian32(message.data() + 4, minutes);
  return message;
}

RemoteParse ParseRemoteCommand(const unsigned char* data, std::size_t size, std::uint32_t* minutes) {
  if (size < 4) return RemoteParse::kNeedMore;
  // The length is checked before anything else arrives, so a wrong one is
  // refused at once, whatever follows it.
  if (ReadBigEndian32(data) != kRemotePayloadBytes) return RemoteParse::kInvalid;
  if (size < kRemoteMessageBytes) return RemoteParse::kNeedMore;
  const std::uint32_t value = ReadBigEndian32(data + 4);
  if (value > kRemoteMaxMinutes && value != kRemoteSavePast) return RemoteParse::kInvalid;
  if (minutes != nullptr) *minutes = value;
  return RemoteParse::kValid;
}

CRemoteCommandServer::CRemoteCommandServer(QObject* parent) : QObject(parent) {}

CRemoteCommandServer::~CRemoteCommandServer() { Close(); }

int CRemoteCommandServer::Listen(const std::string& path, QObject* target) {
  Close();
  m_pTarget = target;
  m_pServer = new QLocalServer(this);
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
  m_pServer->setListenBacklogSize(kListenBacklog);
  m_pServer->setMaxPendingConnections(kListenBacklog);
  connect(m_pServer, &QLocalServer::newConnection, this, &CRemoteCommandServer::OnNewConnection);
  const QString name = QString::fromStdString(path);
  if (m_pServer->listen(name)) return 1;
  // A socket file left by an instance that ended without closing it. The caller
  // holds the single-instance lock, so nobody else is listening there.
  if (m_pServer->serverError() == QAbstractSocket::AddressInUseError && QLocalServer::removeServer(name) &&
      m_pServer->listen(name))
    return 1;
  Close();
  return 0;
}

void CRemoteCommandServer::Close() {
  if (m_pServer == nullptr) return;
  m_pServer->close();
  delete m_pServer;  // its connections are its children and go with it
  m_pServer = nullptr;
}

bool CRemoteCommandServer::IsListening() const { return m_pServer != nullptr && m_pServer->isListening(); }

void CRemoteCommandServer::OnNewConnection() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Each connection has its own time to send its message; the timer goes
    // with the socket.
    QTimer::singleShot(m_nReadTimeoutMs, socket, [socket] {
      socket->setProperty("done", true);
      socket->abort();
      socket->deleteLater();
    });
    // Bytes may already be waiting.
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void CRemoteCommandServer::OnReadyRead(QLocalSocket* socket) {
  if (socket->property("done").toBool()) return;
  auto drop = [socket] {
    socket->setProperty("done", true);
    socket->abort();
    socket->deleteLater();
  };
  unsigned char message[kRemoteMessageBytes];
  const qint64 seen = socket->peek(reinterpret_cast<char*>(message), kRemoteMessageBytes);
  if (seen < 0) return drop();
  std::uint32_t minutes = 0;
  switch (ParseRemoteCommand(message, static_cast<std::size_t>(seen), &minutes)) {
    case RemoteParse::kNeedMore: return;
    case RemoteParse::kInvalid: return drop();
    case RemoteParse::kValid: break;
  }
  // One message per connection; whatever comes after it is not read.
  socket->setProperty("done", true);
  // Nobody to act on it: no answer, so the sender knows it was not taken.
  if (m_pTarget.isNull()) return drop();
  PostMessage(m_pTarget.data(), WM_REMOTE_COMMAND, minutes, 0);
  const char ack = static_cast<char>(kRemoteAcknowledgement);
  socket->write(&ack, 1);
  // Sends what is written, then closes; disconnected then deletes the socket.
  socket->disconnectFromServer();
}

int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs) {
  const QString name = QString::fromStdString(path);
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(name);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) break;
    socket.abort();
    if (deadline.hasExpired()) return 0;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kRetryPauseMs, deadline.remainingTime())));
    if (deadline.hasExpired()) return 0;
  }
  const auto message = EncodeRemoteCommand(minutes);
  if (socket.write(reinterpret_cast<const char*>(message.data()), kRemoteMessageBytes) !=
      static_cast<qint64>(kRemoteMessageBytes))
    return 0;
  socket.flush();
  // The request counts only once the running instance has answered it.
  char answer = 0;
  while (socket.bytesAvailable() < 1) {
    if (deadline.hasExpired()) return 0;
    if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) return 0;
  }
  if (socket.read(&answer, 1) != 1 || static_cast<unsigned char>(answer) != kRemoteAcknowledgement) return 0;
  socket.abort();
  return 1;
}
