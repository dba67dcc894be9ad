#include "platform/ipc/RemoteChannel.h"

#include "support/MessageRecorder.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
int SendAndServe(const std::string& path, std::uint32_t minutes, int timeoutMs = 3000) {
  auto sent = std::async(std::launch::async, [=] { return SendRemoteCommand(path, minutes, timeoutMs); });
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return sent.get();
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
      {"minutes out of range", BigEndian({4, 0x80000001}), RemoteParse::kInvalid, 0},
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
  };
  for (const auto& c : cases) {
    std::uint32_t minutes = 12345;
    const RemoteParse got = ParseRemoteCommand(reinterpret_cast<const unsigned char*>(c.bytes.constData()),
                                               static_cast<std::size_t>(c.bytes.size()), &minutes);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.result)) << c.name;
    EXPECT_EQ(minutes, c.result == RemoteParse::kValid ? c.minutes : 12345u) << c.name;
  }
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
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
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
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  ASSERT_EQ(server.Listen(path, &window), 1);
  EXPECT_EQ(SendAndServe(path, 4), 1);
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_REMOTE_COMMAND).empty(); }));
}

// 200 clients at once, some sending garbage, some over-long messages, some
// nothing at all; while they are all connected, 50 real requests arrive
// together. Every real one is acted on and acknowledged, no invalid one is,
// and once the crowd has gone the process holds the descriptors it had.
TEST_F(RemoteChannelTest, ACrowdOfBadClientsKeepsNoRequestOutAndLeaksNothing) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  Pump(20);
  const int before = OpenDescriptors();

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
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

}  // namespace
