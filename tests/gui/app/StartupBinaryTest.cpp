// The built program's start-up, with the scripted dialogs: a wrong command line
// prints the usage message and ends; a second start hands over and ends at
// once without a window while the first one runs.

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(TOLLISK_BINARY_DIR "/bin/tollisk");

QProcessEnvironment Environment(const CTempDir& runtime) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"), QStringLiteral("1"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.Path()));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(runtime.File("config")));
  env.insert(QStringLiteral("HOME"), QString::fromStdString(runtime.File("home")));
  return env;
}

TEST(StartupBinaryTest, WrongArgumentsPrintTheUsageAndEnd) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CTempDir runtime;
  for (const QStringList& args :
       {QStringList{QStringLiteral("/b")}, QStringList{QStringLiteral("-A")}, QStringList{QStringLiteral("5")}}) {
    QProcess p;
    p.setProcessEnvironment(Environment(runtime));
    p.start(kProgram, args);
    ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(
        err.contains(QStringLiteral("[tollisk] Usage:  tollisk [/a MINS | /s]\n\n  /a\tAutomatically record for "
                                    "MINS minutes\n  /s\tSave the last seconds that the running Tollisk heard\n")))
        << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
}

TEST(StartupBinaryTest, SecondStartEndsAtOnceWhileTheFirstRuns) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CTempDir runtime;
  QProcess first;
  first.setProcessEnvironment(Environment(runtime));
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  // The first instance is up once its request socket is there.
  const QString socket = QString::fromStdString(runtime.File("Corvane Tollisk.socket"));
  QDeadlineTimer up(10000);
  while (!QFile::exists(socket) && !up.hasExpired() && first.state() == QProcess::Running) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(socket)) << QString::fromUtf8(first.readAllStandardError()).toStdString();

  QProcess second;
  second.setProcessEnvironment(Environment(runtime));
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("0")});
  EXPECT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty()) << "nothing is shown by a forwarding start";
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();  // the instance this test started, by its process
  if (!first.waitForFinished(5000)) {
    first.kill();
    first.waitForFinished(5000);
  }
}

// The sockets the process holds open (the recording it may have started
// holds a file besides, which is no leak).
int OpenDescriptorsOf(qint64 pid) {
  const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
  int sockets = 0;
  for (const QString& fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries))
    if (QFile::symLinkTarget(folder + QLatin1Char('/') + fd).contains(QLatin1String("socket:"))) ++sockets;
  return sockets;
}

// A crowd of clients that never send, send garbage or send over-long messages
// does not keep a second start's request out; the instance drops them all and
// ends up with the descriptors it had.
TEST(StartupBinaryTest, TwoHundredBadClientsDoNotKeepARequestOut) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CTempDir runtime;
  QDir().mkpath(QString::fromStdString(runtime.File("config/Corvane")));
  QDir().mkpath(QString::fromStdString(runtime.File("rec")));
  {
    QFile ini(QString::fromStdString(runtime.File("config/Corvane/Skyhollow.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + QByteArray::fromStdString(runtime.File("rec")) + "\n");
  }
  QProcess first;
  QProcessEnvironment env = Environment(runtime);
  env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(runtime.File("data")));
  first.setProcessEnvironment(env);
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  const std::string socketPath = runtime.File("Corvane Tollisk.socket");
  const QString socket = QString::fromStdString(socketPath);
  QDeadlineTimer up(10000);
  while (!QFile::exists(socket) && !up.hasExpired() && first.state() == QProcess::Running) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(socket));
  QThread::msleep(300);
  const int before = OpenDescriptorsOf(first.processId());

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  std::vector<int> crowd;
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "client " << i;
    static const char kGarbage[] = "\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x05";
    static const char kLong[] = "\x00\x01\x00\x00xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    if (i % 3 == 1) (void)::send(fd, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
    if (i % 3 == 2) (void)::send(fd, kLong, sizeof kLong - 1, MSG_NOSIGNAL);
    crowd.push_back(fd);
  }

  QProcess second;
  second.setProcessEnvironment(Environment(runtime));
  const auto start = std::chrono::steady_clock::now();
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(5000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second.exitCode(), 0) << QString::fromUtf8(second.readAllStandardError()).toStdString();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 3000);
  EXPECT_EQ(first.state(), QProcess::Running);

  // The silent ones are dropped after their two seconds.
  QThread::msleep(2500);
  for (int fd : crowd) ::close(fd);
  QDeadlineTimer settled(3000);
  while (OpenDescriptorsOf(first.processId()) != before && !settled.hasExpired()) QThread::msleep(50);
  EXPECT_EQ(OpenDescriptorsOf(first.processId()), before);

  // The request was acted on: the instance records, and its window still
  // answers a further request.
  QByteArray err;
  QDeadlineTimer recording(5000);
  while (!err.contains("recording block") && !recording.hasExpired()) {
    first.waitForReadyRead(100);
    err += first.readAllStandardError();
  }
  EXPECT_TRUE(err.contains("recording block")) << err.toStdString();
  QProcess third;
  third.setProcessEnvironment(Environment(runtime));
  third.start(kProgram, {});
  EXPECT_TRUE(third.waitForFinished(5000));
  EXPECT_EQ(third.exitCode(), 0);

  first.terminate();  // ends as the automatic stop would: the recording is saved
  if (!first.waitForFinished(10000)) {
    first.kill();
    first.waitForFinished(5000);
  }
  EXPECT_EQ(first.exitCode(), 0);
  const QStringList saved = QDir(QString::fromStdString(runtime.File("rec"))).entryList(QDir::Files);
  ASSERT_EQ(saved.size(), 1) << saved.join(", ").toStdString();
  EXPECT_TRUE(saved[0].startsWith(QStringLiteral("Tollisk "))) << saved[0].toStdString();
}

// A socket that is there but answers nothing: the second start gives up
// within three seconds, exits 1 and says so on standard error.
TEST(StartupBinaryTest, ARequestNobodyAnswersEndsTheSecondStartWithAFailure) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CTempDir runtime;
  // Hold the lock as a running instance would, with a socket that never reads.
  QProcess holder;
  holder.setProcessEnvironment(Environment(runtime));
  holder.start(kProgram, {});
  ASSERT_TRUE(holder.waitForStarted(5000));
  const std::string socketPath = runtime.File("Corvane Tollisk.socket");
  QDeadlineTimer up(10000);
  while (!QFile::exists(QString::fromStdString(socketPath)) && !up.hasExpired()) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(socketPath)));
  ::kill(static_cast<pid_t>(holder.processId()), SIGSTOP);  // it holds the lock but answers nothing

  QProcess second;
  second.setProcessEnvironment(Environment(runtime));
  const auto start = std::chrono::steady_clock::now();
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(6000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_LT(took.count(), 4000);
  EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()),
            QStringLiteral("tollisk: the running instance did not answer; the request was not handed over\n"));

  ::kill(static_cast<pid_t>(holder.processId()), SIGCONT);
  holder.terminate();
  if (!holder.waitForFinished(5000)) {
    holder.kill();
    holder.waitForFinished(5000);
  }
}

}  // namespace
