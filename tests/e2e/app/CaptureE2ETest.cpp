// SPDX-License-Identifier: GPL-3.0-or-later
// The real program while its capture is disturbed, each case on a sound server
// of its own: the server killed for 5 s and started again during `/a 1` (on
// PulseAudio and on PipeWire), and a chosen input that goes away and comes
// back within a take of some 15 s; and a server that starts 5 s after the
// program.

#include "ProgramE2E.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace e2e;

// Collects the program's standard error as it comes, while the test waits.
class CRunningProgram {
 public:
  void Start(const CProgramHome& home, const QStringList& args) {
    m_p.setProcessEnvironment(home.Environment());
    m_p.start(kProgram, args);
    ASSERT_TRUE(m_p.waitForStarted(5000));
    m_started.start();
  }
  // Waits until `seconds` after the start (or the program's end).
  void WaitUntil(double seconds) {
    while (m_p.state() == QProcess::Running && double(m_started.elapsed()) < seconds * 1000) {
      m_p.waitForReadyRead(50);
      Collect();
    }
    Collect();
  }
  bool WaitForEnd(int timeoutMs) {
    QDeadlineTimer end(timeoutMs);
    while (m_p.state() == QProcess::Running && !end.hasExpired()) {
      m_p.waitForFinished(100);
      Collect();
    }
    Collect();
    m_endedAfter = double(m_started.elapsed()) / 1000;
    return m_p.state() == QProcess::NotRunning;
  }
  // Waits until the program has logged recording block `block`, or said `text`.
  bool WaitForBlock(std::uint32_t block, int timeoutMs) { return e2e::WaitForBlock(m_p, &m_err, block, timeoutMs); }
  bool WaitToSay(const QString& text, int timeoutMs) {
    return ReadUntil(m_p, &m_err, [&](const QString& err) { return err.contains(text); }, timeoutMs);
  }
  // Seconds since the start.
  double Elapsed() const { return double(m_started.elapsed()) / 1000; }
  bool Said(const QString& text) {
    Collect();
    return m_err.contains(text);
  }
  ~CRunningProgram() { Stop(m_p); }

  QProcess& Process() { return m_p; }
  const QString& Err() const { return m_err; }
  double EndedAfter() const { return m_endedAfter; }

 private:
  void Collect() { m_err += QString::fromUtf8(m_p.readAllStandardError()); }
  QProcess m_p;
  QElapsedTimer m_started;
  QString m_err;
  double m_endedAfter = 0;
};

// The seconds of the monotonic clock at which the program logged `event`
// first; a large negative figure when it never did, so any span fails.
double StampOf(const QString& err, const QString& event) {
  static const QRegularExpression kLine(QStringLiteral("^\\[diag\\] (\\d+) (.*)$"));
  for (const QString& line : err.split('\n')) {
    const auto m = kLine.match(line);
    if (m.hasMatch() && m.captured(2) == event) return m.captured(1).toDouble() / 1e6;
  }
  return -1e9;
}

class ServerRestart : public ::testing::TestWithParam<SoundServer> {};

