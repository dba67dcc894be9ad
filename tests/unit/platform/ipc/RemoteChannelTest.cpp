// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/RemoteChannel.h"

#include "support/MessageRecorder.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A second start blocks until it is answered, so it runs beside this thread,
// which keeps the server's event loop turning meanwhile.
int SendAndServe(const std::string& path, std::uint32_t minutes, int timeoutMs = 3000, bool* refused = nullptr,
                 const std::string& token = {}) {
  auto sent =
      std::async(std::launch::async, [=] { return SendRemoteCommand(path, minutes, timeoutMs, refused, token); });
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return sent.get();
}

// The socket address of a path that fits (the tests' paths are short).
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
  return addr;
}

int OpenDescriptors() {
  return static_cast<int>(
      QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries).size());
}

QByteArray BigEndian(std::initializer_list<std::uint32_t> words) {
  QByteArray out;
  for (std::uint32_t w : words) {
    out.append(static_cast<char>(w >> 24)).append(static_cast<char>(w >> 16));
    out.append(static_cast<char>(w >> 8)).append(static_cast<char>(w));
  }
  return out;
}

class RemoteChannelTest : public ::testing::Test {
 protected:
  CTempDir dir;
  std::string path = RemoteCommandPath(dir.Path());
  CMessageRecorder window;
  CRemoteCommandServer server;

  // Sends raw bytes on a fresh connection; returns whether the server dropped
  // it. What the server answered goes to *answer.
  bool SendRawAndSeeDropped(const QByteArray& bytes, QByteArray* answer = nullptr) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(1000)) return false;
    socket.write(bytes);
    socket.flush();
    QByteArray got;
    const bool dropped = WaitFor([&] {
      got += socket.readAll();
      return socket.state() == QLocalSocket::UnconnectedState;
    });
    got += socket.readAll();
    if (answer != nullptr) *answer = got;
    return dropped;
  }
};

