// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/RemoteChannel.h"

#include "platform/ipc/ActivationToken.h"
#include "platform/messages/Messages.h"
#include "platform/system/PastFolder.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kRetryPauseMs = 50;
// Connections the kernel holds for us between two turns of the event loop.
// Each one is taken at once and read under its own timeout, so this only sets
// how many clients may connect in the same instant without being refused.
constexpr int kListenBacklog = 256;
// Out of descriptors, the connections wait in the kernel's queue; the server
// tries again after this pause, by which time the read timeouts of those it
// holds have given some back.
constexpr int kAcceptPauseMs = 100;
// Connections taken in one turn of the event loop, so that a flood does not
// keep the window from its other work; the rest are taken in the next turns.
constexpr int kAcceptsPerTurn = 64;
// The connections held open at once: a quarter of the process's descriptors,
// so that a flood leaves the rest to the recording and the settings. Those
// beyond wait in the kernel's queue until one ends.
constexpr rlim_t kMinConnections = 8;
constexpr rlim_t kMaxConnections = 1024;

int ConnectionLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxConnections;
  return static_cast<int>(std::clamp(limit.rlim_cur / 4, kMinConnections, kMaxConnections));
}

bool SocketAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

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
  if (size >= kRemoteMessageBytes && ReadBigEndian32(data + 4) > kRemoteMaxMinutes &&
      !IsRemoteRequestKind(ReadBigEndian32(data + 4)))
    return RemoteParse::kInvalid;
  // Each byte of the token is checked as it comes.
  for (std::size_t i = kRemoteMessageBytes; i < size && i < kRemoteMessageBytes + tokenBytes; ++i)
    if (data[i] <= 0x20 || data[i] >= 0x7F) return RemoteParse::kInvalid;
  if (size < kRemoteMessageBytes + tokenBytes) return RemoteParse::kNeedMore;
  if (minutes != nullptr) *minutes = ReadBigEndian32(data + 4);
  if (token != nullptr) token->assign(reinterpret_cast<const char*>(data) + kRemoteMessageBytes, tokenBytes);
  return RemoteParse::kValid;
}

// One accepted connection: its descriptor, read as bytes arrive, and the bytes
// of the message so far. Closing it is the server's only answer to anything
// that is not a request.
class CRemoteConnection : public QObject {
 public:
  CRemoteConnection(int descriptor, int* openCount, QObject* parent)
      : QObject(parent),
        fd(descriptor),
        notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
        m_pOpenCount(openCount) {}
  ~CRemoteConnection() override { Close(); }
  CRemoteConnection(const CRemoteConnection&) = delete;
  CRemoteConnection& operator=(const CRemoteConnection&) = delete;

  void Close() {
    notifier->setEnabled(false);
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    --*m_pOpenCount;
  }
  // Closed now, freed once the event loop has left whatever handler runs.
  void Drop() {
    Close();
    deleteLater();
  }

  int fd;
  QSocketNotifier* notifier;
  unsigned char bytes[kRemoteMaxMessageBytes] = {};
  std::size_t have = 0;
  // Answered, and its sender waits for the save's result under this number.
  std::uintptr_t reply = 0;

 private:
  int* m_pOpenCount;  // the server's count of open connections
};

CRemoteCommandServer::CRemoteCommandServer(QObject* parent) : QObject(parent) {}

CRemoteCommandServer::~CRemoteCommandServer() { Close(); }

int CRemoteCommandServer::Listen(const std::string& path, QObject* target) {
  Close();
  m_pTarget = target;
  m_bRefusing = false;
  sockaddr_un addr{};
  if (!SocketAddress(path, &addr)) return 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  const auto* address = reinterpret_cast<const sockaddr*>(&addr);
  int bound = ::bind(fd, address, sizeof addr);
  // A socket file left by an instance that ended without closing it. The caller
  // holds the single-instance lock, so nobody else is listening there.
  struct stat st {};
  if (bound != 0 && errno == EADDRINUSE && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
      ::unlink(path.c_str()) == 0)
    bound = ::bind(fd, address, sizeof addr);
  // Closed to others before anyone can connect.
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0) {
    if (bound == 0) ::unlink(path.c_str());
    ::close(fd);
    return 0;
  }
  m_nListenFd = fd;
  m_strPath = path;
  m_nMaxConnections = ConnectionLimit();
  m_pConnections = new QObject(this);
  m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_pNotifier, &QSocketNotifier::activated, this, &CRemoteCommandServer::OnAcceptable);
  return 1;
}

void CRemoteCommandServer::Close() {
  if (m_nListenFd < 0) return;
  delete m_pNotifier;
  m_pNotifier = nullptr;
  ::close(m_nListenFd);
  m_nListenFd = -1;
  ::unlink(m_strPath.c_str());
  delete m_pConnections;  // every connection still open goes unanswered
  m_pConnections = nullptr;
  m_awaiting.clear();
  if (m_pKeepAlive != nullptr) m_pKeepAlive->stop();
}

