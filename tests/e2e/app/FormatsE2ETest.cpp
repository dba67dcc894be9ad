// SPDX-License-Identifier: GPL-3.0-or-later
// Every format of the Recording page, recorded by the built program with
// `/a 1` and checked by the format's own tool: WAV by sox, FLAC by `flac -t`
// and sox, MP3 by mpg123. The simulated device delivers the minute at full
// speed; 48 kHz is recorded from the real servers as well, 15 s in real time.
// And the time each file states for its first sample.

#include "ProgramE2E.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimeZone>
#include <ctime>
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

constexpr qint64 kBlockUs = 250000;

qint64 Microseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return qint64{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// The wall clock less the monotonic one the diagnostics are stamped with.
qint64 WallLessMonotonic() {
  const qint64 before = Microseconds(CLOCK_MONOTONIC);
  const qint64 wall = Microseconds(CLOCK_REALTIME);
  const qint64 after = Microseconds(CLOCK_MONOTONIC);
  return wall - (before + after) / 2;
}

qint64 ToUs(const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() * 1000 : -1; }

// WAV: the bext chunk's originator reference, the UTC time to the microsecond.
qint64 WavFirstSampleUs(const QString& path, QString* text) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = f.read(4096);
  const qsizetype bext = head.indexOf("bext");
  if (bext < 0) return -1;
  *text = QString::fromLatin1(head.mid(bext + 8 + 288, 32)).section(QChar('\0'), 0, 0);
  static const QRegularExpression kRef(QStringLiteral(R"(^Tollisk-(\d{8}T\d{6})\.(\d{6})Z$)"));
  const auto m = kRef.match(*text);
  if (!m.hasMatch()) return -1;
  QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddTHHmmss"));
  t.setTimeZone(QTimeZone::utc());
  return t.isValid() ? t.toSecsSinceEpoch() * 1000000 + m.captured(2).toLongLong() : -1;
}

// FLAC: the DATE comment as metaflac lists it, local time to the millisecond.
qint64 FlacFirstSampleUs(const QString& path, QString* text) {
  const ToolRun list = RunTool(QStringLiteral("metaflac"), {QStringLiteral("--list"), path});
  EXPECT_EQ(list.exitCode, 0) << list.output.toStdString();
  static const QRegularExpression kDate(QStringLiteral(R"(comment\[\d+\]: DATE=(\S+))"));
  const auto m = kDate.match(list.output);
  if (!m.hasMatch()) return -1;
  *text = m.captured(1);
  return ToUs(QDateTime::fromString(*text, Qt::ISODateWithMs));
}

// MP3: the ID3v2.4 tag's TDRC, UTC to the second.
qint64 Mp3FirstSampleUs(const QString& path, QString* text) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = f.read(4096);
  if (!head.startsWith("ID3\x04")) return -1;
  const qsizetype frame = head.indexOf("TDRC");
  if (frame < 0) return -1;
  *text = QString::fromLatin1(head.mid(frame + 11, 19));
  QDateTime t = QDateTime::fromString(*text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  t.setTimeZone(QTimeZone::utc());
  return ToUs(t);
}

// The time inside the file: `/a 1` against the shared PulseAudio server,
// ended by the session's signal a few seconds in (which saves the take under
// its automatic name). Each file is accepted by its format's own tools, and
// the time it states for its first sample lies within one block of when that
// sample was heard: the arrival of the take's first recorded block less the
// blocks the take held by then, on the program's own clock.
class FileTime : public ::testing::TestWithParam<Format> {};

TEST_P(FileTime, AnAutomaticTakeStatesWhenItsFirstSampleWasHeardAndItsToolsAcceptIt) {
  const Format& f = GetParam();
  CProgramHome home(f.settings);
  RecordSteadily(&home);
  const qint64 launchUs = Microseconds(CLOCK_REALTIME);
  QProcess p;
  Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString err;
  ASSERT_TRUE(WaitForBlock(p, &err, 12, 20000)) << err.toStdString();
  ASSERT_TRUE(EndBySignal(p, &err)) << err.toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();

  // The take's first recorded block: it arrived at `at` holding e blocks of the take.
  static const QRegularExpression kLine(QStringLiteral(R"(^\[diag\] (\d+) recording block (\d+)$)"),
                                        QRegularExpression::MultilineOption);
  const auto first = kLine.match(err);
  ASSERT_TRUE(first.hasMatch()) << err.toStdString();
  const qint64 arrivedUs = first.captured(1).toLongLong() + WallLessMonotonic();
  const qint64 heldBlocks = first.captured(2).toLongLong();
  const qint64 heardUs = arrivedUs - heldBlocks * kBlockUs;

  const QStringList files = home.Recordings();
  ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
  ASSERT_TRUE(files[0].endsWith(QString(".") + f.extension)) << files[0].toStdString();
  const QString path = home.Recording(files[0]);
  QString text;
  qint64 statedUs = -1;
  qint64 resolutionUs = 1000;
  const std::string kind = f.extension;
  if (kind == "wav") {
    EXPECT_GT(SoxiField(path, "-s"), 0) << "sox reads it";
    statedUs = WavFirstSampleUs(path, &text);
    resolutionUs = 1;
  } else if (kind == "flac") {
    const ToolRun test = RunTool(QStringLiteral("flac"), {QStringLiteral("-t"), QStringLiteral("-s"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    statedUs = FlacFirstSampleUs(path, &text);
  } else {
    const ToolRun test = RunTool(QStringLiteral("mpg123"), {QStringLiteral("-t"), QStringLiteral("-q"), path});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    statedUs = Mp3FirstSampleUs(path, &text);
    resolutionUs = 1000000;  // ID3v2.4 times are whole seconds
  }
  ASSERT_GE(statedUs, 0) << "no time found in " << files[0].toStdString() << ": " << text.toStdString();
  const double offBlocks = double(statedUs - heardUs) / kBlockUs;
  std::printf("[figure] %s: states %s; heard %.3f s after launch (%lld blocks held at the first step); off by %.2f blocks\n",
              f.name, text.toUtf8().constData(), double(heardUs - launchUs) / 1e6, static_cast<long long>(heldBlocks),
              offBlocks);
  // The engine reckons from the moment the take opened, which lies between
  // two arrivals: never before the sample was heard, never a block after it.
  // A stated time cut to whole seconds (or milliseconds) lies up to that much before.
  EXPECT_GE(statedUs, heardUs - resolutionUs - kBlockUs / 5) << text.toStdString();
  EXPECT_LE(statedUs, heardUs + kBlockUs) << text.toStdString();
  // And the sample was heard after the launch, before the first block arrived.
  EXPECT_GT(heardUs + kBlockUs, launchUs);
  EXPECT_LT(statedUs, arrivedUs);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileTime, ::testing::Values(kFormats[0], kFormats[3], kFormats[6]),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });

}  // namespace
