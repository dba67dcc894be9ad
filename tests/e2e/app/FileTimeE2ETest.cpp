// SPDX-License-Identifier: GPL-3.0-or-later
// The time inside every file: `/a 1` in each format against the shared
// PulseAudio server, ended by the session's signal a few seconds in (which
// saves the take under its automatic name). Each file is accepted by its
// format's own tools, and the time it states for its first sample lies
// within one block of when that sample was heard: the arrival of the take's
// first recorded block less the blocks the take held by then, on the
// program's own clock.

#include "ProgramE2E.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

struct Format {
  const char* name;
  std::map<std::string, std::string> settings;
  const char* extension;
};

const Format kFormats[] = {
    {"Wav", {}, "wav"},
    {"Flac", {{"RecType", "2"}}, "flac"},
    {"Mp3", {{"RecType", "1"}, {"SpeedWarned", "1"}}, "mp3"},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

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

INSTANTIATE_TEST_SUITE_P(Formats, FileTime, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });

}  // namespace
