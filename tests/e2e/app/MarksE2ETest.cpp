// SPDX-License-Identifier: GPL-3.0-or-later
// Marks at known moments of a take, read back from the saved file by readers
// that are not the program's own: the real program on the simulated tone at
// ten times its pace records, a second start's `/m` comes three times, each
// some 20 blocks after the one before, and the take is ended by the session's
// signal. In WAV (cue points and labl), FLAC (metaflac's CHAPTER comments)
// and MP3 (ID3 CHAP frames) each mark lies within one block of where it was
// asked: the blocks the take held when the running instance took the request.

#include "MarksInFile.h"
#include "ProgramE2E.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

constexpr double kBlockSeconds = 0.25;
constexpr int kMarks = 3;

struct MarkFormat {
  const char* name;
  std::map<std::string, std::string> settings;
  const char* extension;
};

void PrintTo(const MarkFormat& f, std::ostream* os) { *os << f.name; }

class MarksEndToEnd : public ::testing::TestWithParam<MarkFormat> {};

TEST_P(MarksEndToEnd, MarksAskedByASecondStartLandWithinABlockOfTheirMomentInTheSavedFile) {
  const MarkFormat& f = GetParam();
  std::map<std::string, std::string> settings = f.settings;
  settings["AutoShutoff"] = "1440";
  CProgramHome home(settings);
  home.diagnostics = true;
  home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_BLOCK_MS")] = QStringLiteral("25");
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1440")});
  QString err;
  std::vector<std::uint32_t> sentAfter;
  for (int i = 0; i < kMarks; ++i) {
    const std::uint32_t at = LastBlockLogged(err) + 20;
    ASSERT_TRUE(WaitForBlock(p, &err, at, 30000)) << "the take runs: " << err.toStdString();
    sentAfter.push_back(LastBlockLogged(err));
    QProcess mark;
    Start(mark, home, {QStringLiteral("/m")});
    ASSERT_TRUE(mark.waitForFinished(15000));
    EXPECT_EQ(mark.exitCode(), 0) << QString::fromUtf8(mark.readAllStandardError()).toStdString();
    const QString taken = QStringLiteral(" mark %1 at frame ").arg(i + 1);
    ASSERT_TRUE(ReadUntil(p, &err, [&](const QString& e) { return e.contains(taken); }, 15000))
        << err.right(3000).toStdString();
  }
  ASSERT_TRUE(EndBySignal(p, &err)) << err.right(3000).toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();

  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  ASSERT_TRUE(files[0].endsWith(QString(".") + f.extension)) << files[0].toStdString();
  const QString path = home.Recording(files[0]);
  std::vector<CReadMark> read;
  const std::string kind = f.extension;
  if (kind == "wav") {
    read = ReadWavMarks(path, 44100);
    EXPECT_GT(SoxiField(path, "-s"), 0) << "sox reads it";
  } else if (kind == "flac") {
    read = ReadFlacMarks(path);
    // The same marks as an embedded cue sheet, for players that read that instead.
    const std::vector<CReadMark> cue = ReadFlacCueMarks(path);
    EXPECT_EQ(cue.size(), read.size());
    for (std::size_t i = 0; i < cue.size() && i < read.size(); ++i) {
      EXPECT_EQ(cue[i].label, read[i].label);
      EXPECT_NEAR(cue[i].seconds, read[i].seconds, 1.0 / 75) << "mark " << i + 1 << " in the cue sheet";
    }
    const ToolRun test = RunTool(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
  } else {
    read = ReadMp3Marks(path);
    const ToolRun test = RunTool(QStringLiteral("mpg123"), {QStringLiteral("-t"), QStringLiteral("-q"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
  }
  const std::vector<CAskedMark> asked = AskedMarks(err);
  ASSERT_EQ(asked.size(), std::size_t{kMarks}) << err.toStdString();
  ASSERT_EQ(read.size(), std::size_t{kMarks}) << files[0].toStdString();
  for (int i = 0; i < kMarks; ++i) {
    const double askedSeconds = asked[i].blocks * kBlockSeconds;
    const double offBlocks = (read[i].seconds - askedSeconds) / kBlockSeconds;
    std::printf("[figure] %s mark %d: sent after block %u, taken at block %u (%.3f s), read at %.3f s \"%s\": off by %.2f blocks\n",
                f.name, i + 1, sentAfter[i], asked[i].blocks, askedSeconds, read[i].seconds,
                read[i].label.toUtf8().constData(), offBlocks);
    EXPECT_EQ(read[i].label, QStringLiteral("Mark %1").arg(i + 1));
    EXPECT_EQ(asked[i].number, i + 1);
    // Taken after the test asked for it.
    EXPECT_GE(asked[i].blocks, sentAfter[i]);
    EXPECT_LE(std::fabs(offBlocks), 1.0) << "mark " << i + 1 << " of " << files[0].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MarksEndToEnd,
                         ::testing::Values(MarkFormat{"Wav", {}, "wav"}, MarkFormat{"Flac", {{"RecType", "2"}}, "flac"},
                                           MarkFormat{"Mp3", {{"RecType", "1"}, {"SpeedWarned", "1"}}, "mp3"}),
                         [](const ::testing::TestParamInfo<MarkFormat>& p) { return std::string(p.param.name); });

}  // namespace
