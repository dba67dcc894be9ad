// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's start-up against what a hostile or careless environment
// hands it: an odd settings path, a signal to end before the window is up, a
// box at start-up that nobody answers. Each case ends within a few seconds
// or fails; none needs a sound server (the simulated capture device).

#include "ProgramE2E.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace e2e;

// The program's environment for these cases: no sound server, diagnostics on
// (to see how far start-up got), and the real message boxes when asked for,
// which wait for a click as they would on a desktop.
QProcessEnvironment StartupEnvironment(const CProgramHome& home, bool realBoxes) {
  QProcessEnvironment env = home.Environment();
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
  if (realBoxes) env.remove(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"));
  return env;
}

// Reads the program's standard error into *err until it holds `line` (or the
// program ends, or timeoutMs pass).
bool WaitForLine(QProcess& p, QByteArray* err, const QByteArray& line, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!err->contains(line) && !deadline.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(20);
    *err += p.readAllStandardError();
  }
  return err->contains(line);
}

// Sends SIGTERM and waits up to 5 s for the end; the milliseconds it took, or
// -1 when the program had to be killed.
qint64 TerminateTimed(QProcess& p) {
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
  if (p.waitForFinished(5000)) return took.elapsed();
  p.kill();
  p.waitForFinished(5000);
  return -1;
}

// The resident memory of a process, in MiB (0 once it is gone).
long ResidentMiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
  return 0;
}

std::string KindOf(const QString& path) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::lstat(name.constData(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + QFileInfo(path).symLinkTarget().toStdString();
  if (S_ISFIFO(st.st_mode)) return "fifo";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

TEST(StartupE2E, AnOddSettingsPathNeitherHangsNorEatsMemoryAndStaysAsItWas) {
  const struct {
    const char* what;
    std::function<bool(const QString&)> make;
  } kinds[] = {
      {"a FIFO", [](const QString& ini) { return ::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0; }},
      {"a link to /dev/zero", [](const QString& ini) { return QFile::link(QStringLiteral("/dev/zero"), ini); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    CProgramHome home;
    const QString ini = home.Path("config/Corvane/Skyhollow.ini");
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(kind.make(ini));
    const std::string before = KindOf(ini);

    QProcess p;
    p.setProcessEnvironment(StartupEnvironment(home, false));
    QElapsedTimer up;
    up.start();
    p.start(kProgram, {});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Up once it listens for a second start; memory looked at meanwhile.
    const QString socket = home.Path("run/Corvane Tollisk.socket");
    long peak = 0;
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(socket) && !deadline.hasExpired() && p.state() == QProcess::Running && peak < 1024) {
      peak = std::max(peak, ResidentMiB(p.processId()));
      QThread::msleep(10);
    }
    const qint64 upMs = up.elapsed();
    const bool listening = QFile::exists(socket);
    const qint64 endMs = TerminateTimed(p);
    ASSERT_TRUE(listening) << "started in " << upMs << " ms, " << peak << " MiB resident";
    EXPECT_LT(peak, 200) << "MiB resident while starting";
    EXPECT_GE(endMs, 0) << "SIGTERM ends it";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(KindOf(ini), before) << "the odd path is not written over";
    std::printf("[ figures  ] %s: up in %lld ms, at most %ld MiB resident, SIGTERM ended it in %lld ms\n", kind.what,
                static_cast<long long>(upMs), peak, static_cast<long long>(endMs));
  }
}

// The program started directly, its standard error on a pipe read without
// delay: QProcess's own reading lets milliseconds pass, in which start-up
// would have gone past the moment the case is about.
class CRawProgram {
 public:
  CRawProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& a : args) texts.push_back(a.toStdString());
    std::vector<std::string> envTexts;
    for (const QString& e : env.toStringList()) envTexts.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& t : texts) argv.push_back(t.data());
    for (std::string& t : envTexts) envp.push_back(t.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_err = fds[0];
  }
  ~CRawProgram() {
    if (m_pid > 0 && !m_ended) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_err >= 0) ::close(m_err);
  }
  pid_t Pid() const { return m_pid; }
  // Reads standard error for up to ms; true once it holds `line`.
  bool ReadUntil(const QByteArray& line, int ms) {
    QDeadlineTimer deadline(ms);
    while (!m_text.contains(line) && !deadline.hasExpired()) {
      pollfd fd{m_err, POLLIN, 0};
      if (::poll(&fd, 1, 5) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(m_err, buffer, sizeof buffer);
      if (n <= 0) return false;
      m_text.append(buffer, n);
    }
    return m_text.contains(line);
  }
  // Waits up to ms for the end, reading on so the program never blocks on
  // its output; the wait status, or -1 when it did not end.
  int WaitForEnd(int ms) {
    QDeadlineTimer deadline(ms);
    int status = 0;
    while (!deadline.hasExpired()) {
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        return status;
      }
      (void)ReadUntil("\x01", 5);
    }
    return -1;
  }
  const QByteArray& Text() const { return m_text; }

 private:
  pid_t m_pid = -1;
  int m_err = -1;
  bool m_ended = false;
  QByteArray m_text;
};

