// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against a real sound server: an automatic recording from
// the command line against PulseAudio and PipeWire; the same request handed
// to an idle instance by a second start, with the ring's past; and the usage
// message of a wrong command line.

#include "ProgramE2E.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

class ProgramOnServer : public ::testing::TestWithParam<Server> {
 protected:
  CProgramHome Home() const { return CProgramHome({}, SharedClientConfig(GetParam())); }
};

TEST_P(ProgramOnServer, AutoRecordsOneMinuteSavesItAndExits) {
  CProgramHome home = Home();
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString err;
  const bool finished = WaitForEnd(p, 75000, &err);
  ASSERT_TRUE(finished) << "still running after 75 s: " << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  ExpectOneMinuteOfTone(home);
}

// A second start hands `-A 1` to the idle instance and ends at once; the first
// records the time-shift past as well: a request that comes 12 s after
// capture began records those 12 s too, so the minute's file is saved 48 s
// after the request, under the automatic name, and the window stays open for
// the next request. The hand-over does not depend on the server: the shared
// PulseAudio one.
TEST(ProgramEndToEnd, AHandedOverRecordingHoldsThePastAndEndsAMinuteAfterItsFirstBlock) {
  CProgramHome home;
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
  QThread::msleep(12000);
  QProcess second;
  QElapsedTimer sinceRequest;
  sinceRequest.start();
  Start(second, home, {QStringLiteral("-A"), QStringLiteral("1")});
  EXPECT_TRUE(second.waitForFinished(3000)) << "the second start ends at once";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().isEmpty());
  QDeadlineTimer done(75000);
  const auto saved = [&] {
    return !home.Recordings().filter(QRegularExpression(QStringLiteral("^Tollisk "))).isEmpty();
  };
  while (!saved() && !done.hasExpired() && first.state() == QProcess::Running) QThread::msleep(50);
  const double savedAfter = double(sinceRequest.elapsed()) / 1000;
  std::printf("[figure] the handed-over minute was saved %.1f s after the request\n", savedAfter);
  EXPECT_NEAR(savedAfter, 48.0, 3.0) << "12 s of the minute came from the ring's past";
  ExpectOneMinuteOfTone(home);
  // The first seconds of the file, the past, hold the source's tone as well.
  const QStringList files = home.Recordings();
  if (!files.isEmpty()) {
    EXPECT_NEAR(RoughFrequency(home.Path("rec/" + files[0]), 1, 8), 440, 10);
  }

  // A handed-over recording leaves the window open: the same instance takes
  // the next request, a save of its past, and saves a second file.
  QProcess third;
  Start(third, home, {QStringLiteral("/s")});
  EXPECT_TRUE(third.waitForFinished(3000));
  Stop(third);
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_TRUE(third.readAllStandardError().isEmpty()) << "handed over, not started anew";
  QDeadlineTimer past(10000);
  while (home.Recordings().size() < 2 && !past.hasExpired() && first.state() == QProcess::Running)
    QThread::msleep(50);
  EXPECT_EQ(home.Recordings().size(), 2) << home.Recordings().join(", ").toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "a handed-over recording leaves the window open";
  const QString err = QString::fromUtf8(first.readAllStandardError());
  Stop(first);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ProgramOnServer, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const ::testing::TestParamInfo<Server>& p) { return std::string(ServerName(p.param)); });

TEST(ProgramEndToEnd, WrongCommandLinePrintsTheUsage) {
  CProgramHome home;
  QProcess p;
  Start(p, home, {QStringLiteral("/b")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
            QStringLiteral("[tollisk] Usage:  tollisk [--headless] [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]\n\n  /a\tAutomatically record for MINS minutes\n  "
                           "/s\tSave the last seconds that the running Tollisk heard\n  /s new\tSave what it heard since its "
                           "last save\n  /s SECONDS\tSave its last SECONDS seconds, from the past on disk too\n  /s HH:MM-HH:MM\tSave that stretch of today's clock\n  /split\tGo on recording in a new file\n  /m\tMark this moment in the "
                           "recording\n  /v\tShow the past that the running Tollisk holds\n  /tray\tStart in the system tray, as at login\n  --headless\tRun without a window\n"));
  EXPECT_TRUE(home.Recordings().isEmpty());
}

}  // namespace