TEST(RemoteParse, ReadsOneMessageAndRefusesEverythingElse) {
  const struct {
    const char* name;
    QByteArray bytes;
    RemoteParse result;
    std::uint32_t minutes;
  } cases[] = {
      {"nothing yet", QByteArray(), RemoteParse::kNeedMore, 0},
      {"part of the length", BigEndian({4}).left(3), RemoteParse::kNeedMore, 0},
      {"length, no minutes yet", BigEndian({4}), RemoteParse::kNeedMore, 0},
      {"length and half the minutes", BigEndian({4, 9}).left(6), RemoteParse::kNeedMore, 0},
      {"a message", BigEndian({4, 9}), RemoteParse::kValid, 9},
      {"zero minutes", BigEndian({4, 0}), RemoteParse::kValid, 0},
      {"the largest minutes", BigEndian({4, 0x7FFFFFFF}), RemoteParse::kValid, 0x7FFFFFFF},
      {"a message and more", BigEndian({4, 9, 4, 10}), RemoteParse::kValid, 9},
      {"the save-the-past request", BigEndian({4, kRemoteSavePast}), RemoteParse::kValid, kRemoteSavePast},
      {"the save-since-the-last-save request", BigEndian({4, kRemoteSaveNew}), RemoteParse::kValid, kRemoteSaveNew},
      {"the split request", BigEndian({4, kRemoteSplit}), RemoteParse::kValid, kRemoteSplit},
      {"the mark request", BigEndian({4, kRemoteMark}), RemoteParse::kValid, kRemoteMark},
      {"the first stretch, after the mark", BigEndian({4, kRemoteMark + 1}), RemoteParse::kValid, kRemoteMark + 1},
      {"the last seconds", BigEndian({4, kRemoteSavePastSeconds + 150}), RemoteParse::kValid,
       kRemoteSavePastSeconds + 150},
      {"no seconds", BigEndian({4, kRemoteSavePastSeconds}), RemoteParse::kInvalid, 0},
      {"a stretch of the clock", BigEndian({4, RemoteStretchRequest(50520, 180)}), RemoteParse::kValid,
       RemoteStretchRequest(50520, 180)},
      {"the past window", BigEndian({4, kRemoteShowPast}), RemoteParse::kValid, kRemoteShowPast},
      {"beyond the past window", BigEndian({4, kRemoteShowPast + 1}), RemoteParse::kInvalid, 0},
      {"seconds beyond 25 hours", BigEndian({4, kRemoteSavePastSeconds + kRemoteMaxPastSeconds + 1}),
       RemoteParse::kInvalid, 0},
      {"all bits set", BigEndian({4, 0xFFFFFFFF}), RemoteParse::kInvalid, 0},
      // A short length followed by what would be a message if the length were skipped or read as a count.
      {"length 0, then a message", BigEndian({0, 4, 7}), RemoteParse::kInvalid, 0},
      {"length 1, then a message", BigEndian({1, 4, 7}), RemoteParse::kInvalid, 0},
      {"length 2, then a message", BigEndian({2, 4, 7}), RemoteParse::kInvalid, 0},
      {"length 3, then a message", BigEndian({3, 4, 7}), RemoteParse::kInvalid, 0},
      {"length 3 alone", BigEndian({3}), RemoteParse::kInvalid, 0},
      {"length 5", BigEndian({5, 7}) + QByteArray(1, 'x'), RemoteParse::kInvalid, 0},
      {"an oversized length", BigEndian({0x7FFFFFFF}) + QByteArray(64, 'x'), RemoteParse::kInvalid, 0},
      {"text", QByteArray("hello, tollisk!"), RemoteParse::kInvalid, 0},
      // An activation token of 8 to 256 printable bytes may follow the minutes.
      {"a message with a token", BigEndian({4 + 10, 3}) + "tok-123456", RemoteParse::kValid, 3},
      {"a token on its way", BigEndian({4 + 10, 3}) + "tok-12", RemoteParse::kNeedMore, 0},
      {"a token of 7 bytes", BigEndian({4 + 7, 3}) + "tok-123", RemoteParse::kInvalid, 0},
      {"a token of 8 bytes", BigEndian({4 + 8, 3}) + "tok-1234", RemoteParse::kValid, 3},
      {"a token of 256 bytes", BigEndian({4 + 256, 3}) + QByteArray(256, 'a'), RemoteParse::kValid, 3},
      {"a token of 257 bytes", BigEndian({4 + 257, 3}) + QByteArray(257, 'a'), RemoteParse::kInvalid, 0},
      {"a token with a space", BigEndian({4 + 10, 3}) + "tok 12", RemoteParse::kInvalid, 0},
      {"a token with a control byte", BigEndian({4 + 10, 3}) + QByteArray("tok\n"), RemoteParse::kInvalid, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t minutes = 12345;
    const RemoteParse got = ParseRemoteCommand(reinterpret_cast<const unsigned char*>(c.bytes.constData()),
                                               static_cast<std::size_t>(c.bytes.size()), &minutes);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.result)) << c.name;
    EXPECT_EQ(minutes, c.result == RemoteParse::kValid ? c.minutes : 12345u) << c.name;
  }
}

// The request kinds beyond the minutes share one number space: each value is
// one kind alone, and only the saves tell how they ended.
TEST(RemoteParse, EachRequestKindIsItselfAlone) {
  const struct {
    const char* name;
    std::uint32_t request;
    bool save;     // a save of the past: the ring's, the last seconds or a stretch
    bool stretch;  // a stretch of the clock
    bool tells;    // its result follows the acknowledgement
  } cases[] = {
      {"what the ring holds", kRemoteSavePast, true, false, true},
      {"since the last save", kRemoteSaveNew, false, false, true},
      {"split", kRemoteSplit, false, false, false},
      {"mark", kRemoteMark, false, false, false},
      {"the past window", kRemoteShowPast, false, false, false},
      {"the first stretch", RemoteStretchRequest(0, 1), true, true, true},
      {"the last stretch", RemoteStretchRequest(86399, kRemoteMaxStretchSeconds), true, true, true},
      {"the last seconds", kRemoteSavePastSeconds + 1, true, false, true},
      {"25 hours", kRemoteSavePastSeconds + kRemoteMaxPastSeconds, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsRemoteRequestKind(c.request));
    EXPECT_EQ(IsRemoteSavePast(c.request), c.save);
    EXPECT_EQ(IsRemoteStretch(c.request), c.stretch);
    EXPECT_EQ(RemoteTellsResult(c.request), c.tells);
    for (const auto& other : cases) {
      if (&other != &c) {
        EXPECT_NE(c.request, other.request) << other.name;
      }
    }
  }
  EXPECT_EQ(RemoteStretchFrom(RemoteStretchRequest(50520, 180)), 50520u);
  EXPECT_EQ(RemoteStretchLength(RemoteStretchRequest(50520, 180)), 180u);
  EXPECT_FALSE(IsRemoteRequestKind(kRemoteShowPast + 1));
}

