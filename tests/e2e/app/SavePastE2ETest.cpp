// SPDX-License-Identifier: GPL-3.0-or-later
// The real program saves what it just heard: `tollisk /s` hands the request to
// the running instance, which saves its ring under the automatic name and
// goes on; with the take's start after the last pause, only the last
// passage; with no instance running, /s starts one and says nothing was
// buffered yet.

#include "ProgramE2E.h"
#include "support/SineCheck.h"

#include <QElapsedTimer>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace e2e;

const QRegularExpression kSaved(QStringLiteral("^Tollisk .*\\.(wav|mp3)$"));
const QRegularExpression kSavedFlac(QStringLiteral("^Tollisk .*\\.flac$"));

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
  if (!second.waitForFinished(30000)) {
    Stop(second);
    return -1;
  }
  if (err != nullptr) *err = QString::fromUtf8(second.readAllStandardError());
  return second.exitCode();
}

class SavePastOnServer : public ::testing::TestWithParam<Server> {};

// The lost frames the program's capture reported ("capture gap N frames").
qint64 CaptureGapFrames(const QString& err) {
  static const QRegularExpression gap(QStringLiteral("^\\[diag\\] \\d+ capture gap (\\d+) frames$"),
                                      QRegularExpression::MultilineOption);
  qint64 frames = 0;
  for (auto it = gap.globalMatch(err); it.hasNext();) frames += it.next().captured(1).toLongLong();
  return frames;
}

// A ring of 10 s, full: it holds 32 blocks (the eight in flight hold none).
// Where the server's own tone broke while the ring filled (its player ran
// dry, or a recorder of the same source heard a break), the case is run
// again: a break the server made is not one the program made, and a break
// the program made would be there in every try.
TEST_P(SavePastOnServer, SlashSSavesTheFullRingWhileCaptureGoesOn) {
  constexpr int kTries = 3;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    SCOPED_TRACE(attempt);
    const int ranDryBefore = SharedToneRanDry(GetParam());
    CProgramHome home({{"WindowSecs", "10"}}, SharedClientConfig(GetParam()));
    home.diagnostics = true;
    CReferenceRecorder reference(SharedClientConfig(GetParam()), home.Path("reference.wav").toStdString());
    ASSERT_TRUE(reference.Started());
    QProcess first;
    Start(first, home, {});
    ASSERT_TRUE(WaitForListening(first, home, 10000)) << QString::fromUtf8(first.readAllStandardError()).toStdString();
    QThread::msleep(11000);
    QString err;
    EXPECT_EQ(SendSave(home, &err), 0);
    // The second start says nothing but its diagnostics.
    EXPECT_TRUE(err.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^(?!\\[diag\\] )"))).isEmpty())
        << err.toStdString();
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
    const int ranDry = SharedToneRanDry(GetParam()) - ranDryBefore;
    const int referenceBreaks = reference.Breaks();
    const qint64 gapFrames = CaptureGapFrames(firstErr);
    std::vector<tone::PhaseReport> phases;
    for (const QString& path : saved) {
      EXPECT_EQ(QFileInfo(path).size(), kWavHeader + 32 * kBlock) << path.toStdString();
      phases.push_back(tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, 440));
      std::printf("[figure] %s, try %d: saved %.2f s, %zu phase jumps (the first at %.3f s), %.3f s before the tone; "
                  "the tone ran dry %d times, the reference recorder heard %d breaks, capture reported %lld frames "
                  "lost\n",
                  ServerName(GetParam()), attempt, phases.back().Seconds(), phases.back().jumps.size(),
                  phases.back().jumps.empty() ? 0.0 : double(phases.back().jumps[0]) / 44100,
                  phases.back().LeadInSeconds(), ranDry, referenceBreaks, static_cast<long long>(gapFrames));
    }
    EXPECT_TRUE(home.Recordings().filter(QStringLiteral("psu")).isEmpty()) << "no temporary file is left";
    if ((ranDry > 0 || referenceBreaks > 0) && attempt < kTries) continue;
    EXPECT_EQ(gapFrames, 0) << "capture kept up with the server";
    for (std::size_t i = 0; i < phases.size(); ++i) {
      EXPECT_TRUE(phases[i].jumps.empty()) << saved[int(i)].toStdString() << "; the tone ran dry " << ranDry << " times";
      // A sine that begins near a zero crossing looks like 10 ms and a few frames of lead-in.
      EXPECT_LT(phases[i].LeadInSeconds(), 0.02) << "the ring was full of tone";
      EXPECT_NEAR(RoughFrequency(saved[int(i)], 0.5, 7), 440, 10);
    }
    return;
  }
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

