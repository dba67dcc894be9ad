// SPDX-License-Identifier: GPL-3.0-or-later
// "The Past" window of the real program on a real X display: tone bursts of
// 1 s every 5 s from the simulated device (its first 20 s at once), the
// window opened by a second start's /v, its pixels lit where a burst's time
// lies on the strip and dark between; a stretch chosen with the keyboard
// (Ctrl+arrows by a pause) and saved with Alt+S holds exactly the blocks it
// shows, burst for burst; and a stretch of two bursts played with Space is
// heard whole at the default output of a sound server of the test's own, the
// play head running along it on the screen, while capture goes on.

#include "e2e/platform/playback/PlaybackHarness.h"
#include "support/ProgramOnX.h"
#include "support/SineCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using onx::kProgram;
using onx::RunTool;
constexpr int kCycle = 20;  // blocks: a burst of 4, then 16 of silence
constexpr int kOn = 4;
constexpr std::size_t kBlockFrames = 44100 / 4;

bool ToneAt(std::uint64_t block) { return block % kCycle < kOn; }

// Where the strip lies in its window, its size, its newest block and the
// milliseconds it spans, at each paint; and the stretch chosen, in blocks.
const QRegularExpression kPaint(QStringLiteral("past-paint (\\d+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+)"));
const QRegularExpression kStretch(QStringLiteral("past-stretch (\\d+) (\\d+)"));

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

  // Starts the program, waits until the fast start's twenty seconds are in
  // the ring (four bursts and more), and opens the window with a second
  // start's /v: its id, empty when it did not come.
  QString StartAndOpenThePast() {
    if (StartProgram(kProgram).isEmpty()) return {};
    static const QRegularExpression kBurst(QStringLiteral("a burst begins with block (\\d+)"));
    QDeadlineTimer filled(20000);
    while (!filled.hasExpired()) {
      const QRegularExpressionMatch m = WaitForLine(kBurst, 0, 1000);
      if (m.hasMatch() && m.captured(1).toInt() >= 80) break;
    }
    // A second start hands /v over; the running one opens its window.
    if (RunTool(kProgram, {QStringLiteral("/v")}, env).isNull()) return {};
    return WaitForWindow(QStringLiteral("^The Past$"));
  }

  QString err;
};