TEST_F(RemoteChannelTest, MinutesArriveAsRemoteCommandOnAUserOnlySocket) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << "open to this user only";

  for (std::uint32_t minutes : {5u, 0u, 2147483647u}) EXPECT_EQ(SendAndServe(path, minutes), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 3; }));
  const auto got = window.Of(WM_REMOTE_COMMAND);
  EXPECT_EQ(got[0].wParam, 5u);
  EXPECT_EQ(got[1].wParam, 0u);
  EXPECT_EQ(got[2].wParam, 2147483647u);
  for (const auto& m : got) EXPECT_EQ(m.lParam, 0);
}

// The launcher's activation token goes with the request, and the running side
// hands it to the window system before the window is shown.
TEST_F(RemoteChannelTest, AnActivationTokenTravelsWithTheRequest) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  qunsetenv("XDG_ACTIVATION_TOKEN");
  std::uint32_t minutes = 0;
  std::string token;
  const std::string encoded = EncodeRemoteCommand(7, "launcher_token-42");
  ASSERT_EQ(
      ParseRemoteCommand(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), &minutes, &token),
      RemoteParse::kValid);
  EXPECT_EQ(minutes, 7u);
  EXPECT_EQ(token, "launcher_token-42");
  EXPECT_EQ(EncodeRemoteCommand(7, "bad token").size(), kRemoteMessageBytes) << "an unfit token is left out";

  // The shortest and the longest token the encoder lets through, and one between.
  std::string longest(kRemoteMaxTokenBytes, 'x');
  for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>('!' + i % 94);
  const std::string tokens[] = {"launcher_token-42", std::string(kRemoteMinTokenBytes, 't'), longest};
  std::size_t sent = 0;
  for (const std::string& t : tokens) {
    SCOPED_TRACE(t.size());
    ASSERT_EQ(EncodeRemoteCommand(7, t).size(), kRemoteMessageBytes + t.size()) << "the encoder keeps it";
    EXPECT_EQ(SendAndServe(path, 0, 3000, nullptr, t), 1);
    ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == sent + 1; }));
    ++sent;
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray::fromStdString(t));
  }
  qunsetenv("XDG_ACTIVATION_TOKEN");
  EXPECT_EQ(SendAndServe(path, 0), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == sent + 1; }));
  EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty()) << "no token, none set";
}

TEST_F(RemoteChannelTest, MalformedMessagesAreDroppedUnansweredAndTheServerKeepsWorking) {
  server.SetReadTimeout(200);
  ASSERT_EQ(server.Listen(path, &window), 1);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"garbage", QByteArray("hello, tollisk!")},
      {"length 0, then a message", BigEndian({0, 4, 7})},
      {"length 1, then a message", BigEndian({1, 4, 7})},
      {"length 2, then a message", BigEndian({2, 4, 7})},
      {"length 3, then a message", BigEndian({3, 4, 7})},
      {"long length", BigEndian({5}) + QByteArray("abcde")},
      {"oversized length", BigEndian({0x7FFFFFFF}) + QByteArray(64, 'x')},
      {"empty length", BigEndian({0})},
      {"minutes out of range", BigEndian({4, 0xFFFFFFFF})},
      {"half a message, then silence", BigEndian({4}) + QByteArray("\0", 1)},
      {"nothing at all", QByteArray()},
  };
  for (const auto& c : cases) {
    QByteArray answer;
    EXPECT_TRUE(SendRawAndSeeDropped(c.bytes, &answer)) << c.name;
    EXPECT_TRUE(answer.isEmpty()) << c.name << ": no acknowledgement";
  }
  Pump(50);
  EXPECT_TRUE(window.Of(WM_REMOTE_COMMAND).empty());

  // A good message followed by more bytes: the message counts and is
  // acknowledged, the rest is not read.
  QByteArray answer;
  EXPECT_TRUE(SendRawAndSeeDropped(BigEndian({4, 9}) + BigEndian({4, 10}), &answer));
  EXPECT_EQ(answer, QByteArray(1, static_cast<char>(kRemoteAcknowledgement)));
  EXPECT_EQ(SendAndServe(path, 3), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 2; }));
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 9u);
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[1].wParam, 3u);
}

