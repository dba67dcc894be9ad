// SPDX-License-Identifier: GPL-3.0-or-later
// The real program killed (SIGKILL: nothing of it runs) twelve seconds into
// `/a 1`: its temporary file stays behind, unlocked, and the next start
// repairs it, saves it under its automatic name and says so. Capture comes
// from the null sink's monitor, which delivers a block every quarter second.
// As a WAV take and as a FLAC take.

#include "ProgramE2E.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

// Reads the program's standard error until `text` shows or the time is up.
bool WaitForText(QProcess& p, QByteArray* err, const QByteArray& text, int ms) {
  QDeadlineTimer deadline(ms);
  while (!err->contains(text) && !deadline.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    *err += p.readAllStandardError();
  }
  *err += p.readAllStandardError();
  return err->contains(text);
}

struct Kind {
  const char* name;
  std::map<std::string, std::string> settings;
  const char* extension;
};

class RecoveryE2E : public ::testing::TestWithParam<Kind> {};

TEST_P(RecoveryE2E, ARecordingKilledTwelveSecondsInIsRecoveredAtTheNextStart) {
  const Kind& kind = GetParam();
  CProgramHome home(kind.settings);
  RecordSteadily(&home);
  QProcess first;
  first.setProcessEnvironment(home.Environment());
  first.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(first.waitForStarted(5000));
  QByteArray err;
  ASSERT_TRUE(WaitForText(first, &err, " recording block 1\n", 10000)) << err.toStdString();
  QThread::msleep(12000);
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGKILL), 0);
  ASSERT_TRUE(first.waitForFinished(5000));
  err += first.readAllStandardError();
  const std::uint32_t logged = LastBlockLogged(QString::fromUtf8(err));
  const QStringList left = home.Recordings();
  ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
  ASSERT_TRUE(left[0].startsWith(QStringLiteral("psu")) && left[0].endsWith(QStringLiteral(".tmp")));

  QProcess second;
  second.setProcessEnvironment(home.Environment());
  second.start(kProgram, {});
  ASSERT_TRUE(second.waitForStarted(5000));
  QByteArray err2;
  const bool told = WaitForText(second, &err2, "[Recording Recovered] ", 15000);
  second.terminate();
  if (!second.waitForFinished(10000)) {
    second.kill();
    second.waitForFinished(5000);
  }
  err2 += second.readAllStandardError();
  ASSERT_TRUE(told) << err2.toStdString();

  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  const QRegularExpression kName(
      QStringLiteral("^Tollisk (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday) "
                     "(January|February|March|April|May|June|July|August|September|October|November|December) "
                     "[0-3][0-9] [0-2][0-9]_[0-5][0-9]\\.") +
      kind.extension + "$");
  EXPECT_TRUE(kName.match(files[0]).hasMatch()) << files[0].toStdString();
  EXPECT_TRUE(err2.contains("[Recording Recovered] A recording that was cut off has been recovered as " +
                            files[0].toUtf8() + ".\n"))
      << err2.toStdString();

  // At least the twelve seconds less the five between syncs, at most what
  // had arrived (the buffered past included) and the block in flight.
  const QString path = home.Path("rec/" + files[0]);
  QProcess soxi;
  soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
  ASSERT_TRUE(soxi.waitForFinished(10000));
  EXPECT_EQ(soxi.exitCode(), 0);
  const qint64 frames = QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toLongLong();
  if (std::string(kind.extension) == "wav") {
    EXPECT_EQ(QFileInfo(path).size(), kWavHeader + frames * 4);
  } else {
    QProcess flac;
    flac.setProcessChannelMode(QProcess::MergedChannels);
    flac.start(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    ASSERT_TRUE(flac.waitForFinished(30000));
    EXPECT_EQ(flac.exitCode(), 0) << flac.readAll().toStdString();
  }
  const double seconds = static_cast<double>(frames) / 44100.0;
  EXPECT_GE(seconds, 12.0 - 5.0);
  EXPECT_LE(frames * 4, (static_cast<qint64>(logged) + 1) * kBlock);
  std::printf("[ figures  ] %s: killed at block %u (%.2f s recorded): %.2f s recovered as %s (%lld bytes)\n", kind.name,
              logged, logged / 4.0, seconds, files[0].toUtf8().constData(),
              static_cast<long long>(QFileInfo(path).size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecoveryE2E,
                         ::testing::Values(Kind{"Wav", {}, "wav"}, Kind{"Flac", {{"RecType", "2"}}, "flac"}),
                         [](const ::testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

}  // namespace
