#pragma once
// The request channel between a second start and the running instance: a local
// socket at a full path in the user's runtime folder, open to this user only.
//
// One message per connection: a 32-bit big-endian length, then the minutes as
// a 32-bit big-endian number no greater than 2147483647. The length is 4, or 4
// plus the length of an activation token that follows the minutes (8 to 256
// printable ASCII bytes: the launcher's XDG_ACTIVATION_TOKEN, with which a
// Wayland compositor lets the running window come to the front). The running
// side hands the token to the window system for the window's next activation,
// posts WM_REMOTE_COMMAND (wParam the minutes, lParam 0) to its target and
// answers with one acknowledgement byte; anything else is ignored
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

constexpr std::size_t kRemoteMessageBytes = 8;  // without a token
constexpr std::uint32_t kRemotePayloadBytes = 4;
constexpr std::size_t kRemoteMinTokenBytes = 8;
constexpr std::size_t kRemoteMaxTokenBytes = 256;
constexpr std::size_t kRemoteMaxMessageBytes = kRemoteMessageBytes + kRemoteMaxTokenBytes;
constexpr std::uint32_t kRemoteMaxMinutes = 0x7FFFFFFFu;
// The running instance's answer to a request it has acted on.
constexpr unsigned char kRemoteAcknowledgement = 0x06;

enum class RemoteParse { kNeedMore, kInvalid, kValid };

// Reads the bytes received so far on one connection. kValid sets *minutes and,
// when given, *token (empty without one; bytes after the message are not looked
// at); kInvalid as soon as the bytes can no longer become a message; kNeedMore
// while they still can. A plain function of its input: no state, no I/O.
RemoteParse ParseRemoteCommand(const unsigned char* data, std::size_t size, std::uint32_t* minutes,
                               std::string* token = nullptr);

// The socket's path in a runtime folder.
std::string RemoteCommandPath(const std::string& runtimeFolder);

std::array<unsigned char, kRemoteMessageBytes> EncodeRemoteCommand(std::uint32_t minutes);
// The message with a token; a token that is not 8 to 256 printable ASCII bytes is left out.
std::string EncodeRemoteCommand(std::uint32_t minutes, const std::string& token);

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
// minutes (and the activation token, when there is one) and waits for the
// acknowledgement. Returns 1 only when it arrived within timeoutMs of the call,
// 0 otherwise.
[[nodiscard]] int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs = 3000,
                                    const std::string& activationToken = {});