TEST_F(RemoteChannelTest, ARequestNobodyTakesIsReportedAsNotHandedOver) {
  EXPECT_EQ(SendAndServe(path, 5, 200), 0) << "nobody listens";
  {
    CMessageRecorder shortLived;
    ASSERT_EQ(server.Listen(path, &shortLived), 1);
  }
  EXPECT_EQ(SendAndServe(path, 5), 0) << "the window is gone: no acknowledgement";
  server.Close();
  EXPECT_FALSE(server.IsListening());
  EXPECT_EQ(SendAndServe(path, 5, 200), 0);

  // A server that accepts but never answers: the sender gives up after its time.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr = AddressOf(path);
  ::unlink(path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendRemoteCommand(path, 5, 500), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(took.count(), 450);
  EXPECT_LT(took.count(), 2500);
  ::close(fd);
}

TEST_F(RemoteChannelTest, SecondStartRetriesUntilTheWindowListens) {
  auto sent = std::async(std::launch::async, [this] { return SendRemoteCommand(path, 7, 3000); });
  Pump(300);
  ASSERT_EQ(server.Listen(path, &window), 1);
  ASSERT_TRUE(WaitFor([&] {
    return !window.Of(WM_REMOTE_COMMAND).empty() &&
           sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 7u);
  EXPECT_EQ(sent.get(), 1);
}

TEST_F(RemoteChannelTest, ASocketFileLeftByACrashIsReplaced) {
  // A bound socket whose program ended without removing it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));
  sockaddr_un addr = AddressOf(path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  ASSERT_EQ(server.Listen(path, &window), 1);
  EXPECT_EQ(SendAndServe(path, 4), 1);
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_REMOTE_COMMAND).empty(); }));
}

// Only a socket is taken for one left by a crash: a file or a link the user
// keeps at that path stays as it is, and the instance does not listen.
TEST_F(RemoteChannelTest, WhatIsNoSocketAtTheSocketPathStaysAndListeningFails) {
  const std::string target = dir.File("kept.txt");
  {
    QFile f(QString::fromStdString(target));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("the user's own file\n"), 20);
  }
  const struct {
    const char* name;
    std::function<bool()> make;
    bool link;
  } cases[] = {
      {"a regular file", [&] { return QFile::copy(QString::fromStdString(target), QString::fromStdString(path)); },
       false},
      {"a link to a file", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    ASSERT_TRUE(c.make());
    EXPECT_EQ(server.Listen(path, &window), 0);
    EXPECT_FALSE(server.IsListening());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "the path was removed";
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
    QFile kept(QString::fromStdString(path));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own file\n"));
  }
}

// 200 clients at once, some sending garbage, some over-long messages, some
// nothing at all; while they are all connected, 50 real requests arrive
// together. Every real one is acted on and acknowledged, no invalid one is,
// and once the crowd has gone the process holds the descriptors it had.
TEST_F(RemoteChannelTest, ACrowdOfBadClientsKeepsNoRequestOutAndLeaksNothing) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  Pump(20);
  const int before = OpenDescriptors();

  sockaddr_un addr = AddressOf(path);
  std::vector<int> crowd;
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "client " << i << ": " << errno;
    QByteArray bytes;
    switch (i % 4) {
      case 0: break;  // never sends
      case 1: bytes = QByteArray("GET / HTTP/1.0\r\n\r\n"); break;
      case 2: bytes = BigEndian({0x10000}) + QByteArray(4096, 'z'); break;          // over-long
      case 3: bytes = BigEndian({static_cast<std::uint32_t>(i % 3), 4, 1}); break;  // a short length
    }
    if (!bytes.isEmpty()) (void)::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
    crowd.push_back(fd);
  }

  std::vector<std::future<int>> requests;
  for (std::uint32_t m = 1; m <= 50; ++m)
    requests.push_back(std::async(std::launch::async, [this, m] { return SendRemoteCommand(path, 1000 + m, 3000); }));
  auto allDone = [&] {
    return std::all_of(requests.begin(), requests.end(), [](std::future<int>& f) {
      return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
  };
  ASSERT_TRUE(WaitFor(allDone, 5000));
  int acknowledged = 0;
  for (auto& f : requests) acknowledged += f.get();
  EXPECT_EQ(acknowledged, 50);
  Pump(20);
  std::vector<WPARAM> minutes;
  for (const auto& m : window.Of(WM_REMOTE_COMMAND)) minutes.push_back(m.wParam);
  std::sort(minutes.begin(), minutes.end());
  ASSERT_EQ(minutes.size(), 50u) << "only the real requests are acted on";
  for (std::uint32_t m = 1; m <= 50; ++m) EXPECT_EQ(minutes[m - 1], 1000 + m);

  // The silent ones are cut off after their own two seconds.
  auto allClosedByServer = [&] {
    for (int fd : crowd) {
      char c;
      const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
      if (n < 0 && errno == EAGAIN) return false;  // still open at the server
      if (n > 0) return false;                     // an answer to an invalid message
    }
    return true;
  };
  EXPECT_TRUE(WaitFor(allClosedByServer, 4000));
  for (int fd : crowd) ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == before; }, 2000))
      << OpenDescriptors() << " descriptors open, " << before << " before";
}

