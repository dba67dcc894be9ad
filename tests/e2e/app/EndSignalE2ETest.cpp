// The real program ended by a signal in the middle of `/a 1`: the recording
// is saved under its automatic name, whole up to the signal, and the program
// exits with status 0 leaving no temporary file. Capture comes from the null
// sink's monitor, which delivers a block every quarter second.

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
#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

qint64 MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct SignalCase {
  int signalNumber;
  int times;  // a second one during the saving must not cut it short
};

class EndSignalE2E : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndSignalE2E, ASignalFiveSecondsIntoAnAutoRecordingSavesItUnderItsAutomaticName) {
  const int signalNumber = GetParam().signalNumber;
  CProgramHome home;
  RecordSteadily(&home);
  QProcess p;
  p.setProcessEnvironment(home.Environment());
  p.start(kProgram, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray err;
  QDeadlineTimer up(10000);
  while (!err.contains(" capturing\n") && !up.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    err += p.readAllStandardError();
  }
  ASSERT_TRUE(err.contains(" capturing\n")) << err.toStdString();

  QThread::msleep(5000);
  const qint64 sentAt = MonotonicMicroseconds();
  for (int i = 0; i < GetParam().times; ++i) ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signalNumber), 0);
  const bool finished = p.waitForFinished(15000);
  err += p.readAllStandardError();
  if (!finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  ASSERT_TRUE(finished) << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << "one recording, no temporary file: " << files.join(", ").toStdString();
  static const QRegularExpression kName(
      QStringLiteral("^Tollisk (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday) "
                     "(January|February|March|April|May|June|July|August|September|October|November|December) "
                     "[0-3][0-9] [0-2][0-9]_[0-5][0-9]\\.wav$"));
  EXPECT_TRUE(kName.match(files[0]).hasMatch()) << files[0].toStdString();

  // Every block that had come in when the signal was sent is in the file (the
  // count includes the buffered past), and at most the one in flight besides.
  const std::uint32_t logged = LastBlockLogged(QString::fromUtf8(err), sentAt);
  const QString path = home.Path("rec/" + files[0]);
  const qint64 dataBytes = QFileInfo(path).size() - kWavHeader;
  ASSERT_EQ(dataBytes % kBlock, 0) << dataBytes;
  const qint64 blocks = dataBytes / kBlock;
  EXPECT_GE(blocks, static_cast<qint64>(logged));
  EXPECT_LE(blocks, static_cast<qint64>(logged) + 1);
  // Five seconds of capture make 20 blocks; the device's queue holds up to
  // two seconds more that never came back.
  EXPECT_GE(blocks, 10);
  EXPECT_LE(blocks, 21);
  std::printf("[ figures  ] signal %d x%d: %lld blocks (%.2f s) saved, %u had arrived\n", signalNumber,
              GetParam().times, static_cast<long long>(blocks), static_cast<double>(blocks) / 4.0, logged);

  // A valid WAV of that length, by an independent reader.
  QProcess soxi;
  soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
  ASSERT_TRUE(soxi.waitForFinished(10000));
  EXPECT_EQ(soxi.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toLongLong(), blocks * kBlock / 4);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, EndSignalE2E,
                         ::testing::Values(SignalCase{SIGTERM, 1}, SignalCase{SIGINT, 1}, SignalCase{SIGTERM, 2}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return std::string(param.param.signalNumber == SIGTERM ? "SIGTERM" : "SIGINT") +
                                  (param.param.times > 1 ? "Twice" : "");
                         });

}  // namespace
