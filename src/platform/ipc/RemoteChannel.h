// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request channel between a second start and the running instance: a local
// socket at a full path in the user's runtime folder, open to this user only.
//
// One message per connection: a 32-bit big-endian length, then the minutes as
// a 32-bit big-endian number no greater than 2147483647, or one of the request kinds
// beyond them (IsRemoteRequestKind). The length is 4, or 4
// plus the length of an activation token that follows the minutes (8 to 256
// printable ASCII bytes: the launcher's XDG_ACTIVATION_TOKEN, with which a
// Wayland compositor lets the running window come to the front; the running
// side hands it to the window system before it acts). The running side answers with one byte: the
// acknowledgement when it takes the request, the refusal when the instance is ending. Anything else is dropped
// without an answer. Every connection is read, each with its own timeout, so a
// crowd of idle or hostile clients cannot keep a real request out. The server
// holds at most a quarter of the process's descriptors; beyond that, or when
// the process has none left, connections wait in the kernel's queue and the
// server goes on accepting in a moment.
//
// A request is carried out exactly when the sender gets its acknowledgement.
// The running side writes the acknowledgement straight into the connection
// and acts (sends WM_REMOTE_COMMAND, wParam the minutes, lParam 0, to its
// target) only when that write succeeded. A sender that gives up first shuts
// its receiving side, which makes a later write fail, and then looks once more
// for an acknowledgement that came just before. The kernel orders the two, so
// both sides agree: a request read after its sender gave up (the instance was
// stopped, say) is not carried out, and one carried out is never reported as
// lost.
//
// A save of the past says how it ended. Its acknowledgement is followed at
// once by kRemoteResultFollows, sent again every kRemoteKeepAliveMs while the
// save runs (a long ring takes a while to encode) and then by one result byte
// once the file is named or has failed; the connection then closes. The
// target gets the request with lParam a reply number and hands the result to
// Report. A sender of before this reads the acknowledgement alone and goes;
// an instance of before this closes right after it, and the sender then knows
// only that the request was taken.
// The server runs on the user-interface thread; SendRemoteCommand blocks and
// runs on any thread.

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <map>
#include <string>

class QSocketNotifier;
class QTimer;
class CRemoteConnection;

constexpr std::size_t kRemoteMessageBytes = 8;  // without a token
constexpr std::uint32_t kRemotePayloadBytes = 4;
constexpr std::size_t kRemoteMinTokenBytes = 8;
constexpr std::size_t kRemoteMaxTokenBytes = 256;
constexpr std::size_t kRemoteMaxMessageBytes = kRemoteMessageBytes + kRemoteMaxTokenBytes;
constexpr std::uint32_t kRemoteMaxMinutes = 0x7FFFFFFFu;
// The request kind beyond the minutes: "save what the ring holds now" (/s).
// An instance that predates it drops it unanswered, like any value above the
// minutes, so the sender reports the request as not taken.
constexpr std::uint32_t kRemoteSavePast = 0x80000000u;
// The kinds after it: save since the last save (/s new), split the take's
// file (/split) and mark (/m). An instance that predates one drops it.
constexpr std::uint32_t kRemoteSaveNew = 0x80000001u;
constexpr std::uint32_t kRemoteSplit = 0x80000002u;
constexpr std::uint32_t kRemoteMark = 0x80000003u;
// "Save the last N seconds" (/s N): kRemoteSavePastSeconds + N, N from 1 to
// kRemoteMaxPastSeconds. It tells its result as kRemoteSavePast does.
constexpr std::uint32_t kRemoteSavePastSeconds = 0xC0000000u;
constexpr std::uint32_t kRemoteMaxPastSeconds = 25 * 3600;
// "Save that stretch of the clock" (/s HH:MM[:SS]-HH:MM[:SS]): from the
// second of the day `from` (0 to 86399), `length` seconds (1 to
// kRemoteMaxStretchSeconds), as kRemoteSavePastStretch + from * that + length - 1.
// The stretches follow the single kinds and end below the last seconds.
constexpr std::uint32_t kRemoteSavePastStretch = kRemoteMark + 1;
constexpr std::uint32_t kRemoteMaxStretchSeconds = 12000;
constexpr std::uint32_t kRemoteStretchEnd = kRemoteSavePastStretch + 86400 * kRemoteMaxStretchSeconds;
static_assert(kRemoteStretchEnd <= kRemoteSavePastSeconds, "the stretches overlap the last seconds");
constexpr std::uint32_t RemoteStretchRequest(std::uint32_t from, std::uint32_t length) {
  return kRemoteSavePastStretch + from * kRemoteMaxStretchSeconds + (length - 1);
}
constexpr bool IsRemoteStretch(std::uint32_t request) {
  return request >= kRemoteSavePastStretch && request < kRemoteStretchEnd;
}
// The second of the day a stretch begins at, and its length in seconds.
constexpr std::uint32_t RemoteStretchFrom(std::uint32_t request) {
  return (request - kRemoteSavePastStretch) / kRemoteMaxStretchSeconds;
}
constexpr std::uint32_t RemoteStretchLength(std::uint32_t request) {
  return (request - kRemoteSavePastStretch) % kRemoteMaxStretchSeconds + 1;
}
// "Show the past" (/v): the running instance opens "The Past" window. It
// lies after the stretches, below the last seconds.
constexpr std::uint32_t kRemoteShowPast = kRemoteStretchEnd;
static_assert(kRemoteShowPast < kRemoteSavePastSeconds, "the past window's request overlaps the last seconds");
// The saves of the past: what the ring holds, the last seconds, a stretch.
constexpr bool IsRemoteSavePast(std::uint32_t request) {
  return request == kRemoteSavePast || IsRemoteStretch(request) ||
         (request > kRemoteSavePastSeconds && request - kRemoteSavePastSeconds <= kRemoteMaxPastSeconds);
}
// The seconds a save asks for; 0: what the ring holds.
constexpr std::uint32_t RemotePastSeconds(std::uint32_t request) {
  return request > kRemoteSavePastSeconds ? request - kRemoteSavePastSeconds : 0;
}
// What a save of the past asks for: its last seconds (0: what the ring
// holds), or a stretch of the wall clock in milliseconds since 1970 (today's,
// or yesterday's when it begins later than nowMs).
struct CRemotePastAsk {
  std::uint32_t seconds = 0;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};