// Stands in for the running instance: accepts one connection, reads the
// request and answers with the bytes given (none: closes unanswered).
class CFakeInstance {
 public:
  CFakeInstance(const std::string& path, QByteArray answer) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = AddressOf(path);
    ::unlink(path.c_str());
    m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 4) == 0;
    if (!m_ok) return;
    m_thread = std::thread([this, answer] {
      const int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      char request[kRemoteMessageBytes];
      std::size_t have = 0;
      while (have < sizeof request) {
        const ssize_t n = ::recv(c, request + have, sizeof request - have, 0);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      if (!answer.isEmpty()) (void)::send(c, answer.constData(), static_cast<std::size_t>(answer.size()), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~CFakeInstance() {
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_ok; }

 private:
  int m_fd = -1;
  bool m_ok = false;
  std::thread m_thread;
};

// Only the acknowledgement counts as taken; the refusal, or a close without
// an answer, tells the sender the instance is going away; any other byte is
// neither.
TEST_F(RemoteChannelTest, OnlyTheAcknowledgementByteCountsAsHandedOver) {
  const struct {
    const char* name;
    QByteArray answer;
    int result;
    bool refused;
  } cases[] = {
      {"the acknowledgement", QByteArray(1, static_cast<char>(kRemoteAcknowledgement)), 1, false},
      {"the acknowledgement and more", QByteArray("\x06xyz"), 1, false},
      {"a zero byte", QByteArray(1, '\0'), 0, false},
      {"the acknowledgement plus one", QByteArray(1, static_cast<char>(kRemoteAcknowledgement + 1)), 0, false},
      {"the acknowledgement's high bit set", QByteArray(1, static_cast<char>(kRemoteAcknowledgement | 0x80)), 0, false},
      {"a letter, then the acknowledgement", QByteArray("A\x06"), 0, false},
      {"0xFF", QByteArray(1, static_cast<char>(0xFF)), 0, false},
      {"the refusal", QByteArray(1, static_cast<char>(kRemoteRefusal)), 0, true},
      {"closed unanswered", QByteArray(), 0, true},
  };
  for (const auto& c : cases) {
    CFakeInstance peer(path, c.answer);
    ASSERT_TRUE(peer.Ok());
    bool refused = !c.refused;
    EXPECT_EQ(SendRemoteCommand(path, 5, 2000, &refused), c.result) << c.name;
    EXPECT_EQ(refused, c.refused) << c.name;
  }
}

// The sender gives up while the instance's loop is not turning (as when it
// is stopped); the request read afterwards is not carried out.
TEST_F(RemoteChannelTest, ARequestWhoseSenderGaveUpIsNotCarriedOut) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  bool refused = true;
  // On this thread: the server cannot answer before the sender's time is up.
  EXPECT_EQ(SendRemoteCommand(path, 9, 300, &refused), 0);
  EXPECT_FALSE(refused) << "no answer is not a refusal";
  Pump(300);
  EXPECT_TRUE(window.Of(WM_REMOTE_COMMAND).empty()) << "read after its sender gave up";
  // The server is none the worse for it.
  EXPECT_EQ(SendAndServe(path, 4), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; }));
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 4u);
}

