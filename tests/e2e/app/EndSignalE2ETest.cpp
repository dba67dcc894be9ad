// SPDX-License-Identifier: GPL-3.0-or-later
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

// The samples of a WAV file by an independent reader; -1 when it cannot tell.
qint64 SoxSamples(const QString& path) {
  QProcess soxi;
  soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
  if (!soxi.waitForFinished(10000) || soxi.exitCode() != 0) return -1;
  return QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toLongLong();
}

// The monotonic microseconds of the first diagnostic `event` logged after
// `after`; -1 when there is none.
qint64 LoggedAfter(const QByteArray& err, const QString& event, qint64 after) {
  static const QRegularExpression kLine(QStringLiteral("^\\[diag\\] (\\d+) (.*)$"));
  for (const QString& line : QString::fromUtf8(err).split('\n')) {
    const auto m = kLine.match(line);
    if (m.hasMatch() && m.captured(2) == event && m.captured(1).toLongLong() > after) return m.captured(1).toLongLong();
  }
  return -1;
}

// Reads the program's standard error into err until it holds `text` (or the
// program ends, or timeoutMs pass); whether it does.
bool ReadUntil(QProcess& p, QByteArray* err, const QByteArray& text, int timeoutMs) {
  QDeadlineTimer up(timeoutMs);
  while (!err->contains(text) && !up.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(5);
    *err += p.readAllStandardError();
  }
  *err += p.readAllStandardError();
  return err->contains(text);
}

struct SignalCase {
  int signalNumber;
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
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signalNumber), 0);
  const bool finished = p.waitForFinished(15000);
  err += p.readAllStandardError();
  if (!finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  ASSERT_TRUE(finished) << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());

  // Every block that had come in when the signal was sent is in the file (the
  // count includes the buffered past), and at most the one in flight besides.
  const std::uint32_t logged = LastBlockLogged(QString::fromUtf8(err), sentAt);
  const qint64 dataBytes = QFileInfo(path).size() - kWavHeader;
  ASSERT_EQ(dataBytes % kBlock, 0) << dataBytes;
  const qint64 blocks = dataBytes / kBlock;
  EXPECT_GE(blocks, static_cast<qint64>(logged));
  EXPECT_LE(blocks, static_cast<qint64>(logged) + 1);
  // Five seconds of capture make 20 blocks; the device's queue holds up to
  // two seconds more that never came back.
  EXPECT_GE(blocks, 10);
  EXPECT_LE(blocks, 21);
  std::printf("[ figures  ] signal %d: %lld blocks (%.2f s) saved, %u had arrived\n", signalNumber,
              static_cast<long long>(blocks), static_cast<double>(blocks) / 4.0, logged);

  // A valid WAV of that length, by an independent reader.
  EXPECT_EQ(SoxSamples(path), blocks * kBlock / 4);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, EndSignalE2E, ::testing::Values(SignalCase{SIGTERM}, SignalCase{SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return std::string(param.param.signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// A second SIGTERM while the first one's saving writes the file must not cut
// it short. Signals sent together are merged by the kernel, so the second
// goes once the stop's drain has begun: it has a whole 600 s ring to write
// (the simulated tone fills it at full speed before a handed-over recording
// opens on all of it), and the second signal must come before the file is
// on the disk, or the case proves nothing.
TEST(EndSignalTwiceE2E, ASecondSigtermDuringTheSavingOfTheFirstDoesNotCutItShort) {
  CProgramHome home(std::map<std::string, std::string>{{"WindowSecs", "600"}});
  home.diagnostics = true;
  QProcessEnvironment env = home.Environment();
  env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
  env.insert(QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("600"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray err;
  ASSERT_TRUE(ReadUntil(p, &err, " capturing\n", 10000)) << err.toStdString();
  QThread::msleep(1500);  // 2400 blocks at full speed take a fraction of this

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kProgram, {QStringLiteral("-A"), QStringLiteral("20")});
  ASSERT_TRUE(second.waitForFinished(5000));
  ASSERT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(ReadUntil(p, &err, " recording block ", 5000)) << err.toStdString();
  QThread::msleep(300);

  const pid_t pid = static_cast<pid_t>(p.processId());
  const qint64 firstAt = MonotonicMicroseconds();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(ReadUntil(p, &err, " flush-begin\n", 5000)) << err.toStdString();
  const qint64 secondAt = MonotonicMicroseconds();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const bool finished = p.waitForFinished(30000);
  err += p.readAllStandardError();
  if (!finished) Stop(p);
  ASSERT_TRUE(finished) << err.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  const qint64 began = LoggedAfter(err, QStringLiteral("flush-begin"), firstAt);
  const qint64 onDisk = LoggedAfter(err, QStringLiteral("sync-end"), firstAt);
  ASSERT_GT(began, 0) << err.toStdString();
  ASSERT_GT(onDisk, 0) << err.toStdString();
  std::printf("[ figures  ] second SIGTERM %.1f ms after the drain began; the file was on the disk %.1f ms after\n",
              double(secondAt - began) / 1000, double(onDisk - began) / 1000);
  ASSERT_LT(secondAt, onDisk) << "the second signal came after the saving had written the file";

  // Every block that had come in by the first signal, the whole ring's past
  // among them, and at most the one in flight besides.
  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());
  const std::uint32_t logged = LastBlockLogged(QString::fromUtf8(err), firstAt);
  const qint64 dataBytes = QFileInfo(path).size() - kWavHeader;
  ASSERT_EQ(dataBytes % kBlock, 0) << dataBytes;
  const qint64 blocks = dataBytes / kBlock;
  EXPECT_GE(logged, 2390u) << "the recording opened on the whole ring, but for the buffers in flight";
  EXPECT_GE(blocks, static_cast<qint64>(logged));
  EXPECT_LE(blocks, static_cast<qint64>(logged) + 1);
  EXPECT_EQ(SoxSamples(path), blocks * kBlock / 4);
}

}  // namespace