void CRemoteCommandServer::ResumeAccepting() {
  if (m_pNotifier != nullptr) m_pNotifier->setEnabled(true);
}

bool CRemoteCommandServer::IsListening() const { return m_nListenFd >= 0; }

void CRemoteCommandServer::OnAcceptable() {
  for (int i = 0; i < kAcceptsPerTurn && m_nListenFd >= 0; ++i) {
    if (m_nOpenConnections >= m_nMaxConnections) return PauseAccepting();
    const int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors or memory all the same: the server stays open and
      // its queue waits.
      return PauseAccepting();
    }
    ++m_nOpenConnections;
    auto* connection = new CRemoteConnection(fd, &m_nOpenConnections, m_pConnections);
    connect(connection->notifier, &QSocketNotifier::activated, this, [this, connection] { OnReadable(connection); });
    // Each connection has its own time to send its message; the timer goes
    // with the connection.
    QTimer::singleShot(m_nReadTimeoutMs, connection, [connection] {
      if (connection->reply == 0) connection->Drop();
    });
  }
}

void CRemoteCommandServer::PauseAccepting() {
  m_pNotifier->setEnabled(false);
  QTimer::singleShot(kAcceptPauseMs, this, &CRemoteCommandServer::ResumeAccepting);
}

void CRemoteCommandServer::OnReadable(CRemoteConnection* connection) {
  if (connection->fd < 0) return;
  if (connection->reply != 0) {
    // Waiting for its result: the sender's bytes are not read, but its going
    // away (the end of the stream) ends the wait.
    char ignored[16];
    const ssize_t got = ::recv(connection->fd, ignored, sizeof ignored, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) connection->Drop();
    return;
  }
  const ssize_t got =
      ::recv(connection->fd, connection->bytes + connection->have, kRemoteMaxMessageBytes - connection->have, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Closed before a whole message came, or broken.
  if (got <= 0) return connection->Drop();
  connection->have += static_cast<std::size_t>(got);
  std::uint32_t minutes = 0;
  std::string token;
  switch (ParseRemoteCommand(connection->bytes, connection->have, &minutes, &token)) {
    case RemoteParse::kNeedMore: return;
    case RemoteParse::kInvalid: return connection->Drop();
    case RemoteParse::kValid: break;
  }
  // One message per connection; whatever comes after it is not read.
  Answer(connection, minutes, token);
}

void CRemoteCommandServer::Answer(CRemoteConnection* connection, std::uint32_t minutes, const std::string& token) {
  const QPointer<QObject> target = m_pTarget;
  if (m_bRefusing || target.isNull()) {
    const char no = static_cast<char>(kRemoteRefusal);
    (void)::send(connection->fd, &no, 1, MSG_NOSIGNAL);
    return connection->Drop();
  }
  // Straight into the connection, not through a buffer: the write fails when
  // the sender has already given up, and then the request is not carried out.
  const bool tellsResult = RemoteTellsResult(minutes);
  const char yes[2] = {static_cast<char>(kRemoteAcknowledgement), static_cast<char>(kRemoteResultFollows)};
  const ssize_t length = tellsResult ? 2 : 1;
  const bool delivered = ::send(connection->fd, yes, static_cast<std::size_t>(length), MSG_NOSIGNAL) == length;
  std::uintptr_t reply = 0;
  if (delivered && tellsResult) {
    reply = ++m_nLastReply;
    connection->reply = reply;
    m_awaiting[reply] = connection;
    if (m_pKeepAlive == nullptr) {
      m_pKeepAlive = new QTimer(this);
      m_pKeepAlive->setInterval(kRemoteKeepAliveMs);
      connect(m_pKeepAlive, &QTimer::timeout, this, &CRemoteCommandServer::KeepAlive);
    }
    m_pKeepAlive->start();
  } else {
    connection->Drop();
  }
  if (!delivered) return;
  if (!token.empty()) UseActivationToken(token);
  // Sent, not posted: nothing, not even an end request, comes between the
  // acknowledgement and the act. The act may run nested loops; nothing here
  // touches the connection after it.
  SendMessage(target.data(), WM_REMOTE_COMMAND, minutes, static_cast<LPARAM>(reply));
}

void CRemoteCommandServer::Report(std::uintptr_t reply, unsigned char result) {
  const auto waiting = m_awaiting.find(reply);
  if (waiting == m_awaiting.end()) return;
  CRemoteConnection* connection = waiting->second.data();
  m_awaiting.erase(waiting);
  if (connection == nullptr || connection->fd < 0) return;
  const char byte = static_cast<char>(result);
  (void)::send(connection->fd, &byte, 1, MSG_NOSIGNAL);  // a sender that is gone has its answer
  connection->Drop();
}

void CRemoteCommandServer::KeepAlive() {
  const char alive = static_cast<char>(kRemoteResultFollows);
  for (auto it = m_awaiting.begin(); it != m_awaiting.end();) {
    CRemoteConnection* connection = it->second.data();
    if (connection != nullptr && connection->fd >= 0 && ::send(connection->fd, &alive, 1, MSG_NOSIGNAL) == 1) {
      ++it;
      continue;
    }
    if (connection != nullptr) connection->Drop();
    it = m_awaiting.erase(it);
  }
  if (m_awaiting.empty()) m_pKeepAlive->stop();
}

namespace {

// The sender's descriptor, closed however the hand-over ends.
struct CSenderSocket {
  int fd = -1;
  ~CSenderSocket() {
    if (fd >= 0) ::close(fd);
  }
};

class CTimerDeadline : public IRemoteDeadline {
 public:
  explicit CTimerDeadline(int timeoutMs) : m_timer(timeoutMs) {}
  bool HasExpired() override { return m_timer.hasExpired(); }
  int RemainingMs() override { return static_cast<int>(std::clamp<qint64>(m_timer.remainingTime(), 0, 60000)); }

 private:
  QDeadlineTimer m_timer;
};

// After a save's acknowledgement: the bytes that keep the sender waiting, then
// its result.
RemoteResult ReadPastResult(int fd, int idleMs) {
  bool follows = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, idleMs);
    if (ready < 0 && errno == EINTR) continue;
    // Silent for too long: an instance that hangs.
    if (ready <= 0) return RemoteResult::kLost;
    unsigned char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // Closed: right after the acknowledgement by an instance that does not
    // tell results; later by one that ended before the save did.
    if (got <= 0) return follows ? RemoteResult::kLost : RemoteResult::kNotTold;
    switch (byte) {
      case kRemoteResultFollows: follows = true; break;
      case kRemotePastSaved: return RemoteResult::kSaved;
      case kRemotePastNothingHeld: return RemoteResult::kNothingHeld;
      default: return RemoteResult::kFailed;
    }
  }
}

}  // namespace

