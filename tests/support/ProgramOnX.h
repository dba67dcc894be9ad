// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built program on a private X display, driven as a user drives it: the
// display (Xvfb and openbox, no tray) is started by scripts/x-display once for
// a suite and stopped by it through the PIDs it keeps; each test gets a home of
// its own (settings, runtime, recordings) and xdotool on that display.
// Needs TOLLISK_SOURCE_DIR and TOLLISK_BINARY_DIR.

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

namespace onx {

inline const QString kProgram = QStringLiteral(TOLLISK_BINARY_DIR "/bin/tollisk");
inline const QString kXDisplay = QStringLiteral(TOLLISK_SOURCE_DIR "/scripts/x-display");

// Runs a program to its end; its standard output (empty, not null, when it
// printed nothing), or a null string when it failed or hung.
inline QString RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env, int ms = 20000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  return out.isNull() ? QString(QLatin1String("")) : out;
}

class CXDisplay {
 public:
  CXDisplay() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (RunTool(kXDisplay, {QStringLiteral("start"), Dir(), QStringLiteral("notray")}, env, 30000).isNull()) return;
    QFile f(Dir() + QStringLiteral("/display"));
    if (f.open(QIODevice::ReadOnly)) m_display = QString::fromUtf8(f.readAll()).trimmed();
  }
  ~CXDisplay() { RunTool(kXDisplay, {QStringLiteral("stop"), Dir()}, QProcessEnvironment::systemEnvironment(), 30000); }
  CXDisplay(const CXDisplay&) = delete;
  CXDisplay& operator=(const CXDisplay&) = delete;
  const QString& Display() const { return m_display; }

 private:
  QString Dir() const { return QString::fromStdString(m_dir.Path()); }
  CTempDir m_dir;
  QString m_display;
};

class ProgramOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_display = new CXDisplay; }
  static void TearDownTestSuite() {
    delete s_display;
    s_display = nullptr;
  }
  // The home's folders and a settings file with the recording folder and `settings` (lines of the ini).
  void SetUp() override {
    ASSERT_FALSE(s_display->Display().isEmpty()) << "no X display";
    for (const char* d : {"config/Corvane", "run", "rec", "home"}) QDir().mkpath(Path(d));
    QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + Path("rec").toUtf8() + "\n" + settings);
    ini.close();
    env = QProcessEnvironment::systemEnvironment();  // PULSE_CLIENTCONFIG comes from the test's environment
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), s_display->Display());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
    env.remove(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"));
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.terminate();
      if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
      }
    }
  }

  QString Path(const QString& name) const { return QString::fromStdString(home.File(name.toStdString())); }

  // xdotool on the test's display; its output, null on failure.
  QString Xdo(const QStringList& args) { return RunTool(QStringLiteral("xdotool"), args, env, 10000); }
  // The visible window whose title matches, waited for; empty when none came.
  QString WaitForWindow(const QString& titleRegex, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      const QString found =
          Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titleRegex});
      if (!found.trimmed().isEmpty()) return found.split('\n').first().trimmed();
      QThread::msleep(100);
    }
    return QString();
  }
  bool WaitGone(const QString& titleRegex, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      if (Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titleRegex})
              .trimmed()
              .isEmpty())
        return true;
      QThread::msleep(100);
    }
    return false;
  }
  // Gives the window the keyboard and presses keys there, as a user does.
  void Activate(const QString& window) {
    Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QThread::msleep(200);
  }
  void Keys(const QStringList& keys) {
    for (const QString& key : keys) {
      Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
      QThread::msleep(150);
    }
  }
  void Type(const QString& text) {
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    QThread::msleep(150);
  }
  // Starts the program (or a copy of it) and waits for its main window: its id, empty when none came.
  QString StartProgram(const QString& path) {
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(path, {});
    if (!program.waitForStarted(5000)) return QString();
    return WaitForWindow(QStringLiteral("^Corvane Tollisk$"));
  }

  static inline CXDisplay* s_display = nullptr;
  QByteArray settings;  // more lines of the settings file, set before SetUp
  CTempDir home;
  QProcessEnvironment env;
  QProcess program;
};

}  // namespace onx
