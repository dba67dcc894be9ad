// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the capture tests: the private sound servers' scripts (PulseAudio,
// and PipeWire with its pulse server), a process's liveness, and a tone played
// into the server's null sink.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <signal.h>
#include <string>
#include <sys/types.h>

// One line of figures, for the test log and the closing report.
#define E2E_FIGURE(...)                   \
  do {                                    \
    std::printf("[figure] " __VA_ARGS__); \
    std::printf("\n");                    \
    std::fflush(stdout);                  \
  } while (0)

// The two servers the capture is tested against. Both speak the PulseAudio
// protocol at <dir>/run/pulse/native and have a null sink "nullsink".
enum class SoundServer { kPulseAudio, kPipeWire };

inline const char* ServerName(SoundServer server) {
  return server == SoundServer::kPulseAudio ? "PulseAudio" : "PipeWire";
}
inline void PrintTo(SoundServer server, std::ostream* os) { *os << ServerName(server); }

// Runs scripts/pulse-server or scripts/pipewire-server <command> <dir>;
// returns its exit code (-1 when it could not run or hung).
inline int ServerScript(SoundServer server, const std::string& command, const std::string& dir) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(server == SoundServer::kPulseAudio ? QStringLiteral(TOLLISK_SOURCE_DIR "/scripts/pulse-server")
                                             : QStringLiteral(TOLLISK_SOURCE_DIR "/scripts/pipewire-server"),
          {QString::fromStdString(command), QString::fromStdString(dir)});
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int PulseServerScript(const std::string& command, const std::string& dir) {
  return ServerScript(SoundServer::kPulseAudio, command, dir);
}

inline pid_t PulseServerPid(const std::string& dir) {
  std::ifstream in(dir + "/run/pulse/pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// The process that serves the pulse socket: pulseaudio, or pipewire-pulse.
inline pid_t ServingPid(SoundServer server, const std::string& dir) {
  if (server == SoundServer::kPulseAudio) return PulseServerPid(dir);
  std::ifstream in(dir + "/pipewire-pulse.pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Runs pactl against the server in `dir`; returns its standard output.
inline QString Pactl(const std::string& dir, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), QString::fromStdString(dir + "/client.conf"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("pactl"), args);
  if (!p.waitForFinished(10000)) p.kill();
  p.waitForFinished(1000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Gone, or a zombie nobody has reaped yet.
inline bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The times a player, run with -v (PlayLogged, or the PipeWire server's own
// tone), told in its log that its stream ran dry: the server then plays
// silence, which a recording of the sink's monitor holds as a break of the
// player's making. -1 when there is no log.
inline int PlayerUnderruns(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return -1;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  for (std::size_t at = text.find("Stream underrun."); at != std::string::npos;
       at = text.find("Stream underrun.", at + 1))
    ++count;
  return count;
}

// A stereo 16-bit 44100 Hz tone written with sox, played into "nullsink" or another sink.
class CTonePlayer {
 public:
  ~CTonePlayer() {
    if (m_play.state() != QProcess::NotRunning) {
      m_play.kill();
      m_play.waitForFinished(5000);
    }
  }
  static bool Make(const std::string& path, int hz, double seconds) {
    return QProcess::execute(QStringLiteral("sox"),
                             {"-n", "-r", "44100", "-c", "2", "-b", "16", QString::fromStdString(path), "synth",
                              QString::number(seconds), "sine", QString::number(hz), "vol", "0.5"}) == 0;
  }
  // The player's latency sets how often the sink renders, and so how the monitor delivers.
  bool Play(const std::string& path, int latencyMs = 50, const QString& sink = QStringLiteral("nullsink")) {
    m_play.setProcessChannelMode(QProcess::ForwardedChannels);
    return Start({"-d", sink, QStringLiteral("--latency-msec=%1").arg(latencyMs), QString::fromStdString(path)});
  }
  // Plays into "nullsink" and writes the player's account of its stream into
  // `log`, where each time it ran dry is a line of its own (PlayerUnderruns).
  bool PlayLogged(const std::string& path, int latencyMs, const std::string& log) {
    m_play.setStandardOutputFile(QProcess::nullDevice());
    m_play.setStandardErrorFile(QString::fromStdString(log));
    return Start({"-v", "-d", "nullsink", QStringLiteral("--latency-msec=%1").arg(latencyMs), QString::fromStdString(path)});
  }
  // Until the player has played its file to the end.
  bool WaitForEnd(int timeoutMs) { return m_play.waitForFinished(timeoutMs) && m_play.exitCode() == 0; }

 private:
  bool Start(const QStringList& args) {
    m_play.start(QStringLiteral("paplay"), args);
    return m_play.waitForStarted(5000);
  }
  QProcess m_play;
};