// Reads the program's standard error into *err until it holds `line`.
bool ReadUntil(QProcess& p, QString* err, const QString& line, int timeoutMs) {
  return e2e::ReadUntil(p, err, [&line](const QString& e) { return e.contains(line); }, timeoutMs);
}

double SoxSeconds(const QString& path) {
  QProcess soxi;
  soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), path});
  if (!soxi.waitForFinished(30000)) return -1;
  return QString::fromUtf8(soxi.readAllStandardOutput()).trimmed().toDouble();
}

// An instance with a 600 s ring of the simulated tone, filled at full speed,
// saving as FLAC: a save of it takes a while to encode.
struct CLongRing {
  CProgramHome home{{{"WindowSecs", "600"}, {"RecType", "2"}}};
  QProcess first;
  QString err;
  CLongRing() {
    home.diagnostics = true;
    home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
    home.environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QStringLiteral("600");
  }
  // Starts it and waits until its ring is full.
  bool Start() {
    e2e::Start(first, home, {});
    // The device has handed back its 2400 fast blocks: the ring is full.
    return ReadUntil(first, &err, QStringLiteral("capture: the fast start is handed back\n"), 20000);
  }
};

// Two saves asked for at once (20 ms apart: the second comes while the first
// is written or synced; 200 ms: while it is written): the instance neither
// crashes nor drops one. Each second start waits for its own save and ends
// with 0; the later one holds at least as much as the earlier.
TEST(SavePastEndToEnd, TwoSavesAskedForAtOnceAreBothSavedAndEachSecondStartWaitsForItsOwn) {
  for (const int gapMs : {20, 200}) {
    SCOPED_TRACE(gapMs);
    CLongRing instance;
    ASSERT_TRUE(instance.Start()) << instance.err.toStdString();
    QProcess one, two;
    QElapsedTimer took;
    took.start();
    Start(one, instance.home, {QStringLiteral("/s")});
    QThread::msleep(static_cast<unsigned long>(gapMs));
    Start(two, instance.home, {QStringLiteral("/s")});
    ASSERT_TRUE(one.waitForFinished(60000));
    ASSERT_TRUE(two.waitForFinished(60000));
    const qint64 bothMs = took.elapsed();
    const QStringList files = instance.home.Recordings();
    EXPECT_EQ(instance.first.state(), QProcess::Running) << "the instance is alive";
    Stop(instance.first);
    instance.err += QString::fromUtf8(instance.first.readAllStandardError());
    EXPECT_EQ(instance.first.exitStatus(), QProcess::NormalExit) << instance.err.toStdString();
    for (QProcess* second : {&one, &two}) {
      EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(second->exitCode(), 0);
      const QString said = QString::fromUtf8(second->readAllStandardError());
      EXPECT_FALSE(said.contains(QStringLiteral("tollisk:"))) << said.toStdString();
    }
    ASSERT_EQ(files.filter(kSavedFlac).size(), 2) << files.join(", ").toStdString();
    EXPECT_TRUE(files.filter(QStringLiteral("psu")).isEmpty()) << "no temporary file is left";
    QStringList saved = files.filter(kSavedFlac);
    // In the order they were written: names of the same second sort " 1" first.
    std::sort(saved.begin(), saved.end(), [&](const QString& x, const QString& y) {
      return QFileInfo(instance.home.Path("rec/" + x)).lastModified() <
             QFileInfo(instance.home.Path("rec/" + y)).lastModified();
    });
    const double firstSeconds = SoxSeconds(instance.home.Path("rec/" + saved[0]));
    const double secondSeconds = SoxSeconds(instance.home.Path("rec/" + saved[1]));
    std::printf("[figure] two /s %d ms apart on a 600 s FLAC ring: %.2f s and %.2f s saved, both told in %lld ms\n",
                gapMs, firstSeconds, secondSeconds, static_cast<long long>(bothMs));
    EXPECT_GE(firstSeconds, 590.0);
    EXPECT_GE(secondSeconds, firstSeconds) << "the second holds the ring as it stood at its own request";
    EXPECT_FALSE(ShowedABox(instance.err)) << instance.err.toStdString();
  }
}

// The blocks of each "past-saved <blocks> <path> gap-ms <ms>" line, by path.
std::map<QString, qint64> SavedPasts(const QString& err) {
  static const QRegularExpression kLine(QStringLiteral("^\\[diag\\] \\d+ past-saved (\\d+) (.+) gap-ms \\d+$"));
  std::map<QString, qint64> saved;
  for (const QString& line : err.split('\n')) {
    const auto m = kLine.match(line);
    if (m.hasMatch()) saved[m.captured(2)] = m.captured(1).toLongLong();
  }
  return saved;
}

