// SPDX-License-Identifier: GPL-3.0-or-later
// The real program saves what it just heard: `tollisk /s` hands the request to
// the running instance, which saves its ring under the automatic name and
// goes on; with the take's start after the last pause, only the last
// passage; with no instance running, /s starts one and says nothing was
// buffered yet.

#include "ProgramE2E.h"
#include "support/SineCheck.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace e2e;

const QRegularExpression kSaved(QStringLiteral("^Tollisk .*\\.(wav|mp3)$"));

// Waits for `count` saved files; their paths, oldest name first.
QStringList WaitForSaved(const CProgramHome& home, QProcess& p, int count, int timeoutMs) {
  QDeadlineTimer done(timeoutMs);
  QStringList files;
  for (;;) {
    files = home.Recordings().filter(kSaved);
    if (files.size() >= count || done.hasExpired() || p.state() != QProcess::Running) break;
    QThread::msleep(50);
  }
  files.sort();
  for (QString& f : files) f = home.Recording(f);
  return files;
}

int SendSave(const CProgramHome& home, QString* err = nullptr) {
  QProcess second;
  Start(second, home, {QStringLiteral("/s")});
  if (!second.waitForFinished(5000)) {
    Stop(second);
    return -1;
  }
  if (err != nullptr) *err = QString::fromUtf8(second.readAllStandardError());
  return second.exitCode();
}

class SavePastOnServer : public ::testing::TestWithParam<Server> {};

// A ring of 10 s, full: it holds 32 blocks (the eight in flight hold none).
TEST_P(SavePastOnServer, SlashSSavesTheFullRingWhileCaptureGoesOn) {
  CProgramHome home({{"WindowSecs", "10"}}, SharedClientConfig(GetParam()));
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
  QThread::msleep(11000);
  QString err;
  EXPECT_EQ(SendSave(home, &err), 0);
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  QStringList saved = WaitForSaved(home, first, 1, 10000);
  ASSERT_EQ(saved.size(), 1);
  // The ring keeps its past: two seconds later it is still full.
  QThread::msleep(2000);
  EXPECT_EQ(SendSave(home), 0);
  saved = WaitForSaved(home, first, 2, 10000);
  EXPECT_EQ(first.state(), QProcess::Running) << "the window stays open";
  Stop(first);  // its standard error is read to the end
  const QString firstErr = QString::fromUtf8(first.readAllStandardError());
  EXPECT_FALSE(ShowedABox(firstErr)) << firstErr.toStdString();
  ASSERT_EQ(saved.size(), 2);
  for (const QString& path : saved) {
    EXPECT_EQ(QFileInfo(path).size(), kWavHeader + 32 * kBlock) << path.toStdString();
    const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 440);
    std::printf("[figure] %s: saved %.2f s, %zu phase jumps, %.3f s before the tone\n", ServerName(GetParam()),
                phase.Seconds(), phase.jumps.size(), phase.LeadInSeconds());
    EXPECT_TRUE(phase.jumps.empty()) << path.toStdString();
    // A sine that begins near a zero crossing looks like 10 ms and a few frames of lead-in.
    EXPECT_LT(phase.LeadInSeconds(), 0.02) << "the ring was full of tone";
    EXPECT_NEAR(RoughFrequency(path, 0.5, 7), 440, 10);
  }
  EXPECT_TRUE(home.Recordings().filter(QStringLiteral("psu")).isEmpty()) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Servers, SavePastOnServer, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const ::testing::TestParamInfo<Server>& p) { return std::string(ServerName(p.param)); });

// The Recording page's format holds for a saved past too: MP3 here.
TEST(SavePastEndToEnd, WithNoInstanceSlashSStartsOneAndSaysNothingWasBufferedYet) {
  CProgramHome home(std::map<std::string, std::string>{{"RecType", "1"}});
  QProcess first;
  Start(first, home, {QStringLiteral("-S")});
  ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
  EXPECT_TRUE(home.Recordings().isEmpty());
  QThread::msleep(3000);
  EXPECT_EQ(SendSave(home), 0);
  const QStringList saved = WaitForSaved(home, first, 1, 10000);
  Stop(first);
  const QString err = QString::fromUtf8(first.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("tollisk: no Tollisk was running, so nothing was buffered yet")))
      << err.toStdString();
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  ASSERT_EQ(saved.size(), 1) << "the ring began to fill for the next press";
  ASSERT_TRUE(saved[0].endsWith(QStringLiteral(".mp3"))) << saved[0].toStdString();
  const QString wav = home.Path("decoded.wav");
  ASSERT_EQ(QProcess::execute(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-w"), wav, saved[0]}),
            0);
  const double seconds = double(QFileInfo(wav).size() - kWavHeader) / (4 * 44100);
  std::printf("[figure] /s as MP3 after about 3 s of capture: %.2f s decoded\n", seconds);
  // Capture's first blocks may take a second to come on a loaded machine.
  EXPECT_GE(seconds, 1.0);
  EXPECT_NEAR(RoughFrequency(wav, 0.5, 1.5), 440, 10);
}