// The server goes 15 s into the minute and comes back 5 s later. The program
// does not wait for the lost sound: it ends a minute after it began, saves what
// it captured, and names the loss. It records the null sink's monitor with a
// tone playing, which delivers in step with the clock (PipeWire's server plays
// one itself; PulseAudio's sine source runs up to two seconds ahead).
TEST_P(ServerRestart, TheServerKilledForFiveSecondsDuringAnAutoRecordingIsCountedAndTheMinuteStillEndsOnTime) {
  const SoundServer server = GetParam();
  const std::string dir = std::string(TOLLISK_BINARY_DIR "/restart-") + ServerName(server);
  ASSERT_EQ(ServerScript(server, "start", dir), 0) << "the test's own server did not start; see " << dir;
  qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str());
  CTempDir tones;
  const std::string tone = tones.File("tone.wav");
  std::unique_ptr<CTonePlayer> player;
  const auto play = [&] {
    if (server != SoundServer::kPulseAudio) return;
    player = std::make_unique<CTonePlayer>();
    ASSERT_TRUE(player->Play(tone));
  };
  if (server == SoundServer::kPulseAudio) {
    ASSERT_TRUE(CTonePlayer::Make(tone, 440, 90));
  }
  play();
  CProgramHome home({}, QString::fromStdString(dir + "/client.conf"));
  home.diagnostics = true;
  home.source = QStringLiteral("nullsink.monitor");
  CRunningProgram program;
  program.Start(home, {QStringLiteral("/a"), QStringLiteral("1")});
  program.WaitUntil(15);
  ASSERT_TRUE(program.Said(QStringLiteral(" capturing"))) << program.Err().toStdString();
  const pid_t serving = ServingPid(server, dir);
  ASSERT_GT(serving, 0);
  ASSERT_EQ(kill(serving, SIGKILL), 0);
  program.WaitUntil(20);
  ASSERT_EQ(ServerScript(server, "start", dir), 0) << "the server did not start again";
  play();
  const bool ended = program.WaitForEnd(70000);
  player.reset();
  EXPECT_EQ(ServerScript(server, "stop", dir), 0);
  ASSERT_TRUE(ended) << program.Err().toStdString();
  EXPECT_EQ(program.Process().exitCode(), 0);
  EXPECT_FALSE(ShowedABox(program.Err())) << program.Err().toStdString();

  const double lost = DiagnosedSeconds(program.Err(), QStringLiteral("capture: input back, ([0-9.]+) s lost"));
  const double summed =
      DiagnosedSeconds(program.Err(), QStringLiteral("recording: ([0-9.]+) s of input were lost while recording"));
  // The window closes at the end of `/a`: the loss is said on standard error as well.
  static const QRegularExpression kTerminal(QStringLiteral("^tollisk: ([0-9.]+) s of input were lost while recording$"),
                                            QRegularExpression::MultilineOption);
  const auto terminal = kTerminal.match(program.Err());
  EXPECT_TRUE(terminal.hasMatch()) << program.Err().toStdString();
  if (terminal.hasMatch()) {
    EXPECT_EQ(terminal.captured(1).toDouble(), summed);
  }
  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());
  const double fileSeconds = double(QFileInfo(path).size() - kWavHeader) / double(4 * kBlock);
  for (const QString& line : program.Err().split('\n'))
    if (line.contains(QStringLiteral("capture:")) || line.contains(QStringLiteral("recording:")))
      std::printf("%s\n", line.toUtf8().constData());
  std::printf(
      "[figure] %s killed for 5 s: %.2f s lost by the backend's count, %.1f s for the recording; "
      "ended %.1f s after the start; the file holds %.2f s\n",
      ServerName(server), lost, summed, program.EndedAfter(), fileSeconds);
  EXPECT_GE(lost, 5.0) << program.Err().toStdString();
  EXPECT_LE(lost, 8.0);
  EXPECT_NEAR(summed, lost, 0.3);
  // A minute after it began, though only some 53 s of sound arrived: by the
  // program's own clock, from its first recorded block (the minute's first
  // quarter second) to the stop's drain, and by the test's, from the start to
  // the end (60.1 .. 60.8 s and 60.4 .. 62.7 s seen). Lost time that did not
  // run the recording's clock would add its 5 s and more to both (66.1 .. 66.8
  // s and 66.4 .. 68.6 s seen).
  const double minute = StampOf(program.Err(), QStringLiteral("flush-begin")) -
                        StampOf(program.Err(), QStringLiteral("recording block 1"));
  std::printf("[figure] %s: %.2f s from the first recorded block to the stop\n", ServerName(server), minute);
  EXPECT_GE(minute, 59.0);
  EXPECT_LE(minute, 62.0);
  EXPECT_GE(program.EndedAfter(), 59.0);
  EXPECT_LE(program.EndedAfter(), 64.5);
  EXPECT_NEAR(fileSeconds, 60.0 - lost, 1.5) << "no silence stands in for the lost time";
  EXPECT_NEAR(RoughFrequency(path, 2, 10), 440, 10);
  EXPECT_NEAR(RoughFrequency(path, 30, 20), 440, 10);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRestart, ::testing::Values(SoundServer::kPulseAudio, SoundServer::kPipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& p) {
                           return std::string(ServerName(p.param));
                         });

