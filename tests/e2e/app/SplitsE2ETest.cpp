// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the simulated 439 Hz tone (a quarter second of it is no
// whole number of periods, so a block lost or written twice is a phase jump):
// three `/s new` 20 s of sound apart, and a two-minute `/a 2` split every
// minute, with the window and without one. Each set of files, joined by sox, is the tone with no jump and
// exactly the samples the program says it wrote. The tone comes at ten times
// its pace, so each case takes seconds.

#include "ProgramE2E.h"
#include "support/SineCheck.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

constexpr double kToneHz = 439;
constexpr qint64 kFramesPerBlock = kBlock / 4;

void UseFastTone(CProgramHome* home) {
  home->diagnostics = true;
  home->environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home->environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QStringLiteral("30");
  home->environment[QStringLiteral("TOLLISK_CAPTURE_TONE_HZ")] = QString::number(kToneHz);
  home->environment[QStringLiteral("TOLLISK_CAPTURE_BLOCK_MS")] = QStringLiteral("25");
}

// The files, in order, joined by sox into one: its samples and phase jumps.
struct Joined {
  long long frames = -1;
  std::size_t jumps = 0;
  int amplitude = 0;
};
Joined Join(const CProgramHome& home, const QStringList& files) {
  QStringList args;
  for (const QString& f : files) args << home.Path("rec/" + f);
  const QString joined = home.Path("home/joined.wav");
  args << joined;
  const ToolRun sox = RunTool(QStringLiteral("sox"), args);
  EXPECT_EQ(sox.exitCode, 0) << sox.output.toStdString();
  Joined j;
  j.frames = SoxiField(joined, "-s");
  const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(joined.toStdString()), 2, 0, kToneHz);
  j.jumps = phase.jumps.size();
  j.amplitude = phase.amplitude;
  return j;
}

// "<what> [<blocks>] <path> [gap-ms <ms>]" lines of the diagnostics, in the order logged.
std::vector<std::pair<qint64, QString>> Saved(const QString& err, const char* what) {
  // A save of the past's line ends with the time in it that was not heard.
  const QRegularExpression line(
      QStringLiteral("^\\[diag\\] \\d+ %1 (?:(\\d+) )?(/.+?)(?: gap-ms \\d+)?$").arg(QLatin1String(what)));
  std::vector<std::pair<qint64, QString>> saved;
  for (const QString& l : err.split('\n')) {
    const auto m = line.match(l);
    if (m.hasMatch()) saved.emplace_back(m.captured(1).toLongLong(), QFileInfo(m.captured(2)).fileName());
  }
  return saved;
}

// While a take runs (its diagnostics count the blocks), three `/s new`, each
// 80 blocks (20 s) of sound after the one before.
TEST(SplitsEndToEnd, ThreeSavesSinceTheLastSaveJoinIntoTheToneWithTheExactSampleCount) {
  CProgramHome home(std::map<std::string, std::string>{{"AutoShutoff", "1440"}});
  UseFastTone(&home);
  QProcess first;
  QString err;
  Start(first, home, {});
  const auto filled = [](const QString& e) { return e.contains(QStringLiteral("capture: the fast start is handed back\n")); };
  ASSERT_TRUE(ReadUntil(first, &err, filled, 30000)) << err.toStdString();
  QProcess record;
  Start(record, home, {QStringLiteral("/a"), QStringLiteral("1440")});
  ASSERT_TRUE(record.waitForFinished(30000));
  ASSERT_EQ(record.exitCode(), 0);

  for (int i = 0; i < 3; ++i) {
    const std::uint32_t at = LastBlockLogged(err) + 80;  // the last save came before this block
    ASSERT_TRUE(WaitForBlock(first, &err, at, 30000)) << "the take runs";
    QProcess save;
    Start(save, home, {QStringLiteral("/s"), QStringLiteral("new")});
    // The second start ends once the file is named; meanwhile the instance's diagnostics are read.
    ASSERT_TRUE(ReadUntil(first, &err, [&](const QString&) { return save.state() == QProcess::NotRunning || save.waitForFinished(0); }, 30000))
        << err.right(3000).toStdString();
    EXPECT_EQ(save.exitCode(), 0) << QString::fromUtf8(save.readAllStandardError()).toStdString();
  }
  const auto saves = Saved(err, "past-saved");
  ASSERT_EQ(saves.size(), 3u) << err.toStdString();
  ASSERT_TRUE(EndBySignal(first, &err));
  EXPECT_FALSE(ShowedABox(err));

  QStringList files;
  qint64 blocks = 0;
  for (const auto& [count, name] : saves) {
    files << name;
    blocks += count;
  }
  const Joined j = Join(home, files);
  std::printf("[figure] three /s new: %lld + %lld + %lld blocks, joined %lld frames (%.2f s), %zu phase jumps\n",
              static_cast<long long>(saves[0].first), static_cast<long long>(saves[1].first),
              static_cast<long long>(saves[2].first), j.frames, double(j.frames) / 44100, j.jumps);
  EXPECT_EQ(saves[0].first, 112) << "the first holds the full ring";
  EXPECT_GE(saves[1].first, 80);
  EXPECT_GE(saves[2].first, 80);
  EXPECT_EQ(j.frames, blocks * kFramesPerBlock);
  EXPECT_GT(j.amplitude, 4000);
  EXPECT_EQ(j.jumps, 0u);
}