// A player plays 3 s of tone, 3 s of silence and 3 s of tone into the null
// sink of a server of the test's own; a second after it ends, /s with the
// take's start after a 2 s pause saves the second tone and none of the first.
TEST(SavePastEndToEnd, WithTheOptionOnTheTakeBeginsAtTheSecondTone) {
  const std::string dir = std::string(TOLLISK_BINARY_DIR "/save-past-pause");
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "start", dir), 0) << "the test's own server did not start";
  struct StopServer {
    std::string dir;
    ~StopServer() { EXPECT_EQ(ServerScript(SoundServer::kPulseAudio, "stop", dir), 0); }
  } stopServer{dir};
  CTempDir tones;
  const std::string tone = tones.File("tone.wav"), quiet = tones.File("quiet.wav"), take = tones.File("take.wav");
  ASSERT_TRUE(CTonePlayer::Make(tone, 440, 3));
  ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16",
                                                      QString::fromStdString(quiet), "trim", "0", "3"}),
            0);
  ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {QString::fromStdString(tone), QString::fromStdString(quiet),
                                                      QString::fromStdString(tone), QString::fromStdString(take)}),
            0);

  CProgramHome home({{"StartAtPause", "1"}, {"PauseSecs", "2"}}, QString::fromStdString(dir + "/client.conf"));
  home.source = QStringLiteral("nullsink.monitor");
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
  QThread::msleep(1000);
  {
    qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
    CTonePlayer player;
    ASSERT_TRUE(player.Play(take));
    ASSERT_TRUE(player.WaitForEnd(15000));
  }
  QThread::msleep(1000);
  EXPECT_EQ(SendSave(home), 0);
  const QStringList saved = WaitForSaved(home, first, 1, 10000);
  Stop(first);
  const QString err = QString::fromUtf8(first.readAllStandardError());
  ASSERT_EQ(saved.size(), 1) << err.toStdString();

  // Where the tone is: the first and last samples above a tenth of its amplitude.
  const std::vector<std::int16_t> samples = tone::ReadWavSamples(saved[0].toStdString());
  std::size_t firstLoud = samples.size(), lastLoud = 0;
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    if (std::abs(samples[i]) < 1600) continue;
    firstLoud = std::min(firstLoud, i / 2);
    lastLoud = i / 2;
  }
  const double onset = double(firstLoud) / 44100, loud = double(lastLoud - firstLoud) / 44100;
  const double length = double(samples.size() / 2) / 44100;
  std::printf("[figure] pause rule: the take is %.2f s, the tone begins %.3f s in and lasts %.2f s\n", length, onset,
              loud);
  ASSERT_LT(firstLoud, samples.size()) << "no tone in the take";
  EXPECT_LE(onset, 0.5) << "the take begins within half a second of the second tone";
  EXPECT_GE(onset, 0.05) << "one block of the pause comes first";
  EXPECT_NEAR(loud, 3.0, 0.1) << "one tone of three seconds: none of the first";
  EXPECT_GE(length - onset - loud, 0.5) << "the quiet after the tone is kept";
}

// A recording folder whose name QSettings could mistake for one of its own
// marks: the settings hold from the start (its 10 s ring too), and ten /s in
// a row each get a file of their own there, named to the second, with no box.
// The simulated tone fills the ring at once.
TEST(SavePastEndToEnd, TenSlashSInARowGiveTenFilesInAFolderNamedLikeVariant2) {
  CProgramHome home({{"WindowSecs", "10"}}, {}, QStringLiteral("Variant(2)"));
  home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QStringLiteral("20");
  QProcess first;
  Start(first, home, {});
  ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
  QElapsedTimer presses;
  presses.start();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SendSave(home), 0) << "press " << i;
  const qint64 pressMs = presses.elapsed();
  const QStringList saved = WaitForSaved(home, first, 10, 20000);
  Stop(first);
  const QString err = QString::fromUtf8(first.readAllStandardError());
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
  std::printf("[figure] ten /s in %lld ms: %lld files in Variant(2)\n", static_cast<long long>(pressMs),
              static_cast<long long>(saved.size()));
  ASSERT_EQ(saved.size(), 10) << home.Recordings().join(", ").toStdString();
  static const QRegularExpression kToTheSecond(
      QStringLiteral("^Tollisk [A-Z][a-z]+day [A-Z][a-z]+ [0-3][0-9] [0-2][0-9]_[0-5][0-9]_[0-6][0-9]( [0-9]+)?\\.wav$"));
  for (const QString& path : saved) {
    EXPECT_TRUE(kToTheSecond.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    // The ring of the settings file, not the default 30 s: at most 32 blocks.
    EXPECT_GT(QFileInfo(path).size(), kWavHeader) << path.toStdString();
    EXPECT_LE(QFileInfo(path).size(), kWavHeader + 32 * kBlock) << path.toStdString();
  }
}

}  // namespace
