// SPDX-License-Identifier: GPL-3.0-or-later
// Every format of the Recording page, recorded by the built program with
// `/a 1` and checked by the format's own tool: WAV by sox, FLAC by `flac -t`
// and sox, MP3 by mpg123. The simulated device delivers the minute at full
// speed; 48 kHz is recorded from the real servers as well, 15 s in real time.

#include "ProgramE2E.h"
#include "support/ToolRun.h"

#include <QElapsedTimer>
#include <QStorageInfo>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

struct Format {
  const char* name;
  std::map<std::string, std::string> settings;
  const char* extension;
  int rate, channels;
};

const Format kFormats[] = {
    {"Wav44100", {}, "wav", 44100, 2},
    {"Wav48000", {{"WavFreq", "3"}}, "wav", 48000, 2},
    {"Wav11025Mono8", {{"WavFreq", "2"}, {"WavChannel", "1"}, {"WavBitDepth", "1"}}, "wav", 11025, 1},
    {"Flac44100", {{"RecType", "2"}}, "flac", 44100, 2},
    {"Flac48000Level8", {{"RecType", "2"}, {"WavFreq", "3"}, {"FLACLevel", "8"}}, "flac", 48000, 2},
    {"Flac22050Mono8Level0",
     {{"RecType", "2"}, {"WavFreq", "1"}, {"WavChannel", "1"}, {"WavBitDepth", "1"}, {"FLACLevel", "0"}},
     "flac",
     22050,
     1},
    {"Mp3", {{"RecType", "1"}, {"SpeedWarned", "1"}}, "mp3", 44100, 2},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The sample frames `blocks` capture blocks become: a lower rate keeps every
// second or fourth frame of each block (11025 frames at 44100 Hz).
long long FramesOf(int blocks, int rate) {
  const int captureRate = rate == 48000 ? 48000 : 44100;
  return static_cast<long long>(blocks) * ((captureRate / 4) / (captureRate / rate));
}

// The saved take, checked by its own tool (an MP3 through what mpg123
// decodes of it): its rate, channels, length and tone.
void CheckTake(const CProgramHome& home, const Format& f, int blocks) {
  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  EXPECT_TRUE(files[0].startsWith(QStringLiteral("Tollisk ")) && files[0].endsWith(QString(".") + f.extension))
      << files[0].toStdString();
  QString path = home.Path("rec/" + files[0]);
  if (std::string(f.extension) == "flac") {
    const ToolRun t = RunTool(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_EQ(t.exitCode, 0) << t.output.toStdString();
  }
  if (std::string(f.extension) == "mp3") {
    const QString wav = home.Path("decoded.wav");
    const ToolRun t = RunTool(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-w"), wav, path});
    ASSERT_EQ(t.exitCode, 0) << t.output.toStdString();
    path = wav;
  }
  EXPECT_EQ(SoxiField(path, "-r"), f.rate);
  EXPECT_EQ(SoxiField(path, "-c"), f.channels);
  const long long samples = SoxiField(path, "-s");
  if (std::string(f.extension) == "mp3") {
    // The decoder's length carries the encoder's delay and padding.
    EXPECT_NEAR(double(samples) / f.rate, double(FramesOf(blocks, f.rate)) / f.rate, 0.1);
  } else {
    EXPECT_EQ(samples, FramesOf(blocks, f.rate));
  }
  std::printf("[figure] %s: %s, %lld samples at %d Hz (%.2f s), %lld bytes\n", f.name, files[0].toUtf8().constData(),
              samples, f.rate, double(samples) / f.rate,
              static_cast<long long>(QFileInfo(home.Path("rec/" + files[0])).size()));
  EXPECT_NEAR(RoughFrequency(path, 1, double(FramesOf(blocks, f.rate)) / f.rate - 2), 440, 10);
}

class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, AMinuteFromTheSimulatedDeviceIsReadBackByTheFormatsOwnTool) {
  const Format& f = GetParam();
  CProgramHome home(f.settings);
  home.environment = {{QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated")},
                      {QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("120")}};
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString err;
  const bool finished = WaitForEnd(p, 60000, &err);
  ASSERT_TRUE(finished) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  // The automatic stop at a minute leaves out the block whose arrival stopped it.
  CheckTake(home, f, 239);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });

// Raw sample bytes sox reads from `frames` frames at `from` (in frames).
QByteArray SoxFrames(const QString& path, long long from, long long frames) {
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-"), QStringLiteral("trim"),
             QString::number(from) + "s", QString::number(frames) + "s"});
  if (!sox.waitForFinished(120000) || sox.exitCode() != 0) return {};
  return sox.readAllStandardOutput();
}

