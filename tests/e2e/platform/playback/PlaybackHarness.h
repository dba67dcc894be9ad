// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the playback tests: a tone made in memory, a recording of a
// sink's monitor with parec (what a listener at that sink would hear), the
// tone's stretch in it, and the play head watched while a sound plays.

#include "e2e/platform/capture/E2eSupport.h"
#include "platform/playback/Playback.h"
#include "support/SineCheck.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

constexpr std::uint32_t kToneRate = 44100;
constexpr int kToneAmplitude = 16000;

// Interleaved stereo 16-bit sine of `hz`, both channels alike.
inline std::vector<std::int16_t> Sine(double hz, double seconds, std::uint32_t rate = kToneRate) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i)
    samples[2 * i] = samples[2 * i + 1] =
        static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
  return samples;
}

// A sink that already runs mixes a new stream in as early as it can, into
// time it has rendered ahead: a device's buffer is rewritten and the whole
// sound is heard, but its monitor gave that time out as silence already, so
// its recording misses the stream's first few milliseconds (paplay's too).
// The tests' sounds open with this much silence, which that may take, so the
// tone's first frame in a recording is the sound's frame kLeadFrames.
constexpr std::uint64_t kLeadFrames = kToneRate / 5;

// kLeadFrames of silence, then the tone.
inline std::vector<std::int16_t> Sound(double hz, double seconds) {
  std::vector<std::int16_t> samples(kLeadFrames * 2, 0);
  const std::vector<std::int16_t> tone = Sine(hz, seconds);
  samples.insert(samples.end(), tone.begin(), tone.end());
  return samples;
}

// Polls `done` until it holds or `timeoutMs` passes; the poll is the
// measurement's grain, not a wait for a time.
inline bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer limit(timeoutMs);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QThread::msleep(2);
  }
  return true;
}

// Frames of the tone as milliseconds.
inline double FramesMs(std::uint64_t frames) { return static_cast<double>(frames) * 1000 / kToneRate; }

inline double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The loud stretch of a recording: from the first frame of channel 0 above a
// tenth of the tone's amplitude to one past the last; empty when none is.
struct Loud {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t Frames() const { return end - first; }
  bool Empty() const { return end == 0; }
};

inline Loud FindLoud(const std::vector<std::int16_t>& samples) {
  Loud loud;
  const std::size_t frames = samples.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    if (std::abs(int(samples[2 * i])) * 10 < kToneAmplitude) continue;
    if (loud.Empty()) loud.first = i;
    loud.end = i + 1;
  }
  return loud;
}

// Phase jumps of a sine of `hz` inside [first, end) of channel 0, 10 ms in
// from either end, where the tone's start and end are no fault.
inline std::size_t JumpsWithin(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t end,
                               double hz) {
  const std::size_t margin = kToneRate / 100;
  if (end < first + 3 * margin) return 0;
  const std::vector<std::int16_t> part(samples.begin() + 2 * (first + margin), samples.begin() + 2 * (end - margin));
  return tone::CheckPhase(part, 2, 0, hz).jumps.size();
}

// The sink's number in the listings of the server in `dir`; empty while it has none.
inline QString SinkIndex(const std::string& dir, const QString& sink) {
  for (const QString& line : Pactl(dir, {"list", "short", "sinks"}).split('\n'))
    if (line.section('\t', 1, 1) == sink) return line.section('\t', 0, 0);
  return {};
}
// The streams playing into the sink.
inline int StreamsOnSink(const std::string& dir, const QString& sink) {
  const QString index = SinkIndex(dir, sink);
  int streams = 0;
  for (const QString& line : Pactl(dir, {"list", "short", "sink-inputs"}).split('\n'))
    if (!index.isEmpty() && line.section('\t', 1, 1) == index) ++streams;
  return streams;
}

// parec recording a monitor source into a raw file, stopped by its PID at the end.
class CMonitorRecording {
 public:
  CMonitorRecording(std::string path, const std::string& clientConfig, QString device)
      : m_path(std::move(path)), m_device(std::move(device)) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QString::fromStdString(clientConfig));
    m_parec.setProcessEnvironment(env);
  }
  ~CMonitorRecording() {
    if (m_parec.state() == QProcess::NotRunning) return;
    m_parec.terminate();
    if (!m_parec.waitForFinished(5000)) {
      m_parec.kill();
      m_parec.waitForFinished(5000);
    }
  }
  CMonitorRecording(const CMonitorRecording&) = delete;
  CMonitorRecording& operator=(const CMonitorRecording&) = delete;

  // Starts parec with a short latency, so the file follows the sink closely,
  // and waits for its first sound (a monitor gives silence while nothing plays).
  bool Start() {
    m_parec.setStandardOutputFile(QString::fromStdString(m_path));
    m_parec.setStandardErrorFile(QString::fromStdString(m_path + ".log"));
    m_parec.start(QStringLiteral("parec"), {"-d", m_device, "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                            "--latency-msec=20"});
    if (!m_parec.waitForStarted(5000)) return false;
    return PollUntil([&] { return QFileInfo(QString::fromStdString(m_path)).size() > 0; }, 10000);
  }
  std::vector<std::int16_t> Samples() const { return tone::ReadRawSamples(m_path); }
  // Until the recording holds a loud stretch followed by `quietMs` of quiet:
  // all a sound left at the sink has arrived.
  bool WaitForQuietAfterSound(int quietMs, int timeoutMs) {
    return PollUntil(
        [&] {
          m_samples = Samples();
          const Loud loud = FindLoud(m_samples);
          return !loud.Empty() && m_samples.size() / 2 >= loud.end + std::size_t(quietMs) * kToneRate / 1000;
        },
        timeoutMs);
  }
  // What the last wait read.
  const std::vector<std::int16_t>& Read() const { return m_samples; }

 private:
  std::string m_path;
  QString m_device;
  QProcess m_parec;
  std::vector<std::int16_t> m_samples;
};

// The play head against the steady clock, read every few milliseconds while
// playing lasts.
struct HeadTrack {
  struct Point {
    double ms;
    std::uint64_t frames;
  };
  std::vector<Point> points;
  bool monotonic = true;
  double playingMs = 0;  // from the start of the watch until Playing went false

  // Frames per second over the middle of the playing, where the head moves
  // steadily (the stream's start and its drain are left out).
  double MiddleRate(double fromMs, double toMs) const {
    const Point* a = nullptr;
    const Point* b = nullptr;
    for (const Point& p : points) {
      if (a == nullptr && p.ms >= fromMs) a = &p;
      if (p.ms <= toMs) b = &p;
    }
    if (a == nullptr || b == nullptr || b->ms <= a->ms) return 0;
    return double(b->frames - a->frames) / (b->ms - a->ms) * 1000;
  }
};

inline HeadTrack WatchHead(const IPlayback& playback, int timeoutMs,
                           const std::function<bool(std::uint64_t)>& stopWatching = {}) {
  HeadTrack track;
  const auto start = std::chrono::steady_clock::now();
  (void)PollUntil(
      [&] {
        const std::uint64_t frames = playback.PlayedFrames();
        if (!track.points.empty() && frames < track.points.back().frames) track.monotonic = false;
        track.points.push_back({MsSince(start), frames});
        return !playback.Playing() || (stopWatching && stopWatching(frames));
      },
      timeoutMs);
  track.playingMs = MsSince(start);
  return track;
}
