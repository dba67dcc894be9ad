// SPDX-License-Identifier: GPL-3.0-or-later
// "The Past" window of the real program on a real X display: tone bursts of
// 1 s every 5 s from the simulated device (its first 20 s at once), the
// window opened by a second start's /v, its pixels lit where a burst's time
// lies on the strip and dark between; a stretch chosen with the keyboard
// (Ctrl+arrows by a pause) and saved with Alt+S holds exactly the blocks it
// shows, burst for burst.

#include "support/SineCheck.h"
#include "support/ProgramOnX.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using onx::kProgram;
using onx::RunTool;
constexpr int kCycle = 20;  // blocks: a burst of 4, then 16 of silence
constexpr int kOn = 4;

bool ToneAt(std::uint64_t block) { return block % kCycle < kOn; }

class PastWindowOnX : public onx::ProgramOnX {
 protected:
  void SetUp() override {
    settings = "TrayStyle=2\n";
    ProgramOnX::SetUp();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("TOLLISK_CAPTURE"), QStringLiteral("simulated"));
    env.insert(QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS"), QStringLiteral("20"));
    env.insert(QStringLiteral("TOLLISK_CAPTURE_BURSTS"), QStringLiteral("1,5"));
  }
  // The program's diagnostics so far.
  const QString& Err() {
    err += QString::fromUtf8(program.readAllStandardError());
    return err;
  }
  // Waits until a diagnostic line after `after` matches; the last match.
  QRegularExpressionMatch WaitForLine(const QRegularExpression& re, int after = 0, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
      program.waitForReadyRead(100);
      QRegularExpressionMatch last;
      auto it = re.globalMatch(Err().mid(after));
      while (it.hasNext()) last = it.next();
      if (last.hasMatch() || deadline.hasExpired()) return last;
    }
  }

  QString err;
};

TEST_F(PastWindowOnX, OpenedWithVItShowsTheBurstsWhereTheyAreAndAStretchChosenByKeysIsSavedExactly) {
  ASSERT_FALSE(StartProgram(kProgram).isEmpty()) << Err().toStdString();
  // The fast start's twenty seconds are in the ring: four bursts and more.
  static const QRegularExpression kBurst(QStringLiteral("a burst begins with block (\\d+)"));
  QDeadlineTimer filled(20000);
  while (!filled.hasExpired()) {
    const QRegularExpressionMatch m = WaitForLine(kBurst, 0, 1000);
    if (m.hasMatch() && m.captured(1).toInt() >= 80) break;
  }

  // A second start hands /v over; the running one opens its window.
  ASSERT_FALSE(RunTool(kProgram, {QStringLiteral("/v")}, env).isNull()) << "the second start failed";
  const QString past = WaitForWindow(QStringLiteral("^The Past$"));
  ASSERT_FALSE(past.isEmpty()) << Err().toStdString();

  // The strip as it was last painted, and the window's picture right after.
  static const QRegularExpression kPaint(QStringLiteral("past-paint (\\d+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+)"));
  const int mark = static_cast<int>(Err().size());
  const QRegularExpressionMatch paint = WaitForLine(kPaint, mark);
  ASSERT_TRUE(paint.hasMatch()) << Err().toStdString();
  const QString shot = Path("past.png");
  ASSERT_FALSE(RunTool(QStringLiteral("import"), {QStringLiteral("-window"), past, shot}, env).isNull());
  QImage image(shot);
  ASSERT_FALSE(image.isNull());
  const int x0 = paint.captured(1).toInt(), y0 = paint.captured(2).toInt();
  const int w = paint.captured(3).toInt(), h = paint.captured(4).toInt();
  const auto newest = paint.captured(5).toULongLong();
  const double spanMs = paint.captured(6).toDouble();
  // Where block b begins on the screen; the strip may have moved on by a
  // block since, so each look is two blocks inside a burst or a silence.
  const auto columnOf = [&](std::uint64_t b) { return x0 + int(w - double(newest - b) * 250.0 / spanMs * w); };
  const auto lit = [&](std::uint64_t b) {
    const QColor c = image.pixelColor(columnOf(b), y0 + h - 4);
    return c.green() > 170 && c.red() < 150;
  };
  int bursts = 0;
  for (std::uint64_t b = kCycle; b + kCycle <= newest; b += kCycle) {
    EXPECT_TRUE(lit(b + 2)) << "the burst at block " << b;
    EXPECT_FALSE(lit(b + 12)) << "the silence after block " << b;
    ++bursts;
  }
  std::printf("[figure] %d bursts on a strip %d px wide, %.1f s across\n", bursts, w, spanMs / 1000);
  EXPECT_GE(bursts, 3);

  // The keys: the start two pauses' edges on from the oldest (the end of the
  // first burst, then the start of the second), the end two back from now.
  Activate(past);
  Keys({QStringLiteral("ctrl+shift+Right"), QStringLiteral("ctrl+shift+Right"), QStringLiteral("ctrl+Left"),
        QStringLiteral("ctrl+Left")});
  static const QRegularExpression kStretch(QStringLiteral("past-stretch (\\d+) (\\d+)"));
  const QRegularExpressionMatch stretch = WaitForLine(kStretch, mark);
  ASSERT_TRUE(stretch.hasMatch()) << Err().toStdString();
  const auto from = stretch.captured(1).toULongLong();
  const auto to = stretch.captured(2).toULongLong();
  std::printf("[figure] the stretch chosen: blocks %llu .. %llu\n", static_cast<unsigned long long>(from),
              static_cast<unsigned long long>(to));
  EXPECT_EQ(from % kCycle, 0u) << "a burst's start";
  EXPECT_TRUE(to % kCycle == 0 || to % kCycle == kOn) << to;
  ASSERT_GE(to, from + kCycle);

  const int before = static_cast<int>(Err().size());
  Keys({QStringLiteral("alt+s")});
  static const QRegularExpression kSaved(QStringLiteral("past-saved \\d+ (\\S.*\\.wav) gap-ms"));
  const QRegularExpressionMatch saved = WaitForLine(kSaved, before);
  ASSERT_TRUE(saved.hasMatch()) << Err().toStdString();
  const std::vector<std::int16_t> samples = tone::ReadWavSamples(saved.captured(1).toStdString());
  constexpr std::size_t kBlockFrames = 44100 / 4;
  ASSERT_EQ(samples.size(), (to - from) * kBlockFrames * 2) << "exactly the blocks chosen";
  std::string wanted, got;
  for (std::uint64_t b = from; b < to; ++b) {
    int peak = 0;
    for (std::size_t i = 0; i < kBlockFrames * 2; ++i)
      peak = std::max(peak, std::abs(int(samples[(b - from) * kBlockFrames * 2 + i])));
    got += peak > 1000 ? '#' : '.';
    wanted += ToneAt(b) ? '#' : '.';
  }
  EXPECT_EQ(got, wanted);
}

// With nobody running, /v starts the recorder and shows its past with it.
TEST_F(PastWindowOnX, AFirstStartWithVShowsThePastWithTheWindow) {
  program.setProcessEnvironment(env);
  program.setReadChannel(QProcess::StandardError);
  program.start(kProgram, {QStringLiteral("/v")});
  ASSERT_TRUE(program.waitForStarted(5000));
  EXPECT_FALSE(WaitForWindow(QStringLiteral("^Corvane Tollisk$")).isEmpty()) << Err().toStdString();
  EXPECT_FALSE(WaitForWindow(QStringLiteral("^The Past$")).isEmpty()) << Err().toStdString();
}

}  // namespace
