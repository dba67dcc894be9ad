// SPDX-License-Identifier: GPL-3.0-or-later
// The real program when the folder of the recording it is making is renamed
// (`mv rec rec.moved`) or removed (`rm -rf rec`) during `/a 1`: the minute is
// saved under its automatic name where the file is now, or, its folder gone,
// in the default recording folder; standard error and a notice (to a server
// of the test's own on a private bus) name the file, and the program ends
// with 0. It runs with its real boxes: one that waited for an answer would
// keep it from ending. Capture is the simulated steady tone, its first 50 s
// at full speed, so each case takes some ten seconds.

#include "ProgramE2E.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace e2e;

struct FolderCase {
  const char* name;
  bool remove;  // rm -rf rec; otherwise mv rec rec.moved
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class FolderGoneE2E : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderGoneE2E, TheMinuteIsSavedWhereTheFileIsNowAndTheMessageNamesIt) {
  const FolderCase& c = GetParam();
  CPrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon (scripts/install-deps --test)";
  CNotificationServer server(bus.Address(), QStringLiteral("notices"));
  ASSERT_TRUE(server.Start());
  CProgramHome home;
  QProcessEnvironment env = home.Environment();
  env.remove(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"));
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  env.insert(QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("50"));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(p.waitForStarted(5000));

  // Once the recording's file exists, its folder goes.
  const QString rec = home.Path("rec");
  QDeadlineTimer up(10000);
  while (QDir(rec).entryList({QStringLiteral("psu*.tmp")}, QDir::Files).isEmpty() && !up.hasExpired() &&
         p.state() == QProcess::Running)
    QThread::msleep(10);
  ASSERT_FALSE(QDir(rec).entryList({QStringLiteral("psu*.tmp")}, QDir::Files).isEmpty());
  QThread::msleep(1000);
  ASSERT_EQ(p.state(), QProcess::Running) << "the folder goes while the recording runs";
  if (c.remove) {
    ASSERT_TRUE(QDir(rec).removeRecursively());
  } else {
    ASSERT_TRUE(QDir().rename(rec, home.Path("rec.moved")));
  }

  // The notification server answers on this thread's loop.
  QString err;
  QDeadlineTimer deadline(40000);
  while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    p.waitForFinished(20);
  }
  const bool finished = p.state() == QProcess::NotRunning;
  err += QString::fromUtf8(p.readAllStandardError());
  if (!finished) Stop(p);
  ASSERT_TRUE(finished) << "still running 40 s after the folder went: " << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  const QString said =
      QStringLiteral("The folder of the recording was %1 while recording.  The recording was saved as '")
          .arg(c.remove ? QStringLiteral("removed") : QStringLiteral("moved or renamed"));
  QString saved, line;
  for (const QString& l : err.split('\n')) {
    if (!l.startsWith(QStringLiteral("tollisk: ") + said)) continue;
    line = l.mid(9);
    saved = l.mid(9 + said.size()).chopped(2);  // the path within '…'.
  }
  ASSERT_FALSE(saved.isEmpty()) << "standard error names the file: " << err.toStdString();
  QDeadlineTimer noticed(3000);  // the notice may still be on its way
  while (server.notices.empty() && !noticed.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(server.notices.size(), 1u) << err.toStdString();
  EXPECT_EQ(server.notices[0].summary, QStringLiteral("Recording saved elsewhere"));
  EXPECT_EQ(server.notices[0].body, line) << "the notice says where, as standard error does";
  // The default recording folder: the music folder where there is one, else
  // home (never the build tree's bin folder).
  const QString userHome = env.value(QStringLiteral("HOME"));
  const QString music = userHome + QStringLiteral("/Music");
  const QString folder = c.remove ? (QFileInfo(music).isDir() ? music : userHome) : home.Path("rec.moved");
  const QFileInfo info(saved);
  EXPECT_EQ(info.absolutePath().toStdString(), QFileInfo(folder).absoluteFilePath().toStdString());
  EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("Tollisk "))) << saved.toStdString();
  const qint64 size = info.size();
  QProcess soxi;
  soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), saved});
  ASSERT_TRUE(soxi.waitForFinished(10000));
  const qint64 samples = QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toLongLong();
  EXPECT_EQ(size, kOneMinuteFile) << "the whole minute";
  EXPECT_EQ(soxi.exitCode(), 0);
  EXPECT_EQ(samples, (kOneMinuteFile - kWavHeader) / 4);
  EXPECT_FALSE(QFileInfo::exists(rec));
  if (!c.remove) {
    EXPECT_EQ(QDir(home.Path("rec.moved")).entryList(QDir::Files | QDir::Hidden), QStringList{info.fileName()})
        << "no temporary file left";
  }
}

INSTANTIATE_TEST_SUITE_P(MovedAndRemoved, FolderGoneE2E,
                         ::testing::Values(FolderCase{"Moved", false}, FolderCase{"Removed", true}),
                         [](const ::testing::TestParamInfo<FolderCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
