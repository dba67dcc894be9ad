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

// Connections beyond this many at a time are turned away, so a flood cannot pile up.
constexpr int kMaxOpenConnections = 8;
constexpr int kRetryPauseMs = 50;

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

CRemoteCommandServer::CRemoteCommandServer(QObject* parent) : QObject(parent) {}

CRemoteCommandServer::~CRemoteCommandServer() { Close(); }

int CRemoteCommandServer::Listen(const std::string& path, QObject* target) {
  Close();
  m_pTarget = target;
  m_pServer = new QLocalServer(this);
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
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
  m_nOpenConnections = 0;
}

bool CRemoteCommandServer::IsListening() const { return m_pServer != nullptr && m_pServer->isListening(); }

void CRemoteCommandServer::OnNewConnection() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    if (m_nOpenConnections >= kMaxOpenConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++m_nOpenConnections;
    connect(socket, &QObject::destroyed, this, [this] {
      if (m_nOpenConnections > 0) --m_nOpenConnections;
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(m_nReadTimeoutMs, socket, [socket] {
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
  unsigned char header[4];
  if (socket->bytesAvailable() < 4) return;
  if (socket->peek(reinterpret_cast<char*>(header), 4) != 4) return drop();
  // Check the length before waiting for more, so a wrong or oversized one is dropped at once.
  if (ReadBigEndian32(header) != kRemotePayloadBytes) return drop();
  if (socket->bytesAvailable() < static_cast<qint64>(kRemoteMessageBytes)) return;
  unsigned char message[kRemoteMessageBytes];
  if (socket->read(reinterpret_cast<char*>(message), kRemoteMessageBytes) != static_cast<qint64>(kRemoteMessageBytes))
    return drop();
  const std::uint32_t minutes = ReadBigEndian32(message + 4);
  // One message per connection; whatever comes after it is not read.
  drop();
  if (minutes > kRemoteMaxMinutes) return;
  PostMessage(m_pTarget.data(), WM_REMOTE_COMMAND, minutes, 0);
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
  if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(100, deadline.remainingTime())))) return 0;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(100);
  return 1;
}