TEST(StartupE2E, ASignalToEndAsSoonAsTheProgramRunsEndsItNormallyWithNothingRecorded) {
  // The signal comes as soon as the program's own code has begun, long before
  // any window: it is kept and acted on, not met by the default action.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CProgramHome home;
    CRawProgram p(kProgram, {QStringLiteral("/a"), QStringLiteral("1")}, StartupEnvironment(home, false));
    ASSERT_GT(p.Pid(), 0);
    ASSERT_TRUE(p.ReadUntil(" main\n", 10000)) << p.Text().toStdString();
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(p.Pid(), SIGTERM), 0);
    const int status = p.WaitForEnd(5000);
    const qint64 endMs = took.elapsed();
    ASSERT_NE(status, -1) << "it ends";
    EXPECT_FALSE(WIFSIGNALED(status)) << "not ended by the default action of signal "
                                      << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(home.Recordings().isEmpty()) << home.Recordings().join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(home.Path("run/Corvane Tollisk SingleInst.lock"))) << "the lock went with it";
    std::printf("[ figures  ] SIGTERM at the start of main: ended in %lld ms\n", static_cast<long long>(endMs));
  }
}

// The usage box of a wrong switch in a German session: the translation is in
// place before the command line is read, so the real box is German.
TEST(StartupE2E, TheUsageBoxSpeaksTheSessionsLanguage) {
  CProgramHome home;
  QProcessEnvironment env = StartupEnvironment(home, true);
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {QStringLiteral("/x")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray err;
  const bool shown = WaitForLine(p, &err, " dialog shown\n", 10000);
  EXPECT_GE(TerminateTimed(p), 0);
  ASSERT_TRUE(shown) << err.toStdString();
  const char* const german =
      " box text Aufruf:  tollisk [--headless] [/a MINUTEN | /s [new | SEKUNDEN | HH:MM-HH:MM] | /split | /m | /v | /tray]\\n\\n  /a\\tMINUTEN Minuten lang automatisch aufnehmen\\n"
      "  /s\\tDie letzten Sekunden speichern, die das laufende Tollisk geh\xc3\xb6rt hat\\n  /s new\\tSpeichern, was es "
      "seit dem letzten Speichern geh\xc3\xb6rt hat\\n  /s SEKUNDEN\\tSeine letzten SEKUNDEN Sekunden speichern, auch aus der Vergangenheit auf dem Datentr\xc3\xa4" "ger\\n  /s HH:MM-HH:MM\\tDiese Zeitspanne der heutigen Uhrzeit speichern\\n  /split\\tIn einer neuen Datei weiter aufnehmen\\n  /m\\tDiesen "
      "Moment in der Aufnahme markieren\\n  /v\\tDie Vergangenheit zeigen, die das laufende Tollisk h\xc3\xa4lt\\n  /tray\\tIm Systembereich starten, wie bei der Anmeldung\\n  --headless\\tOhne Fenster laufen\n";
  EXPECT_TRUE(err.contains(german)) << err.toStdString();
}

TEST(StartupE2E, ABoxAtStartUpThatNobodyAnswersEndsWithTheFirstSignal) {
  const struct {
    const char* what;
    QStringList args;
    const char* settings;  // added to the settings file
    bool withoutEncoder;   // a copy of the program with no encoder module beside it
    bool noLock;           // no runtime folder to hold the lock in
    bool noCapture = false;  // only ALSA allowed, with no device it could open (no server is waited for instead)
    int status = 0;
  } cases[] = {
      {"the usage of a wrong switch", {QStringLiteral("/x")}, "", false, false},
      {"the usage of a switch of Qt's", {QStringLiteral("-reverse")}, "", false, false},
      {"the lock's failure", {}, "", false, true, false, 1},
      {"the capture's failure", {}, "", false, false, true, 1},
      {"the encoder's warning of an MP3 auto-recording",
       {QStringLiteral("/a"), QStringLiteral("1")},
       "RecType",
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> settings;
    if (*c.settings != 0) settings[c.settings] = "1";
    CProgramHome home(settings);
    QString program = kProgram;
    if (c.withoutEncoder) {
      ASSERT_TRUE(QDir().mkpath(home.Path("copy/bin")));
      program = home.Path("copy/bin/tollisk");
      ASSERT_TRUE(QFile::copy(kProgram, program));
    }
    QProcessEnvironment env = StartupEnvironment(home, true);
    if (c.noLock) {
      // The runtime folder is open to others, and the fallback's parent is a file.
      QFile::setPermissions(home.Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
      QFile file(home.Path("tmp-is-a-file"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      env.insert(QStringLiteral("TMPDIR"), home.Path("tmp-is-a-file"));
    }
    if (c.noCapture) {
      QFile empty(home.Path("alsa.conf"));
      ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
      env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("alsa"));
      env.insert(QStringLiteral("ALSA_CONFIG_PATH"), home.Path("alsa.conf"));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, c.args);
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray err;
    const bool shown = WaitForLine(p, &err, " dialog shown\n", 10000);
    const qint64 endMs = TerminateTimed(p);
    ASSERT_TRUE(shown) << err.toStdString();
    EXPECT_GE(endMs, 0) << "the box closes and the program ends";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.status) << "a start without its lock or its capture failed";
    EXPECT_TRUE(home.Recordings().isEmpty()) << home.Recordings().join(", ").toStdString();
    std::printf("[ figures  ] %s: SIGTERM ended it in %lld ms\n", c.what, static_cast<long long>(endMs));
  }
}

}  // namespace