// The program's standard error without its "recording block" lines, a hundred
// a second here: what a failure shows.
std::string WithoutBlocks(const QString& err) {
  QStringList kept = err.split('\n');
  kept.removeIf([](const QString& line) { return line.contains(QStringLiteral(" recording block ")); });
  return kept.join('\n').toStdString();
}

// What the diagnostics tell of saves that overlap: the presses that found a
// save running and waited, and the blocks that arrived while a save ran and
// while one waited (a waiting save keeps the ring's oldest blocks, so each of
// those arrivals had a block written ahead of its reuse).
struct SavesOverlap {
  qsizetype queued = 0, duringSaves = 0, whileWaiting = 0;
};
SavesOverlap OverlapOfSaves(const QString& err) {
  SavesOverlap o;
  bool saving = false;
  qsizetype waiting = 0;
  for (const QString& line : err.split('\n')) {
    if (!line.startsWith(QStringLiteral("[diag]"))) continue;
    if (line.endsWith(QStringLiteral(" past-queued"))) {
      ++o.queued;
      ++waiting;
    } else if (line.endsWith(QStringLiteral(" past-begin"))) {
      saving = true;
      if (waiting > 0) --waiting;  // the first of the queue begins
    } else if (line.endsWith(QStringLiteral(" past-end"))) {
      saving = false;
    } else if (line.contains(QStringLiteral(" recording block "))) {
      o.duringSaves += saving;
      o.whileWaiting += waiting > 0;
    }
  }
  return o;
}

// At 48 kHz a block is 48000 bytes. An instance with a full 600 s ring of a
// 439 Hz tone (a block lost, doubled or cut short shows as a phase jump)
// records a take, and ten /s come at once while it runs. A save alone always
// writes ahead of capture, which reuses the blocks it has just written; a
// save that waits behind another keeps the ring's oldest blocks from reuse,
// so with blocks coming every 10 ms meanwhile, many of them are written
// ahead of their reuse. Every saved past holds exactly the blocks the ring
// held at its press, seamlessly, and so does the take once the end of the
// session saves it.
TEST(SavePastEndToEnd, At48kHzTenSavesOfAFullRingWhileATakeRunsAreWholeAndSeamless) {
  constexpr qint64 kBlock48k = 48000;
  constexpr unsigned kRate = 48000;
  constexpr double kToneHz = 439;
  constexpr qint64 kHeldBlocks = 600 * 4 - 8;  // the eight buffers in flight hold none
  constexpr int kSaves = 10;
  CProgramHome home({{"WindowSecs", "600"}, {"RecType", "0"}, {"WavFreq", "3"}, {"AutoShutoff", "1440"}});
  // Ten saved rings and the take are 1.3 GB at once: a machine whose disk
  // cannot hold them says so rather than failing on a disk the program was never given.
  const QStorageInfo disk(home.Path(QStringLiteral("home")));
  if (disk.isValid() && disk.bytesAvailable() < 2 * 1024LL * 1024 * 1024)
    GTEST_SKIP() << "needs 2 GB free for ten saved rings, has " << disk.bytesAvailable() / (1024 * 1024) << " MB";
  home.diagnostics = true;
  home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QStringLiteral("600");
  home.environment[QStringLiteral("TOLLISK_CAPTURE_TONE_HZ")] = QString::number(kToneHz);
  home.environment[QStringLiteral("TOLLISK_CAPTURE_BLOCK_MS")] = QStringLiteral("10");
  QProcess first;
  QString err;
  Start(first, home, {});
  ASSERT_TRUE(ReadUntil(first, &err, QStringLiteral("capture: the fast start is handed back\n"), 30000))
      << WithoutBlocks(err);

  // The take: until the automatic stop of a day, so only the end of the session stops it.
  QProcess record;
  Start(record, home, {QStringLiteral("/a"), QStringLiteral("1440")});
  ASSERT_TRUE(record.waitForFinished(30000));
  ASSERT_EQ(record.exitCode(), 0) << QString::fromUtf8(record.readAllStandardError()).toStdString();
  ASSERT_TRUE(WaitForBlock(first, &err, kHeldBlocks + 1, 30000)) << "the take runs: " << WithoutBlocks(err);

  QElapsedTimer took;
  took.start();
  std::vector<std::unique_ptr<QProcess>> presses;
  for (int i = 0; i < kSaves; ++i) {
    presses.push_back(std::make_unique<QProcess>());
    Start(*presses.back(), home, {QStringLiteral("/s")});
  }
  // The instance's standard error is read all the while, so its diagnostics
  // never fill the pipe and hold it up.
  const auto allTold = [&](const QString& e) {
    bool ended = true;
    for (const auto& p : presses) ended = (p->state() == QProcess::NotRunning || p->waitForFinished(0)) && ended;
    return ended && SavedPasts(e).size() >= kSaves;
  };
  EXPECT_TRUE(e2e::ReadUntil(first, &err, allTold, 120000)) << WithoutBlocks(err);
  const qint64 savesMs = took.elapsed();
  for (const auto& p : presses) {
    Stop(*p);  // one that still runs has failed already
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QString said = QString::fromUtf8(p->readAllStandardError());
    EXPECT_FALSE(said.contains(QStringLiteral("tollisk:"))) << said.toStdString();
  }
  ASSERT_TRUE(EndBySignal(first, &err)) << WithoutBlocks(err);
  EXPECT_FALSE(ShowedABox(err)) << WithoutBlocks(err);
  const SavesOverlap overlap = OverlapOfSaves(err);
  std::printf(
      "[figure] ten /s at once on a 600 s ring at 48 kHz while a take runs: all told in %lld ms; %lld waited "
      "for a save; blocks arrived: %lld while a save ran, %lld while one waited\n",
      static_cast<long long>(savesMs), static_cast<long long>(overlap.queued),
      static_cast<long long>(overlap.duringSaves), static_cast<long long>(overlap.whileWaiting));
  // What this case is for: blocks that a waiting save still needs, written before capture reuses them.
  EXPECT_GE(overlap.queued, 1) << "no press came while a save ran";
  EXPECT_GE(overlap.whileWaiting, 1) << "no block arrived while a save waited";

  const std::map<QString, qint64> pasts = SavedPasts(err);
  ASSERT_EQ(pasts.size(), std::size_t{kSaves}) << WithoutBlocks(err);
  const auto expectWholeAndSeamless = [&](const QString& path, qint64 blocks, const char* what) {
    EXPECT_EQ(QFileInfo(path).size(), kWavHeader + blocks * kBlock48k) << what << " " << path.toStdString();
    const tone::PhaseReport phase = tone::CheckPhase(tone::ReadWavSamples(path.toStdString()), 2, 0, kToneHz, kRate);
    std::printf("[figure] %s at 48 kHz: %lld blocks told, %.2f s in the file, %zu phase jumps\n", what,
                static_cast<long long>(blocks), phase.Seconds(kRate), phase.jumps.size());
    EXPECT_EQ(phase.frames, static_cast<std::size_t>(blocks * kBlock48k / 4)) << what << " " << path.toStdString();
    EXPECT_TRUE(phase.jumps.empty()) << what << " " << path.toStdString() << ": the first at frame "
                                     << (phase.jumps.empty() ? 0 : phase.jumps[0]);
  };
  for (const auto& [path, blocks] : pasts) {
    EXPECT_EQ(blocks, kHeldBlocks) << "the ring was full at every press";
    expectWholeAndSeamless(path, blocks, "saved past");
  }

  // The take began with the ring's past and ended on the last block it counted.
  QStringList takes = home.Recordings().filter(kSaved);
  for (const auto& saved : pasts) takes.removeAll(QFileInfo(saved.first).fileName());
  ASSERT_EQ(takes.size(), 1) << home.Recordings().join(", ").toStdString();
  expectWholeAndSeamless(home.Recording(takes[0]), LastBlockLogged(err), "take");
  EXPECT_TRUE(home.Recordings().filter(QStringLiteral("psu")).isEmpty()) << "no temporary file is left";
}

