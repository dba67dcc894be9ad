// SPDX-License-Identifier: GPL-3.0-or-later
// The real program records a steady 440 Hz tone from sources that deliver in
// very different ways, each on a sound server of its own so the cases run side
// by side: PulseAudio's sine source, which hands over two seconds at once, and
// the null sink's monitor with a player asking for 50 ms, 1 s and 2 s of
// latency, on PulseAudio and on PipeWire. Each `/a 1`, ended by SIGTERM once
// 15 s have come in, holds whole blocks with the tone unbroken and no loss
// reported.
//
// A player that runs dry on a loaded machine, or the server itself, breaks
// the tone before the program hears it. The player says so in its log, and an
// independent recorder of the same monitor hears such a break as well; a take
// where either did tells nothing about the capture and is taken again. A
// break in a take whose source stayed whole is the program's.

#include "ProgramE2E.h"
#include "support/SineCheck.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace e2e;

constexpr std::uint32_t kTakeBlocks = 60;  // 15 s
constexpr int kTakes = 5;

struct ToneSource {
  const char* name;
  SoundServer server;
  int playerLatencyMs;  // 0: the server's own sine source, no player
};

void PrintTo(const ToneSource& s, std::ostream* os) { *os << s.name; }

class ToneContinuity : public ::testing::TestWithParam<ToneSource> {};

TEST_P(ToneContinuity, ATakeEndedBySignalHoldsTheToneWithoutABreakOrALoss) {
  const ToneSource& c = GetParam();
  const std::string dir = std::string(TOLLISK_BINARY_DIR "/continuity-") + c.name;
  // PipeWire's server plays the tone itself, at the latency asked for here.
  if (c.server == SoundServer::kPipeWire) qputenv("TOLLISK_TONE_LATENCY_MS", QByteArray::number(c.playerLatencyMs));
  ASSERT_EQ(ServerScript(c.server, "start", dir), 0) << "the test's own server did not start; see " << dir;
  struct StopServer {
    SoundServer server;
    std::string dir;
    ~StopServer() { EXPECT_EQ(ServerScript(server, "stop", dir), 0); }
  } stopServer{c.server, dir};
  CTempDir tones;
  std::unique_ptr<CTonePlayer> player;
  std::string playerLog;  // empty: no player
  if (c.server == SoundServer::kPipeWire) playerLog = dir + "/pacat.log";
  if (c.server == SoundServer::kPulseAudio && c.playerLatencyMs > 0) {
    const std::string tone = tones.File("tone.wav");
    ASSERT_TRUE(CTonePlayer::Make(tone, 440, 100));
    playerLog = tones.File("player.log");
    player = std::make_unique<CTonePlayer>();
    qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
    ASSERT_TRUE(player->PlayLogged(tone, c.playerLatencyMs, playerLog));
    // The tone plays before capture begins: where it starts is not a break.
    QDeadlineTimer up(10000);
    while (Pactl(dir, {"list", "short", "sink-inputs"}).trimmed().isEmpty() && !up.hasExpired()) QThread::msleep(20);
  }
  const auto underruns = [&] { return playerLog.empty() ? 0 : PlayerUnderruns(playerLog); };

  for (int take = 1; take <= kTakes; ++take) {
    SCOPED_TRACE(take);
    CProgramHome home({}, QString::fromStdString(dir + "/client.conf"));
    home.diagnostics = true;
    if (c.playerLatencyMs > 0 || c.server == SoundServer::kPipeWire) home.source = QStringLiteral("nullsink.monitor");
    const int underrunsBefore = underruns();
    // An independent recorder of the same monitor, with room to spare: a
    // break it hears too was in the sound the server made, not in the capture.
    QProcess reference;
    const std::string referenceWav = tones.File("reference-" + std::to_string(take) + ".wav");
    if (!playerLog.empty()) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QString::fromStdString(dir + "/client.conf"));
      reference.setProcessEnvironment(env);
      reference.setProcessChannelMode(QProcess::ForwardedChannels);
      reference.start(QStringLiteral("parec"), {"-d", "nullsink.monitor", "--latency-msec=1000", "--file-format=wav",
                                                QString::fromStdString(referenceWav)});
      ASSERT_TRUE(reference.waitForStarted(5000));
    }
    QProcess p;
    Start(p, home, {QStringLiteral("/a"), QStringLiteral("1")});
    QString err;
    const bool captured = WaitForBlock(p, &err, kTakeBlocks, 30000);
    const bool ended = EndBySignal(p, &err);
    const int playerRanDry = underruns() - underrunsBefore;
    std::size_t referenceJumps = 0;
    if (!playerLog.empty()) {
      reference.terminate();
      EXPECT_TRUE(reference.waitForFinished(10000));
      referenceJumps = tone::CheckPhase(tone::ReadWavSamples(referenceWav), 2, 0, 440).jumps.size();
    }
    const bool sourceBroke = playerRanDry > 0 || referenceJumps > 0;
    ASSERT_TRUE(captured) << kTakeBlocks << " blocks did not come in 30 s: " << err.toStdString();
    EXPECT_TRUE(ended) << err.toStdString();
    EXPECT_FALSE(ShowedABox(err)) << err.toStdString();

    const QString path = AutomaticRecording(home);
    ASSERT_FALSE(path.isEmpty());
    const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 440);
    const qint64 blocks = WholeBlocks(path);
    const bool lossReported = err.contains(QStringLiteral("lost while recording"));
    std::string jumps;
    for (std::size_t i = 0; i < phase.jumps.size() && i < 10; ++i) {
      char at[24];
      std::snprintf(at, sizeof at, " %.3f s", double(phase.jumps[i]) / 44100);
      jumps += at;
    }
    std::printf("[figure] %s, take %d: %.2f s (%.3f s before the tone), %zu phase jumps%s, %s, %lld blocks in the "
                "file, the player ran dry %d times, the reference recorder heard %zu breaks\n",
                c.name, take, phase.Seconds(), phase.LeadInSeconds(), phase.jumps.size(), jumps.c_str(),
                lossReported ? "loss reported" : "no loss", static_cast<long long>(blocks), playerRanDry,
                referenceJumps);
    if (sourceBroke && take < kTakes) continue;
    // Every block that came in before the signal, and at most the one in flight.
    EXPECT_GE(blocks, qint64{kTakeBlocks}) << err.toStdString();
    EXPECT_LE(blocks, qint64{LastBlockLogged(err)} + 1);
    EXPECT_GT(phase.amplitude, 4000) << "the tone is there";
    // A stream may begin with a moment of silence of the server's own making.
    EXPECT_LT(phase.LeadInSeconds(), 0.1);
    EXPECT_TRUE(phase.jumps.empty()) << "breaks at" << jumps << "; the player ran dry " << playerRanDry
                                     << " times in this take, the reference recorder heard " << referenceJumps
                                     << " breaks";
    EXPECT_FALSE(lossReported) << err.toStdString();
    return;
  }
}