// A session that starts its programs before its sound server: the program
// finds none, opens its window without a box and says it waits; the server
// starts 5 s later and capture begins on it; /s 10 s after that saves the
// tone the ring has held since, and only since.
TEST(LateServer, TheWindowWaitsForTheServerStartedFiveSecondsLaterAndSlashSThenHoldsTheTone) {
  const std::string dir = TOLLISK_BINARY_DIR "/late-server";
  struct StopServer {
    std::string dir;
    ~StopServer() { EXPECT_EQ(ServerScript(SoundServer::kPulseAudio, "stop", dir), 0); }
  } stopServer{dir};
  // Started and stopped once, the server leaves its client settings behind,
  // naming a socket that nobody serves.
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "start", dir), 0);
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "stop", dir), 0);
  CProgramHome home({}, QString::fromStdString(dir + "/client.conf"));
  home.diagnostics = true;
  CRunningProgram program;
  program.Start(home, {});
  ASSERT_TRUE(program.WaitToSay(QStringLiteral("capture: no sound server answers; waiting for one"), 10000))
      << program.Err().toStdString();
  ASSERT_TRUE(program.WaitToSay(QStringLiteral(" window shown"), 10000)) << program.Err().toStdString();
  const double waited = program.Elapsed();
  program.WaitUntil(5);
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "start", dir), 0) << "the test's own server did not start";
  const double serverUp = program.Elapsed();
  ASSERT_TRUE(program.WaitToSay(QStringLiteral(" capturing"), 15000)) << program.Err().toStdString();
  const double capturing = program.Elapsed();
  program.WaitUntil(capturing + 10);
  QProcess second;
  Start(second, home, {QStringLiteral("/s")});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0) << QString::fromUtf8(second.readAllStandardError()).toStdString();
  EXPECT_EQ(program.Process().state(), QProcess::Running) << "the window stays";
  program.Process().terminate();
  ASSERT_TRUE(program.WaitForEnd(15000));
  EXPECT_EQ(program.Process().exitCode(), 0);
  EXPECT_FALSE(ShowedABox(program.Err())) << program.Err().toStdString();
  const QStringList saved = home.Recordings();
  ASSERT_EQ(saved.size(), 1) << saved.join(", ").toStdString();
  const QString path = home.Recording(saved[0]);
  const double seconds = double(QFileInfo(path).size() - kWavHeader) / double(4 * kBlock);
  std::printf(
      "[figure] late server: waiting said %.2f s after the start, server up at %.2f s, capturing at %.2f s (%.2f s "
      "later); /s 10 s on saved %.2f s\n",
      waited, serverUp, capturing, capturing - serverUp, seconds);
  // The waits grow to 3 s: the first try after the server is up comes within them.
  EXPECT_LT(capturing - serverUp, 4.5);
  // Ten seconds of capture; the sine source hands over up to two seconds early.
  EXPECT_GE(seconds, 9.0);
  EXPECT_LE(seconds, 13.0) << "nothing from before the server answered";
  EXPECT_NEAR(RoughFrequency(path, 0.5, 7), 440, 10);
}