CRemotePastAsk RemotePastAskOf(std::uint32_t request, std::int64_t nowMs);
// Every request kind beyond the minutes that this instance knows.
constexpr bool IsRemoteRequestKind(std::uint32_t request) {
  return IsRemoteSavePast(request) || (request >= kRemoteSaveNew && request <= kRemoteMark) ||
         request == kRemoteShowPast;
}
// The requests whose acknowledgement is followed by how they ended: the saves.
constexpr bool RemoteTellsResult(std::uint32_t request) {
  return IsRemoteSavePast(request) || request == kRemoteSaveNew;
}
// The running instance's answers: it takes the request, or it is ending and
// does not.
constexpr unsigned char kRemoteAcknowledgement = 0x06;
constexpr unsigned char kRemoteRefusal = 0x15;
// The answers to a save of the past after its acknowledgement.
constexpr unsigned char kRemoteResultFollows = 0x16;
constexpr unsigned char kRemotePastSaved = 0x06;
constexpr unsigned char kRemotePastFailed = 0x15;
constexpr unsigned char kRemotePastNothingHeld = 0x18;  // capture holds no sound yet
constexpr int kRemoteKeepAliveMs = 1000;
// How a save handed over ended, as the sender learnt it.
enum class RemoteResult {
  kNotTold,      // acknowledged by an instance that does not tell results
  kSaved,        // saved under its automatic name
  kFailed,       // the file could not be written or named
  kNothingHeld,  // the ring held no sound to save
  kLost,         // the instance ended or went silent before it said
};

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
  // Stops listening and drops every connection unanswered; the socket file goes.
  void Close();
  bool IsListening() const;
  // From now until the next Listen every request is answered with the refusal
  // and not acted on: the instance is ending.
  void Refuse() { m_bRefusing = true; }

  // A connection that has not sent its message by then is dropped.
  void SetReadTimeout(int milliseconds) { m_nReadTimeoutMs = milliseconds; }
  // The end of the save of the past handed over under that reply number: one
  // of the kRemotePast... bytes goes to its sender and the connection closes.
  // A number not (or no longer) waiting is ignored.
  void Report(std::uintptr_t reply, unsigned char result);

 private:
  void OnAcceptable();
  void PauseAccepting();
  void ResumeAccepting();
  void OnReadable(CRemoteConnection* connection);
  void Answer(CRemoteConnection* connection, std::uint32_t minutes, const std::string& token);
  void KeepAlive();

  int m_nListenFd = -1;
  std::string m_strPath;
  QSocketNotifier* m_pNotifier = nullptr;
  QObject* m_pConnections = nullptr;  // parent of the open connections
  int m_nOpenConnections = 0;
  int m_nMaxConnections = 0;
  QPointer<QObject> m_pTarget;
  int m_nReadTimeoutMs = 2000;
  bool m_bRefusing = false;
  // The connections whose save has not ended yet, by reply number.
  std::map<std::uintptr_t, QPointer<CRemoteConnection>> m_awaiting;
  std::uintptr_t m_nLastReply = 0;
  QTimer* m_pKeepAlive = nullptr;
};

// Connects to the running instance (retrying while the time lasts), sends the
// minutes (and the activation token, when there is one) and waits for the answer. Returns 1 when the request was
// acknowledged (and so is carried out), 0 otherwise. *refused (when given) is
// set when the instance refused it or closed the connection unanswered, as an
// instance that is ending does: its lock is soon free.
// With `result` given, an acknowledged save of the past is waited for until
// the instance tells how it ended, or goes silent for resultIdleMs.
[[nodiscard]] int SendRemoteCommand(const std::string& path, std::uint32_t minutes, int timeoutMs = 3000,
                                    bool* refused = nullptr, const std::string& activationToken = {},
                                    RemoteResult* result = nullptr, int resultIdleMs = 10 * kRemoteKeepAliveMs);

// The sender's time. The overload below takes one of the caller's, so a test
// can make it run out at the moment it chooses instead of waiting for it.
class IRemoteDeadline {
 public:
  virtual ~IRemoteDeadline() = default;
  virtual bool HasExpired() = 0;
  // What is left, in milliseconds; 0 once it has expired.
  virtual int RemainingMs() = 0;
};
[[nodiscard]] int SendRemoteCommand(const std::string& path, std::uint32_t minutes, IRemoteDeadline& deadline,
                                    bool* refused = nullptr, const std::string& activationToken = {},
                                    RemoteResult* result = nullptr, int resultIdleMs = 10 * kRemoteKeepAliveMs);