// The sender's time runs out, and just then, before the sender stops
// listening, the instance answers and acts: the request counts as handed over,
// as the instance carries it out. The sender's deadline is the test's own: it
// runs out after one wait without an answer, and lets the instance answer at
// that moment; the instance's loop turns only then.
TEST_F(RemoteChannelTest, AnAcknowledgementJustAsTheSendersTimeRunsOutCounts) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  std::promise<void> timeUp;
  std::promise<void> answered;
  class CDeadline : public IRemoteDeadline {
   public:
    CDeadline(std::promise<void>& up, std::promise<void>& answer) : m_up(up), m_answered(answer.get_future()) {}
    bool HasExpired() override {
      if (++m_checks < 2) return false;  // one wait first
      if (m_checks == 2) {
        m_up.set_value();
        m_answered.wait();
      }
      return true;
    }
    int RemainingMs() override { return m_checks < 2 ? 1 : 0; }
    int m_checks = 0;

   private:
    std::promise<void>& m_up;
    std::future<void> m_answered;
  } deadline(timeUp, answered);
  bool refused = true;
  auto sent = std::async(std::launch::async, [&] { return SendRemoteCommand(path, 6, deadline, &refused); });
  // The event loop stands still until the sender's time is up.
  const bool up = timeUp.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool acted = up && WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; });
  answered.set_value();  // whatever happened, the sender goes on
  ASSERT_TRUE(up) << "the sender never ran out of time";
  ASSERT_TRUE(acted) << "the instance did not act";
  EXPECT_EQ(sent.get(), 1) << "an acknowledged request was reported as not handed over";
  EXPECT_FALSE(refused);
  EXPECT_GE(deadline.m_checks, 2) << "the sender's time did run out";
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 6u);
}

// An instance that is ending refuses at once, acts on nothing, and a new
// Listen takes requests again.
TEST_F(RemoteChannelTest, ARefusingServerAnswersWithTheRefusalAndActsOnNothing) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  server.Refuse();
  for (std::uint32_t minutes : {0u, 1u}) {
    bool refused = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendAndServe(path, minutes, 3000, &refused), 0);
    EXPECT_TRUE(refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "answered, not timed out";
  }
  Pump(50);
  EXPECT_TRUE(window.Of(WM_REMOTE_COMMAND).empty());
  ASSERT_EQ(server.Listen(path, &window), 1);
  EXPECT_EQ(SendAndServe(path, 2), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; }));
}

// Out of descriptors, the server keeps its socket and its queue, and serves
// again once descriptors come back.
TEST_F(RemoteChannelTest, RunningOutOfDescriptorsDoesNotCloseTheServer) {
  server.SetReadTimeout(300);
  ASSERT_EQ(server.Listen(path, &window), 1);
  Pump(20);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 24);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { (void)::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  sockaddr_un addr = AddressOf(path);
  // Clients until the table is full, then a turn of the loop: the server
  // finds no descriptor for them.
  std::vector<int> crowd;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    crowd.push_back(fd);
  }
  ASSERT_GT(crowd.size(), 10u);
  Pump(300);
  EXPECT_TRUE(server.IsListening());
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << "the socket file stays";
  // Half go away; the rest are taken as descriptors come back, and time out.
  for (std::size_t i = 0; i < crowd.size() / 2; ++i) ::close(crowd[i]);
  Pump(600);
  for (std::size_t i = crowd.size() / 2; i < crowd.size(); ++i) ::close(crowd[i]);
  EXPECT_EQ(SendAndServe(path, 6), 1) << "still at the low limit";
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; }));
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 6u);
}

// A flood takes no more than a quarter of the process's descriptors; the
// rest stay for the recording and the settings, and the clients beyond wait.
TEST_F(RemoteChannelTest, AFloodHoldsAQuarterOfTheDescriptorsAtMost) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 200;
  ASSERT_GT(low.rlim_cur, static_cast<rlim_t>(OpenDescriptors() + 120 + 50));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { (void)::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  server.SetReadTimeout(400);
  ASSERT_EQ(server.Listen(path, &window), 1);
  Pump(20);
  const int before = OpenDescriptors();

  sockaddr_un addr = AddressOf(path);
  std::vector<int> crowd;
  for (int i = 0; i < 120; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    crowd.push_back(fd);
  }
  Pump(200);
  EXPECT_EQ(OpenDescriptors() - before - 120, 50) << "held by the server";
  // The silent ones time out in turn and the waiting ones are taken; a real
  // request behind them all still gets its answer once they are gone.
  auto sent = std::async(std::launch::async, [this] { return SendRemoteCommand(path, 8, 5000); });
  ASSERT_TRUE(WaitFor([&] { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5000));
  EXPECT_EQ(sent.get(), 1);
  for (int fd : crowd) ::close(fd);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; }));
}

}  // namespace