TEST_F(PastWindowOnX, OpenedWithVItShowsTheBurstsWhereTheyAreAndAStretchChosenByKeysIsSavedExactly) {
  const QString past = StartAndOpenThePast();
  ASSERT_FALSE(past.isEmpty()) << Err().toStdString();

  // The strip as it was last painted, and the window's picture right after.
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

// Play on a sound server of the test's own (scripts/pulse-server, stopped by
// its PID at the end), whose default sink is a null sink loaded for this test
// alone, so nothing else plays into it; parec records that sink's monitor:
// what a listener at the program's output heard.
class PastWindowPlayOnX : public PastWindowOnX {
 protected:
  void SetUp() override {
    PastWindowOnX::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(PulseServerScript("start", serverDir), 0) << "no sound server";
    serverPid = PulseServerPid(serverDir);
    ASSERT_FALSE(Pactl(serverDir, {"load-module", "module-null-sink", "sink_name=" + kSink, "rate=44100", "channels=2"})
                     .trimmed()
                     .isEmpty())
        << "the server did not load a null sink";
    (void)Pactl(serverDir, {"set-default-sink", kSink});
    ASSERT_TRUE(Pactl(serverDir, {"info"}).contains("Default Sink: " + kSink)) << "the null sink is not the default";
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QString::fromStdString(serverDir + "/client.conf"));
    recording = std::make_unique<CMonitorRecording>(monitorFile, serverDir + "/client.conf", kSink + ".monitor");
    ASSERT_TRUE(recording->Start()) << "parec recorded nothing of the sink's monitor";
  }
  void TearDown() override {
    PastWindowOnX::TearDown();
    recording.reset();
    if (serverPid <= 0) return;
    EXPECT_EQ(PulseServerScript("stop", serverDir), 0);
    EXPECT_TRUE(ProcessGone(serverPid));
  }

  // Presses `key` in the window until the stretch it tells of is `done`, at
  // most `most` times; false when it never was. Each press is answered by the
  // stretch's line, waited for.
  bool PressUntil(const QString& key, const std::function<bool(std::uint64_t, std::uint64_t)>& done, int most) {
    for (int i = 0; i < most; ++i) {
      const int mark = static_cast<int>(Err().size());
      Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
      const QRegularExpressionMatch m = WaitForLine(kStretch, mark);
      if (!m.hasMatch()) return false;
      from = m.captured(1).toULongLong();
      to = m.captured(2).toULongLong();
      if (done(from, to)) return true;
    }
    return false;
  }

  // What a look at the strip finds on a row near its top, above the bars:
  // the columns of the chosen stretch's edges and of the play head (-1: none).
  struct Look {
    int from = -1, to = -1, head = -1;
  };
  Look LookAt(const QString& window, const QRegularExpressionMatch& paint) {
    Look look;
    const QString shot = Path("playing.png");
    QProcessEnvironment light = env;
    light.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    if (RunTool(QStringLiteral("import"), {QStringLiteral("-window"), window, shot}, light).isNull()) return look;
    const QImage image(shot);
    const int x0 = paint.captured(1).toInt(), y = paint.captured(2).toInt() + paint.captured(4).toInt() / 8;
    const int w = paint.captured(3).toInt();
    if (image.isNull() || image.width() < x0 + w) return look;
    // The strip draws the play head white and the stretch's edges amber,
    // each line two pixels wide; the right one is where it was drawn.
    const auto is = [&](int x, QRgb colour) { return x < x0 + w - 1 && image.pixel(x, y) == colour; };
    for (int x = x0 + 1; x < x0 + w - 1; ++x) {
      if (is(x, qRgb(255, 255, 255)) && !is(x + 1, qRgb(255, 255, 255))) look.head = x;
      if (is(x, qRgb(255, 210, 80)) && !is(x + 1, qRgb(255, 210, 80))) (look.from < 0 ? look.from : look.to) = x;
    }
    return look;
  }
  qint64 MonitorFrames() const { return QFileInfo(QString::fromStdString(monitorFile)).size() / 4; }

  const QString kSink = QStringLiteral("tollisk_past_listen");
  const std::string serverDir = Path(QStringLiteral("pulse")).toStdString();
  const std::string monitorFile = Path(QStringLiteral("monitor.raw")).toStdString();
  pid_t serverPid = 0;
  std::unique_ptr<CMonitorRecording> recording;
  std::uint64_t from = 0, to = 0;  // the stretch's blocks, as it last told
};

// The loud runs of a recording's first channel: a quiet of 10 ms and more
// parts them; [first, end) in frames.
std::vector<std::pair<std::size_t, std::size_t>> LoudRuns(const std::vector<std::int16_t>& samples) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < samples.size() / 2; ++i) {
    if (std::abs(int(samples[2 * i])) * 10 < kToneAmplitude) continue;
    if (runs.empty() || i > runs.back().second + kToneRate / 100)
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  }
  return runs;
}

