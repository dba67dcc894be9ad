// The built program's start-up, with the scripted dialogs: a wrong command line
// prints the usage message and ends; a second start hands over and ends at
// once without a window while the first one runs.

#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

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
  for (const QStringList& args : {QStringList{QStringLiteral("/b")}, QStringList{QStringLiteral("-A")},
                                  QStringList{QStringLiteral("5")}}) {
    QProcess p;
    p.setProcessEnvironment(Environment(runtime));
    p.start(kProgram, args);
    ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral(
        "[tollisk] Usage:  tollisk [/a MINS]\n\n  /a\tAutomatically record for MINS minutes\n")))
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

}  // namespace
