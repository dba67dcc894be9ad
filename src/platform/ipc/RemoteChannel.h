#pragma once
// The request channel between a second start and the running instance: a local
// socket at a full path in the user's runtime folder, open to this user only.
//
// One message per connection: a 32-bit big-endian length, which must be 4, then
// the minutes as a 32-bit big-endian number no greater than 2147483647, or
// kRemoteSavePast. The
// running side posts WM_REMOTE_COMMAND (wParam the minutes, lParam 0) to its
// target and answers with one acknowledgement byte; anything else is ignored
// and the connection dropped without an answer. Every connection is read, each
// with its own timeout, so a crowd of idle or hostile clients cannot keep a
// real request out.
// The server runs on the user-interface thread; SendRemoteCommand blocks and
// runs on any thread.

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

class QLocalServer;
class QLocalSocket;

constexpr std::size_t kRemoteMessageBytes = 8;
constexpr std::uint32_t kRemotePayloadBytes = 4;
constexpr std::uint32_t kRemoteMaxMinutes = 0x7FFFFFFFu;
// The request kind beyond the minutes: "save what the ring holds now" (/s).
// An instance that predates it drops it unanswered, like any value above the
// minutes, so the sender reports the request as not taken.
constexpr std::uint32_t kRemoteSavePast = 0x80000000u;
// The running instance's answer to a request it has acted on.
constexpr unsigned char kRemoteAcknowledgement = 0x06;

enum class RemoteParse { kNeedMore, kInvalid, kValid };

// Reads the bytes received so far on one connection. kValid sets *minutes
// (bytes after the eight of the message are not looked at); kInvalid as soon as
// the bytes can no longer become a message; kNeedMore while they still can.
// A plain function of its input: no state, no I/O.
RemoteParse ParseRemoteCommand(const unsigned char* data, std::size_t size, std::uint32_t* minutes);

// The socket's path in a runtime folder.
std::string RemoteCommandPath(const std::string& runtimeFolder);

std::array<unsigned char, kRemoteMessageBytes> EncodeRemoteCommand(std::uint32_t minutes);

class CRemoteCommandServer : public QObject {
  Q_OBJECT
 public:
  explicit CRemoteCommandServer(QObject* parent = nullptr);
  ~CRemoteCommandServer() override;

  // Opens the socket at path, replacing a socket file left by a program that
  // ended without closing it (call it only while holding the single-instance
  // lock). Requests go to target. Returns 1, or 0 when it cannot listen.
  [[nodiscard]] int Listen(const std::string& path, QObject* target);
  void Close();
  bool IsListening() const;

  // A connection that has not sent its message by then is dropped.
  void SetReadTimeout(int milliseconds) { m_nReadTimeoutMs = milliseconds; }

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  QLocalServer* m_pServer = nullptr;
  QPointer<QObject> m_pTarget;
  int m_nReadTimeoutMs = 2000;
};

// Connects to the running instance (retrying while the time lasts), sends the
// minutes and waits for the acknowledgement. Returns 1 only when it arrived
// within timeoutMs of the call, 0 otherwise.
[[nodiscard]] int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs = 3000);