namespace {

// A save of the past sent beside this thread, which turns the server's loop
// meanwhile: the sender's result, and whether it was acknowledged.
struct SaveSent {
  int acknowledged = 0;
  RemoteResult result = RemoteResult::kNotTold;
};
std::future<SaveSent> SendSave(const std::string& path, int idleMs) {
  return std::async(std::launch::async, [=] {
    SaveSent sent;
    sent.acknowledged = SendRemoteCommand(path, kRemoteSavePast, 3000, nullptr, {}, &sent.result, idleMs);
    return sent;
  });
}
SaveSent Serve(std::future<SaveSent>& sent) {
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return sent.get();
}

}  // namespace

// The sender of a save waits for its end, however long the save takes while
// the instance keeps saying it runs, and hears how it ended; the other
// requests are answered with the acknowledgement alone.
TEST_F(RemoteChannelTest, ASaveOfThePastTellsItsSenderHowItEnded) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  const struct {
    unsigned char report;
    RemoteResult result;
    int afterMs;  // how long the save runs
  } cases[] = {
      {kRemotePastSaved, RemoteResult::kSaved, 2 * kRemoteKeepAliveMs + 500},  // longer than the sender's idle time
      {kRemotePastFailed, RemoteResult::kFailed, 0},
      {kRemotePastNothingHeld, RemoteResult::kNothingHeld, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.report});
    window.messages.clear();
    auto sent = SendSave(path, kRemoteKeepAliveMs + 500);
    ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_REMOTE_COMMAND).empty(); }));
    const CMessageRecorder::Message request = window.Of(WM_REMOTE_COMMAND)[0];
    EXPECT_EQ(request.wParam, kRemoteSavePast);
    ASSERT_NE(request.lParam, 0) << "a reply number";
    Pump(c.afterMs);
    server.Report(static_cast<std::uintptr_t>(request.lParam), c.report);
    const SaveSent got = Serve(sent);
    EXPECT_EQ(got.acknowledged, 1);
    EXPECT_EQ(got.result, c.result);
    server.Report(static_cast<std::uintptr_t>(request.lParam), kRemotePastFailed);  // once only: ignored
  }
  // An instance that ends before its save does: the sender knows it was taken, not how it ended.
  window.messages.clear();
  auto sent = SendSave(path, 5000);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 1; }));
  server.Close();
  const SaveSent got = Serve(sent);
  EXPECT_EQ(got.acknowledged, 1);
  EXPECT_EQ(got.result, RemoteResult::kLost);
}

// What the sender makes of the bytes after its acknowledgement, from an
// instance of any age.
TEST_F(RemoteChannelTest, TheSenderReadsASavesResultFromWhatFollowsTheAcknowledgement) {
  const struct {
    const char* name;
    QByteArray answer;
    RemoteResult result;
  } cases[] = {
      {"the acknowledgement alone (an older instance)", QByteArray("\x06"), RemoteResult::kNotTold},
      {"kept waiting, then closed", QByteArray("\x06\x16\x16"), RemoteResult::kLost},
      {"kept waiting, then saved", QByteArray("\x06\x16\x16\x06"), RemoteResult::kSaved},
      {"failed", QByteArray("\x06\x16\x15"), RemoteResult::kFailed},
      {"nothing held", QByteArray("\x06\x16\x18"), RemoteResult::kNothingHeld},
      {"a byte of no meaning", QByteArray("\x06\x16z"), RemoteResult::kFailed},
  };
  for (const auto& c : cases) {
    CFakeInstance peer(path, c.answer);
    ASSERT_TRUE(peer.Ok());
    RemoteResult result = RemoteResult::kSaved;
    EXPECT_EQ(SendRemoteCommand(path, kRemoteSavePast, 2000, nullptr, {}, &result), 1) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}
