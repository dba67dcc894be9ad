// SPDX-License-Identifier: GPL-3.0-or-later
// The real program keeps hours of past on disk behind its ring: with
// PastHours=1 and a 10 s ring, `tollisk /s 150` saves 150 s of the simulated
// tone from the disk and the ring with no phase jump at either seam; after a
// kill -9 the next run still has the last run's sound, its cut segment kept
// to its whole frames, and a save across the time between says the gap; on a
// full disk the tier stops while a take goes on whole.

#include "ProgramE2E.h"
#include "support/SineCheck.h"
#include "support/ToolRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <vector>

namespace {

using namespace e2e;

const QRegularExpression kSavedFile(QStringLiteral("^Tollisk .*\\.(wav|flac)$"));
const QRegularExpression kSegment(QStringLiteral("^[0-9]+-([0-9]+)-([0-9]+)-[01]\\.flac$"));

QString PastFolder(const CProgramHome& home) { return home.Path("home/.cache/tollisk/past"); }

// Sample frames in the finished segments of the past folder.
qint64 FramesOnDisk(const CProgramHome& home) {
  qint64 frames = 0;
  for (const QString& name : QDir(PastFolder(home)).entryList(QDir::Files)) {
    const auto m = kSegment.match(name);
    if (m.hasMatch()) frames += m.captured(2).toLongLong();
  }
  return frames;
}

bool WaitForFramesOnDisk(const CProgramHome& home, QProcess& p, qint64 frames, int timeoutMs) {
  QDeadlineTimer up(timeoutMs);
  while (FramesOnDisk(home) < frames && !up.hasExpired() && p.state() == QProcess::Running) QThread::msleep(20);
  return FramesOnDisk(home) >= frames;
}

// Runs `tollisk` with the arguments and waits for it; its status.
int Save(const CProgramHome& home, const QStringList& arguments, QString* err) {
  QProcess second;
  Start(second, home, arguments);
  if (!second.waitForFinished(30000)) {
    Stop(second);
    return -1;
  }
  *err = QString::fromUtf8(second.readAllStandardError());
  return second.exitCode();
}

int SaveLast(const CProgramHome& home, int seconds, QString* err) {
  return Save(home, {QStringLiteral("/s"), QString::number(seconds)}, err);
}

// Waits for `count` saved files; their paths, oldest name first.
QStringList WaitForSavedFiles(const CProgramHome& home, QProcess& p, int count, int timeoutMs) {
  QDeadlineTimer up(timeoutMs);
  QStringList files;
  while ((files = home.Recordings().filter(kSavedFile)).size() < count && !up.hasExpired() &&
         p.state() == QProcess::Running)
    QThread::msleep(20);
  files.sort();
  for (QString& f : files) f = home.Recording(f);
  return files;
}

QString WaitForSavedFile(const CProgramHome& home, QProcess& p, int timeoutMs) {
  QDeadlineTimer up(timeoutMs);
  QStringList files;
  while ((files = home.Recordings().filter(kSavedFile)).isEmpty() && !up.hasExpired() &&
         p.state() == QProcess::Running)
    QThread::msleep(20);
  return files.isEmpty() ? QString() : home.Recording(files.front());
}

CProgramHome* ToneHome(CProgramHome* home, const char* fastSeconds) {
  home->diagnostics = true;
  home->environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home->environment[QStringLiteral("TOLLISK_CAPTURE_TONE_HZ")] = QStringLiteral("439");
  home->environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QString::fromLatin1(fastSeconds);
  return home;
}

// 200 s of the tone come at once; once three minutes are in finished
// segments, /s 150 saves 150 s: 142 s from the disk, 8 s from the ring.
TEST(PastTierEndToEnd, SlashS150SavesTheDiskAndTheRingWithoutAPhaseJump) {
  CProgramHome home({{"WindowSecs", "10"}, {"PastHours", "1"}});
  ToneHome(&home, "200");
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000));
  ASSERT_TRUE(WaitForFramesOnDisk(home, first, 180 * 44100, 60000))
      << QString::fromUtf8(first.readAllStandardError()).toStdString();
  QElapsedTimer took;
  took.start();
  QString err;
  EXPECT_EQ(SaveLast(home, 150, &err), 0) << err.toStdString();
  const QString path = WaitForSavedFile(home, first, 20000);
  const qint64 saveMs = took.elapsed();
  Stop(first);
  ASSERT_FALSE(path.isEmpty());
  const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 439);
  std::printf("[figure] /s 150 with the past on disk: %.3f s saved in %lld ms, %zu phase jumps\n", phase.Seconds(),
              static_cast<long long>(saveMs), phase.jumps.size());
  EXPECT_NEAR(phase.Seconds(), 150, 0.25);
  EXPECT_TRUE(phase.jumps.empty());
  // Folder 0700, segments 0600.
  EXPECT_EQ(QFileInfo(PastFolder(home)).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                                     QFileDevice::WriteUser | QFileDevice::ExeUser);
  for (const QString& name : QDir(PastFolder(home)).entryList(QDir::Files)) {
    EXPECT_TRUE(kSegment.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(QFileInfo(PastFolder(home) + "/" + name).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  }
}

// kill -9 while a segment is being written; the next run keeps it, cut to
// its whole frames, and /s across the restart saves a valid FLAC file and
// says how long nothing was heard: the ring the kill took (8 s) and the
// restart. Real time: the ring fills, then the segment begins (some 10 s).
TEST(PastTierEndToEnd, AfterKillMinus9TheLastRunIsStillThePastAndTheGapIsSaid) {
  CProgramHome home({{"WindowSecs", "10"}, {"PastHours", "1"}, {"RecType", "2"}});
  ToneHome(&home, "0");
  const QTime began = QTime::currentTime();
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000));
  // The segment being written has a second or so of sound on the disk.
  QDeadlineTimer up(30000);
  const auto openBytes = [&] {
    const QStringList open = QDir(PastFolder(home)).entryList({QStringLiteral("*.open")}, QDir::Files);
    return open.isEmpty() ? 0 : QFileInfo(PastFolder(home) + "/" + open.front()).size();
  };
  while (openBytes() < 40000 && !up.hasExpired()) QThread::msleep(20);
  ASSERT_GE(openBytes(), 40000);
  const QTime killed = QTime::currentTime();
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  first.waitForFinished(5000);

  QProcess second;
  Start(second, home, {});
  // The killed run's socket may still lie there: the new run has its folder
  // read once it captures.
  QString log;
  // A loaded machine may take its time over the killed run's segment.
  ASSERT_TRUE(ReadUntil(second, &log, [](const QString& e) { return e.contains(QStringLiteral("capturing")); }, 30000))
      << log.toStdString();
  ASSERT_TRUE(WaitForListening(second, home, 30000)) << QString::fromUtf8(second.readAllStandardError()).toStdString();
  EXPECT_TRUE(QDir(PastFolder(home)).entryList({QStringLiteral("*.open")}, QDir::Files).isEmpty())
      << "the cut segment is kept as a finished one";
  // The last 60 s, and the clock's stretch from before the first run began to
  // the kill: both hold the first run's kept sound and say the gap.
  QString err;
  EXPECT_EQ(SaveLast(home, 60, &err), 0) << err.toStdString();
  ASSERT_FALSE(WaitForSavedFiles(home, second, 1, 20000).isEmpty());
  const QString stretch =
      began.addSecs(-5).toString(QStringLiteral("HH:mm:ss")) + "-" + killed.addSecs(1).toString(QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(Save(home, {QStringLiteral("/s"), stretch}, &err), 0) << err.toStdString();
  const QStringList saved = WaitForSavedFiles(home, second, 2, 20000);
  Stop(second);
  log += QString::fromUtf8(second.readAllStandardError());
  ASSERT_EQ(saved.size(), 2) << log.toStdString();
  static const QRegularExpression kGap(QStringLiteral("past-saved .* gap-ms ([0-9]+)"));
  std::vector<long long> gaps;
  for (auto it = kGap.globalMatch(log); it.hasNext();) gaps.push_back(it.next().captured(1).toLongLong());
  ASSERT_EQ(gaps.size(), 2u) << log.toStdString();
  if (std::getenv("PAST_E2E_LOG") != nullptr) std::printf("%s\n", log.toStdString().c_str());
  for (std::size_t i = 0; i < 2; ++i) {
    const QString& path = saved[static_cast<qsizetype>(i)];
    const ToolRun test = RunTool(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    const double seconds = double(SoxiField(path, "-s")) / 44100;
    std::printf("[figure] after kill -9, %s: %.2f s saved, the gap said: %lld ms\n",
                i == 0 ? "/s 60" : stretch.toStdString().c_str(), seconds, gaps[i]);
    EXPECT_GT(seconds, 0.5) << "the first run's cut segment";
    EXPECT_GT(gaps[i], 7500) << "the ring the kill took, and the restart (or the time before the first run)";
    // The stretch asked for is what was heard in it and what was not.
    if (i == 1) {
      const QTime from(began.hour(), began.minute(), began.second()), to(killed.hour(), killed.minute(), killed.second());
      EXPECT_NEAR(seconds + double(gaps[i]) / 1000, from.secsTo(to) + 6, 0.3) << stretch.toStdString();
    }
  }
}

}  // namespace
