// SPDX-License-Identifier: GPL-3.0-or-later
// The Options sheet of the real program on a real X display, driven by the
// keyboard as a user drives it: a 60-second buffer, MP3 and a new directory
// typed into the pages and confirmed with Enter. Afterwards the settings file
// holds them, capture runs on (into the new ring), and the next hand-over of
// `/s` saves what the new ring heard as MP3 into the new directory. And the
// start at login: its box writes and removes the autostart entry. And the
// "Save the Past..." dialog, typed into the same way.

#include "support/ProgramOnX.h"
#include "support/SineCheck.h"
#include "support/TempDir.h"

#include <QDateTime>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using onx::kProgram;
using onx::RunTool;

class OptionsSheetOnX : public onx::ProgramOnX {
 protected:
  void SetUp() override {
    ProgramOnX::SetUp();
    QDir().mkpath(Path("newrec"));
  }
  // The program's "capturing" diagnostics so far.
  int Capturing() {
    program.waitForReadyRead(20);
    stderrText += QString::fromUtf8(program.readAllStandardError());
    return static_cast<int>(stderrText.count(QStringLiteral(" capturing\n")));
  }

  QString stderrText;
};

TEST_F(OptionsSheetOnX, TypedBufferFormatAndDirectoryAreStoredAppliedAndUsedByTheNextHandOver) {
  const QString main = StartProgram(kProgram);
  ASSERT_FALSE(main.isEmpty()) << QString::fromUtf8(program.readAllStandardError()).toStdString();
  QDeadlineTimer up(10000);
  while (Capturing() < 1 && !up.hasExpired()) QThread::msleep(50);
  ASSERT_EQ(Capturing(), 1) << stderrText.toStdString();

  Activate(main);
  Keys({QStringLiteral("alt+o")});
  const QString sheet = WaitForWindow(QStringLiteral("^Options$"));
  ASSERT_FALSE(sheet.isEmpty()) << "Alt+O opens the sheet";
  Activate(sheet);
  const QString newDir = Path("newrec");
  Keys({QStringLiteral("alt+s"), QStringLiteral("ctrl+a")});
  Type(QStringLiteral("60"));
  Keys({QStringLiteral("alt+d"), QStringLiteral("ctrl+a")});
  Type(newDir);
  Keys({QStringLiteral("ctrl+Tab"), QStringLiteral("alt+r"), QStringLiteral("Down")});
  const QString warning = WaitForWindow(QStringLiteral("^System Speed Warning$"));
  ASSERT_FALSE(warning.isEmpty()) << "choosing MP3 warns once";
  Activate(warning);
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(WaitGone(QStringLiteral("^System Speed Warning$")));
  Activate(sheet);
  Keys({QStringLiteral("Return")});  // OK is the default button
  ASSERT_TRUE(WaitGone(QStringLiteral("^Options$"))) << "OK closes the sheet";

  // The settings file holds exactly what was typed (written just after the
  // sheet went away).
  QDeadlineTimer written(5000);
  while (!written.hasExpired() && QSettings(Path("config/Corvane/Skyhollow.ini"), QSettings::IniFormat)
                                      .value(QStringLiteral("WindowSecs"))
                                      .isNull())
    QThread::msleep(50);
  {
    QSettings ini(Path("config/Corvane/Skyhollow.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("WindowSecs")).toString(), QStringLiteral("60"));
    EXPECT_EQ(ini.value(QStringLiteral("RecType")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("RecordingDirectory")).toString(), newDir);
    EXPECT_EQ(ini.value(QStringLiteral("SpeedWarned")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(ini.contains(QStringLiteral("AutoShutoff"))) << "what did not change is not written";
  }
  // Capture stopped for the new ring and started again on it, and runs on.
  QDeadlineTimer again(5000);
  while (Capturing() < 2 && !again.hasExpired()) QThread::msleep(50);
  EXPECT_EQ(Capturing(), 2) << stderrText.toStdString();
  QThread::msleep(2000);
  ASSERT_EQ(program.state(), QProcess::Running);
  const QString outputs =
      RunTool(QStringLiteral("pactl"),
              {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, env);
  EXPECT_FALSE(outputs.trimmed().isEmpty()) << "a record stream is open";

  // A second start hands over `/s`: what the new ring heard, as MP3 in the new directory.
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kProgram, {QStringLiteral("/s")});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  QDeadlineTimer done(20000);
  auto saved = [&] {
    return QDir(newDir).entryList({QStringLiteral("Tollisk *.mp3")}, QDir::Files).size() == 1 &&
           QDir(newDir).entryList({QStringLiteral("psu*")}, QDir::Files).isEmpty();
  };
  while (!saved() && !done.hasExpired() && program.state() == QProcess::Running) QThread::msleep(50);
  Capturing();
  ASSERT_TRUE(saved()) << QDir(newDir).entryList().join(QStringLiteral(", ")).toStdString() << "\n"
                       << stderrText.toStdString();
  EXPECT_TRUE(QDir(Path("rec")).entryList(QDir::Files).isEmpty()) << "nothing in the old directory";
  EXPECT_EQ(program.state(), QProcess::Running) << "saving the past leaves the window open";

  const QString mp3 = newDir + "/" + QDir(newDir).entryList({QStringLiteral("Tollisk *.mp3")}, QDir::Files).first();
  const QString wav = Path("decoded.wav");
  ASSERT_FALSE(
      RunTool(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-w"), wav, mp3}, env, 60000).isNull());
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {wav, QStringLiteral("-n"), QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("stat")});
  ASSERT_TRUE(sox.waitForFinished(30000));
  const QString stat = QString::fromUtf8(sox.readAllStandardError());
  static const QRegularExpression kLength(QStringLiteral("Length \\(seconds\\):\\s+([0-9.]+)"));
  static const QRegularExpression kFreq(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
  const auto length = kLength.match(stat), freq = kFreq.match(stat);
  ASSERT_TRUE(length.hasMatch() && freq.hasMatch()) << stat.toStdString();
  // The new ring began when the sheet closed, some seconds ago.
  EXPECT_GE(length.captured(1).toDouble(), 1.0) << stat.toStdString();
  EXPECT_LE(length.captured(1).toDouble(), 60.0);
  EXPECT_NEAR(freq.captured(1).toInt(), 440, 10) << stat.toStdString();
}

// "Save the Past..." on the same display, opened from the window's menu by the
// keyboard (the Menu key, then its letter) over the simulated steady tone:
// From and To typed into the real dialog, Enter saves, and the file holds
// that stretch of the tone to a block, without a phase jump.
TEST_F(OptionsSheetOnX, TheSavePastDialogTypedFromTheKeyboardSavesThatStretchOfTheTone) {
  {
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("WindowSecs=10\n");
  }
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  env.insert(QStringLiteral("TOLLISK_CAPTURE_TONE_HZ"), QStringLiteral("439"));
  const QString main = StartProgram(kProgram);
  ASSERT_FALSE(main.isEmpty()) << QString::fromUtf8(program.readAllStandardError()).toStdString();
  // Each whole second of the tone the device hands over, and when the test heard of it.
  static const QRegularExpression kDelivered(QStringLiteral("capture: ([0-9]+) s delivered\n"));
  qsizetype read = 0;
  const auto waitForSecond = [&](int seconds, int ms) {
    QDeadlineTimer up(ms);
    while (!up.hasExpired() && program.state() == QProcess::Running) {
      Capturing();
      for (auto it = kDelivered.globalMatch(stderrText, read); it.hasNext();) {
        const auto m = it.next();
        read = m.capturedEnd();
        if (m.captured(1).toInt() >= seconds) return QDateTime::currentDateTime();
      }
    }
    return QDateTime();
  };
  // Two seconds in, the last of them is held: the stretch begins there and
  // lasts 3 s; the ring (8 s) still holds it once a second more than its end is in.
  const QDateTime second2 = waitForSecond(2, 15000);
  ASSERT_TRUE(second2.isValid()) << stderrText.toStdString();
  const QDateTime fromAt = second2.addMSecs(-second2.time().msec());
  const QTime fromWhole = fromAt.time();
  const QTime to = fromAt.addSecs(3).time();
  const int needed = 2 + static_cast<int>(second2.secsTo(fromAt.addSecs(3))) + 2;
  ASSERT_TRUE(waitForSecond(needed, 15000).isValid()) << stderrText.toStdString();

  Activate(main);
  Keys({QStringLiteral("Menu")});
  Keys({QStringLiteral("t")});  // Save the Pas&t...
  const QString dialog = WaitForWindow(QStringLiteral("^Save the Past( — Tollisk)?$"));
  ASSERT_FALSE(dialog.isEmpty()) << "the menu's item opens the dialog";
  Activate(dialog);
  // Each section takes its two digits and hands on to the next.
  Keys({QStringLiteral("alt+f")});
  Type(fromWhole.toString(QStringLiteral("HHmmss")));
  Keys({QStringLiteral("alt+t")});
  Type(to.toString(QStringLiteral("HHmmss")));
  Keys({QStringLiteral("Return")});
  ASSERT_TRUE(WaitGone(QStringLiteral("^Save the Past( — Tollisk)?$"))) << "Enter saves and closes it\n" << stderrText.toStdString();

  // Named once written: the window says so.
  QDeadlineTimer done(20000);
  while (!stderrText.contains(QStringLiteral("past-saved ")) && !done.hasExpired() &&
         program.state() == QProcess::Running)
    Capturing();
  const QStringList saved = QDir(Path("rec")).entryList({QStringLiteral("Tollisk *.wav")}, QDir::Files);
  ASSERT_EQ(saved.size(), 1) << stderrText.toStdString();
  const QString asked = fromWhole.toString(QStringLiteral("HH:mm:ss")) + "-" + to.toString(QStringLiteral("HH:mm:ss"));
  EXPECT_TRUE(stderrText.contains(QStringLiteral("save-the-past ") + asked)) << stderrText.toStdString();
  const QString path = Path("rec/" + saved.first());
  const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 439);
  std::printf("[figure] Save the Past %s typed: %.3f s saved, %zu phase jumps\n", asked.toUtf8().constData(),
              phase.Seconds(), phase.jumps.size());
  EXPECT_NEAR(phase.Seconds(), 3.0, 0.25 + 1e-9) << "the stretch asked for, to a block";
  EXPECT_TRUE(phase.jumps.empty());
  EXPECT_EQ(program.state(), QProcess::Running);
}

// The arguments of a desktop entry's Exec value as a launcher reads them: the
// value's own escapes first, then the quoting, then "%%" as "%".
QStringList ExecArguments(const QString& value) {
  QString unescaped;
  for (int i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const QChar c = value[++i];
      unescaped += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c;
    } else {
      unescaped += value[i];
    }
  }
  QStringList args;
  QString arg;
  bool quoted = false, any = false;
  for (int i = 0; i < unescaped.size(); ++i) {
    const QChar c = unescaped[i];
    if (quoted && c == '\\' && i + 1 < unescaped.size()) {
      arg += unescaped[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !arg.isEmpty()) args << arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
      arg.clear();
      any = false;
    } else {
      arg += c;
    }
  }
  if (any || !arg.isEmpty()) args << arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return args;
}

// "Start Tollisk when I log in", ticked and cleared with the keyboard in the
// real sheet of a copy of the program in a folder whose name needs quoting:
// the autostart entry appears, passes desktop-file-validate and names that
// very copy with --tray, then goes again. Run as the desktop runs it at
// login, on a display without a tray host, the entry's command starts the
// window minimized to the task bar.
TEST_F(OptionsSheetOnX, StartAtLoginWritesAValidAutostartEntryThatStartsThisProgramToTheTaskBarWithoutATray) {
  const QString copy = Path("My Programs 100% \"sure\"/bin/tollisk");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
  ASSERT_TRUE(QFile::copy(kProgram, copy));
  const QString entry = Path("config/autostart/example.corvane.Tollisk.desktop");
  const QString main = StartProgram(copy);
  ASSERT_FALSE(main.isEmpty()) << QString::fromUtf8(program.readAllStandardError()).toStdString();
  const auto toggle = [&] {
    Activate(main);
    Keys({QStringLiteral("alt+o")});
    const QString sheet = WaitForWindow(QStringLiteral("^Options$"));
    ASSERT_FALSE(sheet.isEmpty()) << "Alt+O opens the sheet";
    Activate(sheet);
    Keys({QStringLiteral("alt+l"), QStringLiteral("Return")});
    ASSERT_TRUE(WaitGone(QStringLiteral("^Options$"))) << "OK closes the sheet";
  };
  toggle();
  QDeadlineTimer written(5000);
  while (!QFile::exists(entry) && !written.hasExpired()) QThread::msleep(50);
  ASSERT_TRUE(QFile::exists(entry)) << stderrText.toStdString();
  QProcess validate;
  validate.setProcessChannelMode(QProcess::MergedChannels);
  validate.start(QStringLiteral("desktop-file-validate"), {entry});
  ASSERT_TRUE(validate.waitForFinished(20000));
  const QString said = QString::fromUtf8(validate.readAll());
  EXPECT_EQ(validate.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString exec;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
    if (line.startsWith(QStringLiteral("Exec="))) exec = line.mid(5);
  std::printf("[figure] autostart entry: Exec=%s\n", exec.toUtf8().constData());
  const QStringList command = ExecArguments(exec);
  EXPECT_EQ(command, (QStringList{copy, QStringLiteral("--tray")}));
  EXPECT_EQ(QSettings(Path("config/Corvane/Skyhollow.ini"), QSettings::IniFormat)
                .value(QStringLiteral("StartAtLogin"))
                .toString(),
            QStringLiteral("1"));

  toggle();
  QDeadlineTimer removed(5000);
  while (QFile::exists(entry) && !removed.hasExpired()) QThread::msleep(50);
  EXPECT_FALSE(QFile::exists(entry)) << "cleared, the entry goes";
  EXPECT_EQ(QSettings(Path("config/Corvane/Skyhollow.ini"), QSettings::IniFormat)
                .value(QStringLiteral("StartAtLogin"))
                .toString(),
            QStringLiteral("0"));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(15000));
  ASSERT_TRUE(WaitGone(QStringLiteral("^Corvane Tollisk$")));

  // The login's start, by the entry's own command: no tray host here, so the
  // window goes to the task bar, minimized.
  ASSERT_GE(command.size(), 2);
  program.start(command[0], command.mid(1));
  ASSERT_TRUE(program.waitForStarted(5000));
  QString window;
  QString state;
  QDeadlineTimer iconic(15000);
  while (!iconic.hasExpired() && !state.contains(QStringLiteral("Iconic"))) {
    const QString found = Xdo({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Corvane Tollisk$")});
    window = found.isNull() ? QString() : found.split('\n').first().trimmed();
    if (!window.isEmpty()) state = RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")}, env);
    QThread::msleep(100);
  }
  EXPECT_TRUE(state.contains(QStringLiteral("Iconic"))) << state.toStdString() << stderrText.toStdString();
}

}  // namespace
