// SPDX-License-Identifier: GPL-3.0-or-later
// The built program's start-up, with the scripted dialogs: a wrong command line
// prints the usage message and ends; a second start hands over and ends at
// once without a window while the first one runs.

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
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
  // Qt's own switches too: the program's command line has no room for them,
  // and Qt must not take them out before the parser sees them.
  for (const QStringList& args :
       {QStringList{QStringLiteral("/b")}, QStringList{QStringLiteral("-A")}, QStringList{QStringLiteral("5")},
        QStringList{QStringLiteral("/a"), QStringLiteral("5"), QStringLiteral("-reverse")},
        QStringList{QStringLiteral("/a"), QStringLiteral("5"), QStringLiteral("-style"), QStringLiteral("x")},
        QStringList{QStringLiteral("/a"), QStringLiteral("5"), QStringLiteral("-session"), QStringLiteral("x")},
        QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}}) {
    QProcess p;
    p.setProcessEnvironment(Environment(runtime));
    p.start(kProgram, args);
    const bool finished = p.waitForFinished(10000);
    if (!finished) {
      p.kill();
      p.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(
        err.contains(QStringLiteral("[tollisk] Usage:  tollisk [--headless] [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]\n\n  /a\tAutomatically record for "
                                    "MINS minutes\n  /s\tSave the last seconds that the running Tollisk heard\n")))
        << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
}

// --help and --version show the usage box and print to standard output when
// it is a terminal (the test gives the program one through script(1)), never
// into a pipe; without a display the program says so in one line and ends with 1.
TEST(StartupBinaryTest, TheTerminalGetsTheUsageAndVersionAndNoDisplayIsOneLine) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
  CTempDir runtime;
  const struct Case {
    const char* name;
    QStringList args;
    bool terminal;
    bool display;
    int exitCode;
    QString out;                 // on standard output (the terminal, with its line ends)
    QString err;                 // contained in standard error
    const char* lang = nullptr;  // LANG, with the other locale variables unset; the caller's otherwise
  } cases[] = {
      {"--help on a terminal",
       {"--help"},
       true,
       true,
       0,
       "Usage:  tollisk [--headless] [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]\r\n\r\n  /a\tAutomatically record for MINS minutes\r\n  /s\tSave the last "
       "seconds "
       "that the running Tollisk heard\r\n  /s new\tSave what it heard since its last save\r\n  /s SECONDS\tSave its last SECONDS seconds, from the past on disk too\r\n  /s HH:MM-HH:MM\tSave that stretch of today's clock\r\n  /split\tGo on "
       "recording in a new file\r\n  /m\tMark this moment in the recording\r\n  /v\tShow the past that the running Tollisk holds\r\n  /tray\tStart in the system tray, as at login\r\n  --headless\tRun without a window\r\n",
       "[tollisk] Usage:"},
      {"--help on a German terminal",
       {"--help"},
       true,
       true,
       0,
       "Aufruf:  tollisk [--headless] [/a MINUTEN | /s [new | SEKUNDEN | HH:MM-HH:MM] | /split | /m | /v | /tray]\r\n\r\n  /a\tMINUTEN Minuten lang automatisch aufnehmen\r\n  /s\tDie "
       "letzten Sekunden speichern, die das laufende Tollisk geh\u00f6rt hat\r\n  /s new\tSpeichern, was es seit "
       "dem letzten Speichern geh\u00f6rt hat\r\n  /s SEKUNDEN\tSeine letzten SEKUNDEN Sekunden speichern, auch aus der Vergangenheit auf dem Datentr\u00e4ger\r\n  /s HH:MM-HH:MM\tDiese Zeitspanne der heutigen Uhrzeit speichern\r\n  /split\tIn einer neuen Datei weiter aufnehmen\r\n  /m\tDiesen "
       "Moment in der Aufnahme markieren\r\n  /v\tDie Vergangenheit zeigen, die das laufende Tollisk h\u00e4lt\r\n  /tray\tIm Systembereich starten, wie bei der Anmeldung\r\n  --headless\tOhne Fenster laufen\r\n",
       "",
       "de_DE.UTF-8"},
      {"--version on a terminal", {"--version"}, true, true, 0, "Tollisk 3.4\r\n", "[tollisk] Usage:"},
      {"--version into a pipe", {"--version"}, false, true, 0, "", "[tollisk] Usage:"},
      {"no display",
       {},
       false,
       false,
       1,
       "",
       "tollisk: cannot open a window: no display (set DISPLAY for X11 or WAYLAND_DISPLAY for Wayland)\n"},
      {"--version with no display", {"--version"}, true, false, 0, "Tollisk 3.4\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.terminal && script.isEmpty()) GTEST_SKIP() << "script(1) is not installed";
    QProcessEnvironment env = Environment(runtime);
    if (c.lang != nullptr) {
      for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(name));
      env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
    }
    if (!c.display) {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    if (c.terminal) {
      // The terminal script(1) makes is the program's standard output, which
      // script copies here; the boxes on standard error are left out of it.
      p.start(script, {QStringLiteral("-qec"), kProgram + ' ' + c.args.join(' ') + QStringLiteral(" 2>/dev/null"),
                       QStringLiteral("/dev/null")});
    } else {
      p.start(kProgram, c.args);
    }
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(), c.out.toStdString());
    if (!c.terminal) {
      const QString err = QString::fromUtf8(p.readAllStandardError());
      if (c.err.isEmpty())
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
      else
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
      if (!c.display) {
        EXPECT_EQ(err.count('\n'), 1) << "one line";
      }
    }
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

// A home whose settings file names a recording folder; the program logs its
// diagnostics, so a recording shows as "recording block" lines.
struct CRecordingHome {
  CTempDir runtime;
  explicit CRecordingHome(const QByteArray& settings = {}) {
    QDir().mkpath(QString::fromStdString(runtime.File("config/Corvane")));
    QDir().mkpath(QString::fromStdString(runtime.File("rec")));
    QFile ini(QString::fromStdString(runtime.File("config/Corvane/Skyhollow.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + QByteArray::fromStdString(runtime.File("rec")) + "\n" + settings);
  }
  QProcessEnvironment Env() const {
    QProcessEnvironment env = Environment(runtime);
    env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(runtime.File("data")));
    return env;
  }
  QStringList Takes() const {
    return QDir(QString::fromStdString(runtime.File("rec"))).entryList(QDir::Files | QDir::Hidden);
  }
  std::string SocketPath() const { return runtime.File("Corvane Tollisk.socket"); }
  bool WaitForListening(const QProcess& p) const {
    QDeadlineTimer up(10000);
    while (!QFile::exists(QString::fromStdString(SocketPath())) && !up.hasExpired() && p.state() == QProcess::Running)
      QThread::msleep(20);
    return QFile::exists(QString::fromStdString(SocketPath()));
  }
};

// Reads the process's standard error into *err until it holds `text` or the
// time is up.
bool WaitForText(QProcess& p, QByteArray* err, const char* text, int ms) {
  QDeadlineTimer deadline(ms);
  while (!err->contains(text) && !deadline.hasExpired()) {
    p.waitForReadyRead(50);
    *err += p.readAllStandardError();
  }
  return err->contains(text);
}

// The monotonic time of the first diagnostic line that names the event; -1
// when none does.
qint64 DiagnosedAt(const QByteArray& err, const char* event) {
  for (const QByteArray& line : err.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 3 && words[0] == "[diag]" && words[2] == event) return words[1].toLongLong();
  }
  return -1;
}

void EndByPid(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(15000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// A socket that is there but answers nothing: the second start gives up
// within three seconds, exits 1 and says so on standard error. The request it
// gave up on is not carried out once the instance goes on.
TEST(StartupBinaryTest, ARequestNobodyAnswersEndsTheSecondStartWithAFailure) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CRecordingHome home;
  // Hold the lock as a running instance would, with a socket that never reads.
  QProcess holder;
  holder.setProcessEnvironment(home.Env());
  holder.start(kProgram, {});
  ASSERT_TRUE(holder.waitForStarted(5000));
  ASSERT_TRUE(home.WaitForListening(holder));
  ::kill(static_cast<pid_t>(holder.processId()), SIGSTOP);  // it holds the lock but answers nothing

  QProcess second;
  second.setProcessEnvironment(Environment(home.runtime));
  const auto start = std::chrono::steady_clock::now();
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(6000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_LT(took.count(), 4000);
  EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()),
            QStringLiteral("tollisk: the running instance did not answer; the request was not handed over\n"));

  ::kill(static_cast<pid_t>(holder.processId()), SIGCONT);
  // The instance now reads the request the second start gave up on: it
  // must not record for it.
  QByteArray err;
  EXPECT_FALSE(WaitForText(holder, &err, "recording block", 2500)) << err.toStdString();
  EXPECT_EQ(holder.state(), QProcess::Running);
  QProcess third;  // and it still answers
  third.setProcessEnvironment(Environment(home.runtime));
  third.start(kProgram, {});
  EXPECT_TRUE(third.waitForFinished(5000));
  EXPECT_EQ(third.exitCode(), 0);
  EndByPid(holder);
  err += holder.readAllStandardError();
  EXPECT_FALSE(err.contains("recording block")) << err.toStdString();
  EXPECT_EQ(holder.exitCode(), 0);
  EXPECT_TRUE(home.Takes().isEmpty()) << "no take: " << home.Takes().join(", ").toStdString();
}

// A second start while the instance is ending after a signal (its final
// drain takes seconds: five minutes of buffered sound encoded as MP3) is not
// acknowledged and then lost: it waits for the lock and records as the new
// instance.
TEST(StartupBinaryTest, ASecondStartThatMeetsAnEndingInstanceRecordsAsTheNewOne) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CRecordingHome home("WindowSecs=300\nRecType=1\nSpeedWarned=1\n");
  QProcessEnvironment env = home.Env();
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  QProcess first;
  QProcessEnvironment firstEnv = env;
  firstEnv.insert(QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("300"));
  first.setProcessEnvironment(firstEnv);
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(home.WaitForListening(first));
  QThread::msleep(2000);  // the ring fills with its five minutes
  QProcess handOver;
  handOver.setProcessEnvironment(env);
  handOver.start(kProgram, {QStringLiteral("/a"), QStringLiteral("60")});
  ASSERT_TRUE(handOver.waitForFinished(5000));
  ASSERT_EQ(handOver.exitCode(), 0);
  QByteArray firstErr;
  ASSERT_TRUE(WaitForText(first, &firstErr, "recording block", 5000)) << firstErr.toStdString();

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(WaitForText(first, &firstErr, "flush-begin", 5000));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(second.waitForStarted(5000));
  EXPECT_TRUE(first.waitForFinished(20000));
  firstErr += first.readAllStandardError();
  EXPECT_EQ(first.exitCode(), 0);
  ASSERT_TRUE(firstErr.contains("flush-end")) << firstErr.toStdString();
  // The first take is saved under its name. The second start may be the
  // instance by now and recording into a temporary file of its own.
  QStringList saved = home.Takes();
  saved.removeIf([](const QString& take) { return take.startsWith(QStringLiteral("psu")); });
  ASSERT_EQ(saved.size(), 1) << home.Takes().join(", ").toStdString();
  const QString firstTake = saved[0];

  // The second start runs on as the instance and records its minute.
  QByteArray secondErr;
  EXPECT_TRUE(WaitForText(second, &secondErr, "recording block", 15000))
      << "the request was dropped: " << secondErr.toStdString();
  EXPECT_EQ(second.state(), QProcess::Running);
  EndByPid(second);
  EXPECT_EQ(second.exitCode(), 0);
  const QStringList takes = home.Takes();
  ASSERT_EQ(takes.size(), 2) << takes.join(", ").toStdString();
  for (const QString& take : takes) EXPECT_TRUE(take.endsWith(QStringLiteral(".mp3"))) << take.toStdString();
  EXPECT_TRUE(takes.contains(firstTake));
  // The case is only shown when the second start came while the first was
  // still draining.
  EXPECT_LT(DiagnosedAt(secondErr, "main"), DiagnosedAt(firstErr, "flush-end"));
}

// At a low descriptor limit a flood of connections uses up the instance's
// table; its request channel stays, and a normal second start afterwards is
// handed over and recorded.
TEST(StartupBinaryTest, TheRequestChannelOutlivesRunningOutOfDescriptors) {
  if (!QFile::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  CRecordingHome home;
  QProcessEnvironment env = home.Env();
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  QProcess first;
  first.setProcessEnvironment(env);
  first.setChildProcessModifier([] {
    const rlimit low{64, 64};
    (void)::setrlimit(RLIMIT_NOFILE, &low);
  });
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(home.WaitForListening(first));

  const std::string path = home.SocketPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> flood;
  QDeadlineTimer until(8000);
  while (flood.size() < 300 && !until.hasExpired()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      flood.push_back(fd);
    } else {
      ::close(fd);
      QThread::msleep(2);
    }
  }
  EXPECT_EQ(flood.size(), 300u) << "the instance took connections until its table was full, and then waited";
  QThread::msleep(500);
  for (int fd : flood) ::close(fd);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path))) << "the socket file stays";

  QProcess second;
  second.setProcessEnvironment(Environment(home.runtime));
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(6000));
  EXPECT_EQ(second.exitCode(), 0) << QString::fromUtf8(second.readAllStandardError()).toStdString();
  QByteArray err;
  EXPECT_TRUE(WaitForText(first, &err, "recording block", 5000)) << err.toStdString();
  EndByPid(first);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_EQ(home.Takes().size(), 1) << home.Takes().join(", ").toStdString();
}

}  // namespace
