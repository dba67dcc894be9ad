#include "platform/ipc/RemoteChannel.h"

#include "platform/ui/Display.h"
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

std::string EncodeRemoteCommand(std::uint32_t minutes, const std::string& token) {
  const auto plain = EncodeRemoteCommand(minutes);
  std::string message(reinterpret_cast<const char*>(plain.data()), plain.size());
  bool fits = token.size() >= kRemoteMinTokenBytes && token.size() <= kRemoteMaxTokenBytes;
  for (const char c : token) fits = fits && c > 0x20 && c < 0x7F;
  if (!fits) return message;
  WriteBigEndian32(reinterpret_cast<unsigned char*>(message.data()),
                   kRemotePayloadBytes + static_cast<std::uint32_t>(token.size()));
  return message + token;
}

RemoteParse ParseRemoteCommand(const unsigned char* data, std::size_t size, std::uint32_t* minutes,
                               std::string* token) {
  if (size < 4) return RemoteParse::kNeedMore;
  // The length is checked before anything else arrives, so a wrong one is
  // refused at once, whatever follows it.
  const std::uint32_t length = ReadBigEndian32(data);
  const std::size_t tokenBytes = length - kRemotePayloadBytes;
  if (length != kRemotePayloadBytes &&
      (length < kRemotePayloadBytes + kRemoteMinTokenBytes || length > kRemotePayloadBytes + kRemoteMaxTokenBytes))
    return RemoteParse::kInvalid;
  if (size >= kRemoteMessageBytes && ReadBigEndian32(data + 4) > kRemoteMaxMinutes) return RemoteParse::kInvalid;
  // Each byte of the token is checked as it comes.
  for (std::size_t i = kRemoteMessageBytes; i < size && i < kRemoteMessageBytes + tokenBytes; ++i)
    if (data[i] <= 0x20 || data[i] >= 0x7F) return RemoteParse::kInvalid;
  if (size < kRemoteMessageBytes + tokenBytes) return RemoteParse::kNeedMore;
  if (minutes != nullptr) *minutes = ReadBigEndian32(data + 4);
  if (token != nullptr) token->assign(reinterpret_cast<const char*>(data) + kRemoteMessageBytes, tokenBytes);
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
  unsigned char message[kRemoteMaxMessageBytes];
  const qint64 seen = socket->peek(reinterpret_cast<char*>(message), kRemoteMaxMessageBytes);
  if (seen < 0) return drop();
  std::uint32_t minutes = 0;
  std::string token;
  switch (ParseRemoteCommand(message, static_cast<std::size_t>(seen), &minutes, &token)) {
    case RemoteParse::kNeedMore: return;
    case RemoteParse::kInvalid: return drop();
    case RemoteParse::kValid: break;
  }
  // One message per connection; whatever comes after it is not read.
  socket->setProperty("done", true);
  // Nobody to act on it: no answer, so the sender knows it was not taken.
  if (m_pTarget.isNull()) return drop();
  if (!token.empty()) UseActivationToken(token);
  PostMessage(m_pTarget.data(), WM_REMOTE_COMMAND, minutes, 0);
  const char ack = static_cast<char>(kRemoteAcknowledgement);
  socket->write(&ack, 1);
  // Sends what is written, then closes; disconnected then deletes the socket.
  socket->disconnectFromServer();
}

int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs,
                      const std::string& activationToken) {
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
  const std::string message = EncodeRemoteCommand(minutes, activationToken);
  if (socket.write(message.data(), static_cast<qint64>(message.size())) != static_cast<qint64>(message.size()))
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