// Space plays the stretch chosen by keys, a burst, its pause and the next
// burst, through the server's default output: the sink's monitor holds
// exactly that sound, the play head runs along the stretch on the screen and
// leaves it at the end, and capture goes on meanwhile.
TEST_F(PastWindowPlayOnX, SpacePlaysTheStretchToTheDefaultOutputWithItsPlayHeadAndCaptureGoesOn) {
  const QString past = StartAndOpenThePast();
  ASSERT_FALSE(past.isEmpty()) << Err().toStdString();
  ASSERT_TRUE(WaitForLine(kPaint).hasMatch()) << Err().toStdString();
  Activate(past);
  // The start on the start of a burst ten seconds in or later, then the end
  // back by pauses' edges to the end of the next burst.
  ASSERT_TRUE(PressUntil(QStringLiteral("ctrl+shift+Right"),
                         [](std::uint64_t a, std::uint64_t) { return a >= 2 * kCycle && a % kCycle == 0; }, 12))
      << Err().toStdString();
  ASSERT_TRUE(PressUntil(QStringLiteral("ctrl+Left"),
                         [](std::uint64_t a, std::uint64_t b) { return b <= a + kCycle + kOn; }, 24))
      << Err().toStdString();
  ASSERT_EQ(to, from + kCycle + kOn) << from;
  const double stretchMs = double(to - from) * 250;
  const std::size_t stretchFrames = (to - from) * kBlockFrames;

  const int pressed = static_cast<int>(Err().size());
  const QRegularExpressionMatch paintBefore = WaitForLine(kPaint);
  ASSERT_TRUE(paintBefore.hasMatch());
  Xdo({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("space")});
  static const QRegularExpression kPlaying(QStringLiteral("playback: playing (\\d+) frames at (\\d+) Hz on (\\S+)"));
  const QRegularExpressionMatch playing = WaitForLine(kPlaying, pressed);
  ASSERT_TRUE(playing.hasMatch()) << Err().toStdString();
  EXPECT_EQ(playing.captured(1).toULongLong(), stretchFrames);
  EXPECT_EQ(playing.captured(2).toUInt(), kToneRate);
  EXPECT_EQ(playing.captured(3), kSink) << "not the default output";
  const int streams = StreamsOnSink(serverDir, kSink);

  // The play head while it plays, a look at each second of capture, until
  // the program says the sound was heard to its end: its place on the
  // stretch in ms. (Looks at a faster pace would take the machine from the
  // sound server and the player.)
  static const QRegularExpression kEnded(QStringLiteral("playback: (\\S.*) after (\\d+) of (\\d+) frames"));
  static const QRegularExpression kNextLook(QStringLiteral("capture: \\d+ s delivered|playback: \\S.* after \\d+ of"));
  std::vector<double> heads;
  std::vector<qint64> recorded;  // the monitor's frames at each of those looks
  double msPerPixel = 0;
  QRegularExpressionMatch ended;
  for (QDeadlineTimer limit(int(stretchMs) + 10000); !limit.hasExpired();) {
    const int looked = static_cast<int>(Err().size());
    const qint64 frames = MonitorFrames();
    const Look look = LookAt(past, paintBefore);
    if (look.head >= 0 && look.from >= 0 && look.to > look.from) {
      msPerPixel = stretchMs / (look.to - look.from);
      heads.push_back(double(look.head - look.from) * msPerPixel);
      recorded.push_back(frames);
    }
    if ((ended = WaitForLine(kEnded, pressed, 0)).hasMatch()) break;
    (void)WaitForLine(kNextLook, looked, 2000);
  }
  ASSERT_TRUE(ended.hasMatch()) << Err().toStdString();
  EXPECT_EQ(ended.captured(1), QStringLiteral("played to the end"));
  EXPECT_EQ(ended.captured(2).toULongLong(), stretchFrames);
  const qint64 heardAtEnd = MonitorFrames();
  const bool headGone = PollUntil([&] { return LookAt(past, paintBefore).head < 0; }, 5000);
  const QRegularExpressionMatch paintAfter = WaitForLine(kPaint, pressed);
  ASSERT_TRUE(paintAfter.hasMatch());
  const std::uint64_t grown = paintAfter.captured(5).toULongLong() - paintBefore.captured(5).toULongLong();
  EXPECT_TRUE(PollUntil([&] { return StreamsOnSink(serverDir, kSink) == 0; }, 5000)) << "the stream outlived its sound";

  // All the sink played has reached the recording once it runs on a little past the end.
  ASSERT_TRUE(PollUntil([&] { return MonitorFrames() >= heardAtEnd + kToneRate * 3 / 10; }, 5000));
  const std::vector<std::int16_t> samples = recording->Samples();
  const auto runs = LoudRuns(samples);
  ASSERT_EQ(runs.size(), 2u) << "the chosen stretch holds two bursts";
  // The stretch ends with its second burst's last frame: that places it in
  // the recording, whose first frames the sink may have lost at the start.
  const auto start = static_cast<double>(runs[1].second) - double(stretchFrames);
  const auto ms = [&](double frames) { return frames * 1000 / kToneRate; };
  const double first = ms(double(runs[0].first) - start), firstEnd = ms(double(runs[0].second) - start);
  const double second = ms(double(runs[1].first) - start);
  // The pause is silence from the first burst's last block on; its last
  // sine quarter falls below the runs' threshold, so the look begins a
  // millisecond later and ends one before the second burst.
  int pausePeak = 0;
  const std::size_t margin = kToneRate / 1000;
  for (std::size_t i = 2 * (runs[0].second + margin); i < 2 * (runs[1].first - margin); ++i)
    pausePeak = std::max(pausePeak, std::abs(int(samples[i])));
  // The head against what the listener had heard at each look.
  double offBy = 0;
  for (std::size_t i = 0; i < heads.size(); ++i) offBy = std::max(offBy, std::abs(heads[i] - ms(double(recorded[i]) - start)));
  const std::size_t jumps = JumpsWithin(samples, runs[0].first, runs[0].second, 440) +
                            JumpsWithin(samples, runs[1].first, runs[1].second, 440);
  E2E_FIGURE("the stretch: blocks %llu .. %llu, %.0f ms, played on %s (%d stream)", static_cast<unsigned long long>(from),
             static_cast<unsigned long long>(to), stretchMs, qPrintable(playing.captured(3)), streams);
  E2E_FIGURE("the recording held %.1f ms of sound: the first burst from %.1f ms (should be 0) to %.1f ms (1000), the "
             "second from %.1f ms (5000) to %.0f ms (6000); the pause between peaked at %d, %zu phase breaks",
             ms(double(runs[1].second - runs[0].first)), first, firstEnd, second, stretchMs, pausePeak, jumps);
  E2E_FIGURE("the play head seen %zu times from %.0f to %.0f ms into the stretch (%.0f ms a pixel), at most %.0f ms "
             "off what had been heard then, gone after the end: %s; the ring grew by %llu blocks while it played",
             heads.size(), heads.empty() ? -1.0 : heads.front(), heads.empty() ? -1.0 : heads.back(), msPerPixel, offBy,
             headGone ? "yes" : "no", static_cast<unsigned long long>(grown));
  EXPECT_EQ(streams, 1) << "the program's stream on the default sink";
  // The first burst may have lost the sink's start-up, a few ms; the rest is
  // where the stretch put it, to a millisecond.
  EXPECT_GE(first, -1.0);
  EXPECT_LT(first, 40.0);
  EXPECT_NEAR(firstEnd, 1000.0, 1.0);
  EXPECT_NEAR(second, 5000.0, 1.0);
  EXPECT_EQ(pausePeak, 0) << "the pause between the bursts is silent";
  EXPECT_EQ(jumps, 0u);
  // The head went along the stretch, never back, and left it at the end.
  EXPECT_GE(heads.size(), 3u);
  // Each look rounds the head and the stretch's edges to their columns on
  // its own, so one may see the head a pixel behind the one before.
  double back = 0;
  for (std::size_t i = 1; i < heads.size(); ++i) back = std::max(back, heads[i - 1] - heads[i]);
  EXPECT_LE(back, 1.5 * msPerPixel) << "the head went back";
  if (!heads.empty()) {
    EXPECT_GE(heads.front(), 0.0);
    EXPECT_LE(heads.back(), stretchMs);
    EXPECT_GT(heads.back() - heads.front(), stretchMs / 3);
  }
  // A pixel's rounding for the head and for the edges, a tick of the head
  // and the recording's latency: a head that ran on what was written rather
  // than heard would be the stream's 100 ms ahead besides.
  EXPECT_LT(offBy, 120.0);
  EXPECT_TRUE(headGone) << "the play head stayed on the strip";
  // Capture went on while it played: a block a quarter second.
  EXPECT_GE(grown, to - from - 2);
}

}  // namespace