// 406 minutes of 44100 Hz 16-bit stereo pass 4 GiB by a few megabytes; the
// simulated device delivers them as fast as the program takes them.
TEST(LongTake, AWavPast4GiBIsRf64AndSoxReadsItsLengthAndItsLastSamples) {
  constexpr int kMinutes = 406;
  constexpr long long kBlocks = kMinutes * 240LL - 1;
  constexpr long long kFileBytes = kWavHeader + kBlocks * kBlock;
  CProgramHome home(std::map<std::string, std::string>{{"AutoShutoff", "1440"}});
  const QStorageInfo storage(home.Path("rec"));
  if (storage.bytesAvailable() < kFileBytes + (std::int64_t{1} << 30)) {
    GTEST_SKIP() << "needs " << (kFileBytes >> 20) << " MiB free in " << home.Path("rec").toStdString() << ", has "
                 << (storage.bytesAvailable() >> 20) << " MiB";
  }
  home.environment = {{QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated")},
                      {QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QString::number(kMinutes * 60 + 60)}};
  QElapsedTimer took;
  took.start();
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QString::number(kMinutes)});
  QString err;
  const bool finished = WaitForEnd(p, 150000, &err);
  ASSERT_TRUE(finished) << err.toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  const QString path = home.Path("rec/" + files[0]);
  EXPECT_EQ(QFileInfo(path).size(), kFileBytes);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray head = f.read(16);
  EXPECT_EQ(head.left(4), "RF64");
  EXPECT_EQ(head.mid(12, 4), "ds64");
  const long long frames = kBlocks * (kBlock / 4);
  EXPECT_EQ(SoxiField(path, "-s"), frames);
  EXPECT_EQ(SoxiField(path, "-r"), 44100);
  // The steady tone repeats every block: the last block sox reads, past
  // 4 GiB, is the first one.
  const QByteArray first = SoxFrames(path, 0, kBlock / 4);
  const QByteArray last = SoxFrames(path, frames - kBlock / 4, kBlock / 4);
  ASSERT_EQ(first.size(), kBlock);
  EXPECT_TRUE(last == first) << "the samples at the end";
  EXPECT_NE(first, QByteArray(kBlock, '\0'));
  std::printf("[figure] RF64 take: %s bytes, soxi %lld samples = %.2f s (%s), recorded in %.1f s\n",
              QString::number(QFileInfo(path).size()).toUtf8().constData(), SoxiField(path, "-s"),
              double(frames) / 44100,
              RunTool(QStringLiteral("soxi"), {QStringLiteral("-d"), path}).output.trimmed().toUtf8().constData(),
              double(took.elapsed()) / 1000);
  f.close();
  // The folder goes with the test; the 4 GiB go at once.
  EXPECT_TRUE(QFile::remove(path));
}

// Capture opens at 48 kHz for a 48 kHz WAV: 15 s from each server, ended by
// SIGTERM (the simulated device's minute above checks the automatic stop).
class At48kOnServer : public ::testing::TestWithParam<Server> {};

TEST_P(At48kOnServer, ATakeAt48kHzHoldsWholeBlocksOfTheRightLengthAndTone) {
  const Format& f = kFormats[1];
  CProgramHome home(f.settings, SharedClientConfig(GetParam()));
  home.diagnostics = true;
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString err;
  ASSERT_TRUE(WaitForBlock(p, &err, 60, 30000)) << "60 blocks did not come in 30 s: " << err.toStdString();
  EXPECT_TRUE(EndBySignal(p, &err)) << err.toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  // A quarter second of 48 kHz 16-bit stereo a block, every block that came
  // in before the signal and at most the one in flight.
  const qint64 blocks = WholeBlocks(home.Path("rec/" + home.Recordings().value(0)), 48000);
  EXPECT_GE(blocks, 60) << err.toStdString();
  EXPECT_LE(blocks, qint64{LastBlockLogged(err)} + 1);
  CheckTake(home, f, static_cast<int>(blocks));
}

INSTANTIATE_TEST_SUITE_P(Servers, At48kOnServer, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const ::testing::TestParamInfo<Server>& p) { return std::string(ServerName(p.param)); });

}  // namespace