// Without a window the source hands its sound on in long fragments; Record
// has it hand on what it holds and go back to block fragments. The take
// begins with the ring, so it holds the sound of both and the change between:
// the tone runs on unbroken across it.
TEST(ToneAcrossFragments, ATakeRecordedAfterListeningInLongFragmentsHoldsTheToneUnbroken) {
  const std::string dir = TOLLISK_BINARY_DIR "/continuity-fragments";
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "start", dir), 0) << "the test's own server did not start";
  struct StopServer {
    std::string dir;
    ~StopServer() { EXPECT_EQ(ServerScript(SoundServer::kPulseAudio, "stop", dir), 0); }
  } stopServer{dir};
  CProgramHome home({}, QString::fromStdString(dir + "/client.conf"));  // the sine source
  home.diagnostics = true;
  QProcess p;
  Start(p, home, {QStringLiteral("--headless")});
  QString err;
  ASSERT_TRUE(ReadUntil(p, &err, [](const QString& e) { return e.contains("capture: fragments of 2000 ms"); }, 15000))
      << err.toStdString();
  ASSERT_TRUE(WaitForListening(p, home, 10000));
  // Listens a while: how long does not matter, only that some of the ring's
  // sound came in the long fragments.
  ReadUntil(p, &err, [](const QString&) { return false; }, 4000);
  QProcess record;
  Start(record, home, {QStringLiteral("/a"), QStringLiteral("1")});
  QString recordErr;
  EXPECT_TRUE(WaitForEnd(record, 15000, &recordErr)) << recordErr.toStdString();
  const bool captured = WaitForBlock(p, &err, kTakeBlocks, 30000);
  const bool ended = EndBySignal(p, &err);
  ASSERT_TRUE(captured) << err.toStdString();
  EXPECT_TRUE(ended) << err.toStdString();
  EXPECT_TRUE(err.contains("capture: the sound heard before the request came in")) << err.toStdString();
  EXPECT_TRUE(err.contains("capture: fragments of 250 ms")) << err.toStdString();
  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());
  const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 440);
  std::printf("[figure] across the fragments: %.2f s, %zu phase jumps, %lld blocks\n", phase.Seconds(),
              phase.jumps.size(), static_cast<long long>(WholeBlocks(path)));
  EXPECT_GE(WholeBlocks(path), qint64{kTakeBlocks});
  EXPECT_GT(phase.amplitude, 4000);
  EXPECT_LT(phase.LeadInSeconds(), 0.1);
  EXPECT_TRUE(phase.jumps.empty());
  EXPECT_FALSE(err.contains(QStringLiteral("lost while recording"))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, ToneContinuity,
                         ::testing::Values(ToneSource{"PulseAudioSineSource", SoundServer::kPulseAudio, 0},
                                           ToneSource{"PulseAudioMonitor50ms", SoundServer::kPulseAudio, 50},
                                           ToneSource{"PulseAudioMonitor1000ms", SoundServer::kPulseAudio, 1000},
                                           ToneSource{"PulseAudioMonitor2000ms", SoundServer::kPulseAudio, 2000},
                                           ToneSource{"PipeWireMonitor50ms", SoundServer::kPipeWire, 50},
                                           ToneSource{"PipeWireMonitor1000ms", SoundServer::kPipeWire, 1000},
                                           ToneSource{"PipeWireMonitor2000ms", SoundServer::kPipeWire, 2000}),
                         [](const ::testing::TestParamInfo<ToneSource>& p) { return std::string(p.param.name); });

}  // namespace