// The chosen input, the 880 Hz source, is recorded; unloaded 5 s in, capture
// goes to the 440 Hz default; loaded again 5 s after that, capture returns to
// it; SIGTERM ends the take 5 s later. The moments are the program's own
// blocks, and the sine sources hand over two seconds at once, so each change
// reaches the file up to two seconds after the block it followed: the
// frequencies are measured clear of that.
TEST(ChosenInput, AnAutoRecordingFollowsTheChosenSourceAwayToTheDefaultAndBack) {
  const std::string dir = TOLLISK_BINARY_DIR "/chosen-input";
  ASSERT_EQ(ServerScript(SoundServer::kPulseAudio, "start", dir), 0);
  struct StopServer {
    std::string dir;
    ~StopServer() { EXPECT_EQ(ServerScript(SoundServer::kPulseAudio, "stop", dir), 0); }
  } stopServer{dir};
  CProgramHome home({{"InputDevice", "sine880"}}, QString::fromStdString(dir + "/client.conf"));
  home.diagnostics = true;
  CRunningProgram program;
  program.Start(home, {QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(program.WaitForBlock(20, 20000)) << program.Err().toStdString();
  QString module;
  for (const QString& line : Pactl(dir, {"list", "short", "modules"}).split('\n'))
    if (line.contains(QStringLiteral("source_name=sine880"))) module = line.section('\t', 0, 0);
  ASSERT_FALSE(module.isEmpty());
  // The source as the Input page lists it: the server's description.
  QString description;
  bool named = false;
  for (const QString& line : Pactl(dir, {"list", "sources"}).split('\n')) {
    if (line.trimmed().startsWith(QStringLiteral("Name: "))) named = line.trimmed() == QStringLiteral("Name: sine880");
    if (named && line.trimmed().startsWith(QStringLiteral("Description: "))) description = line.trimmed().mid(13);
  }
  ASSERT_FALSE(description.isEmpty());
  Pactl(dir, {"unload-module", module});
  ASSERT_TRUE(program.WaitToSay(QStringLiteral("capture: the chosen source is gone; recording from the default"), 10000))
      << program.Err().toStdString();
  const std::uint32_t goneBlock = LastBlockLogged(program.Err());
  ASSERT_TRUE(program.WaitForBlock(goneBlock + 20, 20000)) << program.Err().toStdString();
  const double gone = goneBlock / 4.0, reloaded = LastBlockLogged(program.Err()) / 4.0;
  Pactl(dir, {"load-module", "module-sine-source", "source_name=sine880", "frequency=880", "rate=44100"});
  ASSERT_TRUE(program.WaitToSay(QStringLiteral("capture: back on the chosen source"), 10000))
      << program.Err().toStdString();
  const double back = LastBlockLogged(program.Err()) / 4.0;
  ASSERT_TRUE(program.WaitForBlock(static_cast<std::uint32_t>(back * 4) + 20, 20000)) << program.Err().toStdString();
  program.Process().terminate();
  ASSERT_TRUE(program.WaitForEnd(15000)) << program.Err().toStdString();
  EXPECT_EQ(program.Process().exitCode(), 0);
  // The window closed with the take; standard error says what its message line would.
  EXPECT_TRUE(program.Said(
      QStringLiteral("tollisk: Input %1 was gone; part of the take came from the system default\n").arg(description)))
      << program.Err().toStdString();
  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());
  // Blocks 1..20 came from the chosen source, the default's from at most two
  // seconds after it was said to be gone up to the block before the source
  // came back, and the chosen source's again from two seconds after it was
  // said to be back.
  const int chosen = RoughFrequency(path, 0.5, 4),
            fallback = RoughFrequency(path, gone + 2.25, reloaded - gone - 2.5),
            again = RoughFrequency(path, back + 2.25, 2.5);
  std::printf("[figure] chosen input: %d Hz, then %d Hz while it was gone (%.2f .. %.2f s), then %d Hz (from %.2f s)\n",
              chosen, fallback, gone, reloaded, again, back);
  EXPECT_NEAR(chosen, 880, 15);
  EXPECT_NEAR(fallback, 440, 10);
  EXPECT_NEAR(again, 880, 15);
}

}  // namespace