// The window, and the run without one (`--headless`): both take the
// settings' splits and takes that start themselves the same way.
struct Run {
  const char* name;
  QStringList args;  // before the request
};
void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }
class SplitsAndSoundTakes : public ::testing::TestWithParam<Run> {};

// `/a 2` with "Start a new file every 1 minutes": two files, the first the
// minute the take began with (its buffered past counted), the second the rest
// up to the automatic stop; joined, the take as it would be in one file.
TEST_P(SplitsAndSoundTakes, ATwoMinuteTakeSplitEveryMinuteJoinsIntoTheToneWithTheExactSampleCount) {
  CProgramHome home({{"AutoShutoff", "1440"}, {"SplitMins", "1"}});
  UseFastTone(&home);
  QProcess p;
  Start(p, home, GetParam().args + QStringList{QStringLiteral("/a"), QStringLiteral("2")});
  QString err;
  ASSERT_TRUE(WaitForEnd(p, 60000, &err)) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(ShowedABox(err));
  const auto pieces = Saved(err, "split-saved");
  ASSERT_EQ(pieces.size(), 1u) << err.toStdString();
  QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
  // The piece that ended at the split first, then the take's last file.
  files.removeAll(pieces[0].second);
  files.prepend(pieces[0].second);
  const Joined j = Join(home, files);
  const long long firstFrames = SoxiField(home.Path("rec/" + files[0]), "-s");
  std::printf("[figure] %s: /a 2 split every minute: %lld + %lld frames, joined %lld (%.2f s), %zu phase jumps\n",
              GetParam().name, firstFrames, SoxiField(home.Path("rec/" + files[1]), "-s"), j.frames, double(j.frames) / 44100, j.jumps);
  EXPECT_EQ(pieces[0].first, 240);
  EXPECT_EQ(firstFrames, 240 * kFramesPerBlock);
  // Two minutes less the quarter second of the block that completes them, as /a always ends.
  EXPECT_EQ(j.frames, 479 * kFramesPerBlock);
  EXPECT_GT(j.amplitude, 4000);
  EXPECT_EQ(j.jumps, 0u);
}

// Tone bursts of 2 s every 10 s with takes that start themselves (above -30
// dBFS for 250 ms, 1 s before it, 1 s of quiet ends it): a file per burst,
// each beginning 1 s (within a block) before its burst, under names to the second.
TEST_P(SplitsAndSoundTakes, ToneBurstsWithTakesThatStartThemselvesGiveAFilePerBurstBeginningItsSecondBefore) {
  constexpr int kBursts = 3;
  CProgramHome home(std::map<std::string, std::string>{
      {"VoxOn", "1"}, {"VoxDb", "30"}, {"VoxMs", "250"}, {"VoxBeforeSecs", "1"}, {"VoxQuietSecs", "1"}});
  UseFastTone(&home);
  home.environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QStringLiteral("0");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_BURSTS")] = QStringLiteral("2,10");
  QProcess p;
  Start(p, home, GetParam().args);
  QString err;
  const auto saved = [](const QString& e) { return e.count(QStringLiteral(" take-saved ")); };
  ASSERT_TRUE(ReadUntil(p, &err, [&](const QString& e) { return saved(e) >= kBursts + 1; }, 60000))
      << err.toStdString();
  ASSERT_TRUE(EndBySignal(p, &err));
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  // The first burst comes with capture's first block: the ring holds no second before it.
  const auto files = Saved(err, "take-saved");
  ASSERT_GE(files.size(), std::size_t{kBursts + 1});
  const qsizetype bursts = err.count(QStringLiteral("capture: a burst begins with block "));
  // One file per burst: the one the signal came in is saved too, when it had begun.
  EXPECT_EQ(home.Recordings().size(), qsizetype(files.size()));
  EXPECT_GE(qsizetype(files.size()), bursts - 1);
  EXPECT_LE(qsizetype(files.size()), bursts);
  static const QRegularExpression kToTheSecond(QStringLiteral(" [0-2][0-9]_[0-5][0-9]_[0-5][0-9]( [0-9]+)?\\.wav$"));
  for (std::size_t i = 1; i <= kBursts; ++i) {
    const QString path = home.Path("rec/" + files[i].second);
    EXPECT_TRUE(kToTheSecond.match(path).hasMatch()) << path.toStdString();
    const std::vector<std::int16_t> samples = tone::ReadWavSamples(path.toStdString());
    std::size_t lead = 0;
    while (lead * 2 < samples.size() && samples[lead * 2] == 0 && samples[lead * 2 + 1] == 0) ++lead;
    const double leadSeconds = double(lead) / 44100;
    const double seconds = double(samples.size() / 2) / 44100;
    std::printf("[figure] %s: burst %zu: its file begins %.3f s before the tone and holds %.2f s\n",
                GetParam().name, i, leadSeconds, seconds);
    EXPECT_NEAR(leadSeconds, 1.0, 0.25) << path.toStdString();
    // 1 s before, the 2 s burst, and the quiet that ended it (within a block).
    EXPECT_NEAR(seconds, 1.0 + 2.0 + 1.0, 0.5) << path.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SplitsAndSoundTakes,
                         ::testing::Values(Run{"Window", {}}, Run{"Headless", {QStringLiteral("--headless")}}),
                         [](const ::testing::TestParamInfo<Run>& p) { return std::string(p.param.name); });

}  // namespace
