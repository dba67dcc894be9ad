// The real program against a real sound server: an automatic recording from
// the command line, the same request handed to an idle instance by a second
// start, and the usage message of a wrong command line.

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(TOLLISK_BINARY_DIR "/bin/tollisk");
constexpr qint64 kBlock = 44100;
// An automatic stop at one minute leaves out the block whose arrival stopped it.
constexpr qint64 kOneMinuteFile = 44 + 239 * kBlock;

// A private home, settings, runtime and recording folder for each test.
class CProgramHome {
 public:
  CProgramHome() {
    QDir().mkpath(Path("config/Corvane"));
    QDir().mkpath(Path("run"));
    QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(Path("rec"));
    QDir().mkpath(Path("home"));
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + Path("rec").toUtf8() + "\n");
  }
  QString Path(const QString& name) const { return QString::fromStdString(m_dir.File(name.toStdString())); }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    return env;  // PULSE_CLIENTCONFIG comes from the test's environment
  }
  QStringList Recordings() const { return QDir(Path("rec")).entryList(QDir::Files); }

 private:
  CTempDir m_dir;
};

// The scripted dialogs print each box as "[caption] text"; Qt's own warnings
// about the headless platform are not the program's.
bool ShowedABox(const QString& err) {
  for (const QString& line : err.split('\n'))
    if (line.startsWith('[')) return true;
  return false;
}

void Start(QProcess& p, const CProgramHome& home, const QStringList& args) {
  p.setProcessEnvironment(home.Environment());
  p.start(kProgram, args);
  ASSERT_TRUE(p.waitForStarted(5000));
}

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// The file is one automatic recording of a minute of the 440 Hz source.
void ExpectOneMinuteOfTone(const CProgramHome& home) {
  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  static const QRegularExpression kName(QStringLiteral(
      "^Tollisk (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday) "
      "(January|February|March|April|May|June|July|August|September|October|November|December) "
      "[0-3][0-9] [0-2][0-9]_[0-5][0-9]\\.wav$"));
  EXPECT_TRUE(kName.match(files[0]).hasMatch()) << files[0].toStdString();
  const QString path = home.Path("rec/" + files[0]);
  EXPECT_EQ(QFileInfo(path).size(), kOneMinuteFile);

  QProcess sox;
  sox.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("remix"), QStringLiteral("1"),
                                    QStringLiteral("trim"), QStringLiteral("5"), QStringLiteral("stat")});
  ASSERT_TRUE(sox.waitForFinished(30000));
  const QString stat = QString::fromUtf8(sox.readAllStandardError());
  static const QRegularExpression kFreq(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
  const auto m = kFreq.match(stat);
  ASSERT_TRUE(m.hasMatch()) << stat.toStdString();
  EXPECT_NEAR(m.captured(1).toInt(), 440, 10) << stat.toStdString();
}

TEST(ProgramEndToEnd, AutoRecordsOneMinuteSavesItAndExits) {
  CProgramHome home;
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  const bool finished = p.waitForFinished(75000);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  if (!finished) Stop(p);
  ASSERT_TRUE(finished) << "still running after 75 s: " << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  ExpectOneMinuteOfTone(home);
}

TEST(ProgramEndToEnd, SecondStartMakesTheIdleInstanceRecord) {
  CProgramHome home;
  QProcess first;
  Start(first, home, {});
  const QString socket = home.Path("run/Corvane Tollisk.socket");
  QDeadlineTimer up(10000);
  while (!QFile::exists(socket) && !up.hasExpired() && first.state() == QProcess::Running) QThread::msleep(20);
  ASSERT_TRUE(QFile::exists(socket)) << QString::fromUtf8(first.readAllStandardError()).toStdString();

  QProcess second;
  Start(second, home, {QStringLiteral("-A"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(3000)) << "the second start ends at once";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty());

  // The first instance records a minute, names the file itself and stays open.
  QDeadlineTimer done(75000);
  auto saved = [&] {
    const QStringList files = home.Recordings();
    return files.size() == 1 && files[0].startsWith(QStringLiteral("Tollisk "));
  };
  while (!saved() && !done.hasExpired() && first.state() == QProcess::Running) QThread::msleep(100);
  EXPECT_EQ(first.state(), QProcess::Running) << "a handed-over recording leaves the window open";
  const QString err = QString::fromUtf8(first.readAllStandardError());
  Stop(first);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  ExpectOneMinuteOfTone(home);
}

TEST(ProgramEndToEnd, WrongCommandLinePrintsTheUsage) {
  CProgramHome home;
  QProcess p;
  Start(p, home, {QStringLiteral("/b")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
            QStringLiteral("[tollisk] Usage:  tollisk [/a MINS]\n\n  /a\tAutomatically record for MINS minutes\n"));
  EXPECT_TRUE(home.Recordings().isEmpty());
}

}  // namespace