int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs, bool* refused,
                      const std::string& activationToken, RemoteResult* result, int resultIdleMs) {
  CTimerDeadline deadline(timeoutMs);
  return SendRemoteCommand(path, minutes, deadline, refused, activationToken, result, resultIdleMs);
}

int SendRemoteCommand(const std::string& path, std::uint32_t minutes, IRemoteDeadline& deadline, bool* refused,
                      const std::string& activationToken, RemoteResult* result, int resultIdleMs) {
  if (refused != nullptr) *refused = false;
  if (result != nullptr) *result = RemoteResult::kNotTold;
  sockaddr_un addr{};
  if (!SocketAddress(path, &addr)) return 0;
  CSenderSocket socket;
  for (;;) {
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return 0;
    // Not listening yet (a first start still coming up), or its queue is full.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    ::close(socket.fd);
    socket.fd = -1;
    if (deadline.HasExpired()) return 0;
    QThread::msleep(static_cast<unsigned long>(std::min(kRetryPauseMs, deadline.RemainingMs())));
    if (deadline.HasExpired()) return 0;
  }
  const std::string message = EncodeRemoteCommand(minutes, activationToken);
  if (::send(socket.fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    // Closed at once: an instance that is going away.
    if (refused != nullptr) *refused = errno == EPIPE || errno == ECONNRESET;
    return 0;
  }
  unsigned char answer = 0;
  ssize_t got = -1;
  int error = 0;
  while (!deadline.HasExpired()) {
    pollfd p{socket.fd, POLLIN, 0};
    if (::poll(&p, 1, std::max(1, deadline.RemainingMs())) <= 0) continue;
    got = ::recv(socket.fd, &answer, 1, 0);
    error = got < 0 ? errno : 0;
    if (got >= 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) break;
  }
  if (got < 0 && deadline.HasExpired()) {
    // Giving up. From here on the instance can no longer hand us an answer; one
    // that came just before counts, as the instance acts on it.
    (void)::shutdown(socket.fd, SHUT_RD);
    got = ::recv(socket.fd, &answer, 1, MSG_DONTWAIT);
    if (got != 1) return 0;
    // Taken at the last moment; nothing more can be read.
    result = nullptr;
  }
  if (got == 1 && answer == kRemoteAcknowledgement) {
    if (result != nullptr && RemoteTellsResult(minutes)) *result = ReadPastResult(socket.fd, resultIdleMs);
    return 1;
  }
  // The refusal, or closed unanswered: the instance is ending or its window is
  // gone. Any other byte is not from an instance of ours.
  if (refused != nullptr)
    *refused = got == 0 || (got == 1 && answer == kRemoteRefusal) || (got < 0 && error == ECONNRESET);
  return 0;
}

// The stretches a request can carry are those a save of the past takes.
static_assert(kRemoteMaxStretchSeconds == kMaxClockStretchSeconds, "a stretch's longest length has one value");

CRemotePastAsk RemotePastAskOf(std::uint32_t request, std::int64_t nowMs) {
  CRemotePastAsk ask;
  ask.seconds = RemotePastSeconds(request);
  if (IsRemoteStretch(request)) {
    ask.fromMs = LocalClockTimeMs(RemoteStretchFrom(request), nowMs);
    ask.toMs = ask.fromMs + std::int64_t{RemoteStretchLength(request)} * 1000;
  }
  return ask;
}