// A save that cannot be written: the second start says why on standard error
// and ends with 1, while the instance shows the user its box (a real one) and
// runs on.
TEST(SavePastEndToEnd, ASaveThatFailsEndsTheSecondStartWithOneAndSaysWhy) {
  CLongRing instance;
  instance.home.environment[QStringLiteral("TOLLISK_SCRIPTED_DIALOGS")] = QStringLiteral("0");
  ASSERT_TRUE(instance.Start()) << instance.err.toStdString();
  // The recording folder is gone and a file stands in its place (as root, as
  // the tests may run, a folder without write permission would still take it).
  ASSERT_TRUE(QDir(instance.home.Path("rec")).removeRecursively());
  QFile stone(instance.home.Path("rec"));
  ASSERT_TRUE(stone.open(QIODevice::WriteOnly));
  stone.close();
  QString err;
  EXPECT_EQ(SendSave(instance.home, &err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("tollisk: the running instance could not save what it heard")))
      << err.toStdString();
  EXPECT_TRUE(ReadUntil(instance.first, &instance.err, QStringLiteral(" dialog shown\n"), 10000))
      << "the instance shows its box: " << instance.err.toStdString();
  EXPECT_EQ(instance.first.state(), QProcess::Running);
  Stop(instance.first);  // the signal closes the box and ends it
  EXPECT_EQ(instance.first.exitStatus(), QProcess::NormalExit);
}

}  // namespace
