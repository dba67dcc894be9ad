#include "platform/ipc/RemoteChannel.h"

#include "support/MessageRecorder.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <future>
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

class RemoteChannelTest : public ::testing::Test {
 protected:
  CTempDir dir;
  std::string path = RemoteCommandPath(dir.Path());
  CMessageRecorder window;
  CRemoteCommandServer server;

  // Sends raw bytes on a fresh connection; returns whether the server dropped it.
  bool SendRawAndSeeDropped(const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(1000)) return false;
    socket.write(bytes);
    socket.flush();
    return WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; });
  }
};

QByteArray BigEndian(std::initializer_list<std::uint32_t> words) {
  QByteArray out;
  for (std::uint32_t w : words) {
    out.append(static_cast<char>(w >> 24)).append(static_cast<char>(w >> 16));
    out.append(static_cast<char>(w >> 8)).append(static_cast<char>(w));
  }
  return out;
}

TEST_F(RemoteChannelTest, MinutesArriveAsRemoteCommandOnAUserOnlySocket) {
  ASSERT_EQ(server.Listen(path, &window), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << "open to this user only";

  for (std::uint32_t minutes : {5u, 0u, 2147483647u}) EXPECT_EQ(SendRemoteCommand(path, minutes), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 3; }));
  const auto got = window.Of(WM_REMOTE_COMMAND);
  EXPECT_EQ(got[0].wParam, 5u);
  EXPECT_EQ(got[1].wParam, 0u);
  EXPECT_EQ(got[2].wParam, 2147483647u);
  for (const auto& m : got) EXPECT_EQ(m.lParam, 0);
}

TEST_F(RemoteChannelTest, MalformedMessagesAreDroppedAndTheServerKeepsWorking) {
  server.SetReadTimeout(200);
  ASSERT_EQ(server.Listen(path, &window), 1);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"garbage", QByteArray("hello, tollisk!")},
      {"short length", BigEndian({3}) + QByteArray("abc")},
      {"long length", BigEndian({5}) + QByteArray("abcde")},
      {"oversized length", BigEndian({0x7FFFFFFF}) + QByteArray(64, 'x')},
      {"empty length", BigEndian({0})},
      {"minutes out of range", BigEndian({4, 0xFFFFFFFF})},
      {"half a message, then silence", BigEndian({4}) + QByteArray("\0", 1)},
      {"nothing at all", QByteArray()},
  };
  for (const auto& c : cases) EXPECT_TRUE(SendRawAndSeeDropped(c.bytes)) << c.name;
  Pump(50);
  EXPECT_TRUE(window.Of(WM_REMOTE_COMMAND).empty());

  // A good message followed by more bytes: the message counts, the rest is not read.
  EXPECT_TRUE(SendRawAndSeeDropped(BigEndian({4, 9}) + BigEndian({4, 10})));
  EXPECT_EQ(SendRemoteCommand(path, 3), 1);
  ASSERT_TRUE(WaitFor([&] { return window.Of(WM_REMOTE_COMMAND).size() == 2; }));
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[0].wParam, 9u);
  EXPECT_EQ(window.Of(WM_REMOTE_COMMAND)[1].wParam, 3u);
}

TEST_F(RemoteChannelTest, ServerGoneOrTargetGoneLosesTheRequestQuietly) {
  EXPECT_EQ(SendRemoteCommand(path, 5, 200), 0) << "nobody listens";
  {
    CMessageRecorder shortLived;
    ASSERT_EQ(server.Listen(path, &shortLived), 1);
  }
  EXPECT_EQ(SendRemoteCommand(path, 5), 1);
  Pump(100);  // nothing to deliver to, nothing breaks
  server.Close();
  EXPECT_FALSE(server.IsListening());
  EXPECT_EQ(SendRemoteCommand(path, 5, 200), 0);
}

TEST_F(RemoteChannelTest, SecondStartRetriesUntilTheWindowListens) {
  // The sender blocks, as a second start does, so it runs beside this thread.
  auto sent = std::async(std::launch::async, [this] { return SendRemoteCommand(path, 7, 3000); });
  Pump(300);
  ASSERT_EQ(server.Listen(path, &window), 1);
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_REMOTE_COMMAND).empty(); }));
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
  EXPECT_EQ(SendRemoteCommand(path, 4), 1);
  ASSERT_TRUE(WaitFor([&] { return !window.Of(WM_REMOTE_COMMAND).empty(); }));
}

}  // namespace
