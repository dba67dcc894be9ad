// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the end-to-end tests of the built program share: a private home for
// each run (settings, runtime and recording folders), the sound server it
// records from, starting and stopping it, and checks of what it saved.

#include "e2e/platform/capture/E2eSupport.h"
#include "support/SineCheck.h"
#include "support/TempDir.h"
#include "support/ToolRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace e2e {

inline const QString kProgram = QStringLiteral(TOLLISK_BINARY_DIR "/bin/tollisk");
constexpr qint64 kBlock = 44100;
// An automatic stop at one minute leaves out the block whose arrival stopped it.
// The header: RIFF, a JUNK chunk that keeps room for RF64, fmt, the time of
// the first sample (bext) and data.
constexpr qint64 kWavHeader = 754;
constexpr qint64 kOneMinuteFile = kWavHeader + 239 * kBlock;

// The servers the program is run against (SoundServer): the shared ones are
// ctest fixtures that hand their client settings to the tests, and each
// default source carries 440 Hz.
using Server = SoundServer;

#ifdef TOLLISK_PIPEWIRE_CLIENTCONFIG
// The client settings of the shared server of that kind.
inline QString SharedClientConfig(Server server) {
  return server == SoundServer::kPulseAudio ? qEnvironmentVariable("PULSE_CLIENTCONFIG")
                                            : QStringLiteral(TOLLISK_PIPEWIRE_CLIENTCONFIG);
}

// How often the shared server's tone ran dry so far: PipeWire's is played by
// a client, which a loaded machine can starve, and the monitor then holds a
// break the server made. PulseAudio's sine source is made inside the server.
// An independent recorder of a server's default source, with room to spare:
// a break it hears too was in the sound the server made, not in the capture.
class CReferenceRecorder {
 public:
  CReferenceRecorder(const QString& clientConfig, const std::string& wav) : m_wav(wav) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), clientConfig);
    m_parec.setProcessEnvironment(env);
    m_parec.setProcessChannelMode(QProcess::ForwardedChannels);
    m_parec.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=1000"), QStringLiteral("--file-format=wav"),
                                            QString::fromStdString(wav)});
    m_started = m_parec.waitForStarted(5000);
  }
  ~CReferenceRecorder() { (void)Breaks(); }
  CReferenceRecorder(const CReferenceRecorder&) = delete;
  CReferenceRecorder& operator=(const CReferenceRecorder&) = delete;
  bool Started() const { return m_started; }
  // Ends the recording: the breaks in its 440 Hz tone (-1 when it did not record).
  int Breaks() {
    if (m_breaks != -2) return m_breaks;
    m_breaks = -1;
    if (!m_started) return m_breaks;
    m_parec.terminate();
    if (!m_parec.waitForFinished(10000)) {
      m_parec.kill();
      m_parec.waitForFinished(5000);
      return m_breaks;
    }
    m_breaks = static_cast<int>(tone::CheckPhase(tone::ReadWavSamples(m_wav), 2, 0, 440).jumps.size());
    return m_breaks;
  }

 private:
  std::string m_wav;
  QProcess m_parec;
  bool m_started = false;
  int m_breaks = -2;  // not yet ended
};

inline int SharedToneRanDry(Server server) {
  if (server == SoundServer::kPulseAudio) return 0;
  return PlayerUnderruns(QFileInfo(QStringLiteral(TOLLISK_PIPEWIRE_CLIENTCONFIG)).dir().filePath(QStringLiteral("pacat.log")).toStdString());
}
#endif

// A private home, settings, runtime and recording folder for each test.
class CProgramHome {
 public:
  // `settings` are added to the settings file; `clientConfig` names the sound
  // server (empty: the shared PulseAudio server of the fixture); `recordings`
  // is the name of the recording folder in the home.
  explicit CProgramHome(const std::map<std::string, std::string>& settings = {}, QString clientConfig = {},
                        QString recordings = QStringLiteral("rec"))
      : m_clientConfig(std::move(clientConfig)), m_recordings(std::move(recordings)) {
    QDir().mkpath(Path("config/Corvane"));
    QDir().mkpath(Path("run"));
    QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(Path(m_recordings));
    QDir().mkpath(Path("home"));
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + Path(m_recordings).toUtf8() + "\n");
    for (const auto& [name, value] : settings) ini.write(QByteArray::fromStdString(name + "=" + value + "\n"));
  }
  QString Path(const QString& name) const { return QString::fromStdString(m_dir.File(name.toStdString())); }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"), QStringLiteral("1"));
    if (diagnostics) env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    env.remove(QStringLiteral("PULSE_SOURCE"));
    if (!source.isEmpty()) env.insert(QStringLiteral("PULSE_SOURCE"), source);
    if (!m_clientConfig.isEmpty()) env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_clientConfig);
    for (const auto& [name, value] : environment) env.insert(name, value);
    return env;
  }
  // Hidden files too: a temporary file left behind is a recording not saved.
  // The path of a file in the recording folder.
  QString Recording(const QString& name) const { return Path(m_recordings + "/" + name); }
  QStringList Recordings() const { return QDir(Path(m_recordings)).entryList(QDir::Files | QDir::Hidden); }

  bool diagnostics = false;                // TOLLISK_DIAG for the program
  QString source;                          // PULSE_SOURCE for the program; empty: the server's default
  std::map<QString, QString> environment;  // more variables for the program

 private:
  CTempDir m_dir;
  QString m_clientConfig;
  QString m_recordings;
};

// The scripted dialogs print each box as "[caption] text"; Qt's own warnings
// about the headless platform, and the diagnostics, are not the program's.
inline bool ShowedABox(const QString& err) {
  for (const QString& line : err.split('\n'))
    if (line.startsWith('[') && !line.startsWith(QStringLiteral("[diag]"))) return true;
  return false;
}

inline void Start(QProcess& p, const CProgramHome& home, const QStringList& args) {
  p.setProcessEnvironment(home.Environment());
  p.start(kProgram, args);
  ASSERT_TRUE(p.waitForStarted(5000));
}

inline void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// Waits up to timeoutMs for the program to end by itself and adds what it
// wrote on standard error to *err; one that is still running is stopped.
// True when it ended by itself.
inline bool WaitForEnd(QProcess& p, int timeoutMs, QString* err) {
  const bool finished = p.waitForFinished(timeoutMs);
  *err += QString::fromUtf8(p.readAllStandardError());
  if (!finished) Stop(p);
  return finished;
}

// Waits up to timeoutMs for the idle instance to listen for requests.
inline bool WaitForListening(QProcess& p, const CProgramHome& home, int timeoutMs) {
  const QString socket = home.Path("run/Corvane Tollisk.socket");
  QDeadlineTimer up(timeoutMs);
  while (!QFile::exists(socket) && !up.hasExpired() && p.state() == QProcess::Running) QThread::msleep(20);
  return QFile::exists(socket);
}

// One figure soxi gives of a file's header (-s samples, -r rate, -c
// channels); -1 when it gives none.
inline long long SoxiField(const QString& path, const char* option) {
  const ToolRun t = RunTool(QStringLiteral("soxi"), {QString::fromLatin1(option), path});
  bool ok = false;
  const long long v = t.output.trimmed().toLongLong(&ok);
  return t.exitCode == 0 && ok ? v : -1;
}

// Reads the program's standard error into *err as it comes until done(*err)
// holds, the program ends or timeoutMs pass; whether done(*err) holds.
template <typename Done>
bool ReadUntil(QProcess& p, QString* err, Done done, int timeoutMs) {
  QDeadlineTimer up(timeoutMs);
  while (!done(*err) && !up.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(20);
    *err += QString::fromUtf8(p.readAllStandardError());
  }
  *err += QString::fromUtf8(p.readAllStandardError());
  return done(*err);
}

// Ends the program as the end of a session does, by SIGTERM: it saves the
// recording under its automatic name. Whether it then ended by itself within
// timeoutMs, with status 0.
inline bool EndBySignal(QProcess& p, QString* err, int timeoutMs = 15000) {
  p.terminate();
  return WaitForEnd(p, timeoutMs, err) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// sox's rough frequency of the left channel of `seconds` from `from` on;
// 0 when sox cannot tell.
inline int RoughFrequency(const QString& path, double from, double seconds) {
  QProcess sox;
  sox.start(QStringLiteral("sox"),
            {path, QStringLiteral("-n"), QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("trim"),
             QString::number(from), QString::number(seconds), QStringLiteral("stat")});
  if (!sox.waitForFinished(30000)) return 0;
  const QString stat = QString::fromUtf8(sox.readAllStandardError());
  static const QRegularExpression kFreq(QStringLiteral("Rough\\s+frequency:\\s+(\\d+)"));
  const auto m = kFreq.match(stat);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The one recording, named by the automatic rule; empty when there is none.
inline QString AutomaticRecording(const CProgramHome& home) {
  const QStringList files = home.Recordings();
  EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
  if (files.size() != 1) return {};
  static const QRegularExpression kName(
      QStringLiteral("^Tollisk (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday) "
                     "(January|February|March|April|May|June|July|August|September|October|November|December) "
                     "[0-3][0-9] [0-2][0-9]_[0-5][0-9]\\.wav$"));
  EXPECT_TRUE(kName.match(files[0]).hasMatch()) << files[0].toStdString();
  return home.Path("rec/" + files[0]);
}

// The file is one automatic recording of a minute of the 440 Hz source.
inline void ExpectOneMinuteOfTone(const CProgramHome& home) {
  const QString path = AutomaticRecording(home);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QFileInfo(path).size(), kOneMinuteFile);
  EXPECT_NEAR(RoughFrequency(path, 5, 50), 440, 10);
}

// The seconds in the first diagnostic line that matches `pattern`, whose first
// group is the figure; -1 when no line matches.
inline double DiagnosedSeconds(const QString& err, const QString& pattern) {
  const QRegularExpression re(pattern);
  for (const QString& line : err.split('\n')) {
    const auto m = re.match(line);
    if (line.startsWith(QStringLiteral("[diag]")) && m.hasMatch()) return m.captured(1).toDouble();
  }
  return -1;
}

// A home whose program logs its diagnostics and records the null sink's
// monitor, which delivers a block every quarter second: for the cases that
// count blocks against the wall clock.
inline void RecordSteadily(CProgramHome* home) {
  home->diagnostics = true;
  home->source = QStringLiteral("nullsink.monitor");
}

// The last "recording block <e>" the program logged before the moment given
// (microseconds of the monotonic clock): e counts the buffered past at Record
// and every block since.
inline std::uint32_t LastBlockLogged(const QString& err, qint64 beforeUs = std::numeric_limits<qint64>::max()) {
  static const QRegularExpression kLine(QStringLiteral("^\\[diag\\] (\\d+) recording block (\\d+)$"));
  std::uint32_t last = 0;
  for (const QString& line : err.split('\n')) {
    const auto m = kLine.match(line);
    if (m.hasMatch() && m.captured(1).toLongLong() < beforeUs) last = m.captured(2).toUInt();
  }
  return last;
}

// Reads the program's standard error into *err until it has logged recording
// block `block` (its diagnostics on), or it ends, or timeoutMs pass; whether it did.
inline bool WaitForBlock(QProcess& p, QString* err, std::uint32_t block, int timeoutMs) {
  return ReadUntil(p, err, [block](const QString& e) { return LastBlockLogged(e) >= block; }, timeoutMs);
}

// The whole blocks of a WAV recording of `blockBytes` a block; -1 when its
// sound does not end on a block.
inline qint64 WholeBlocks(const QString& path, qint64 blockBytes = kBlock) {
  const qint64 data = QFileInfo(path).size() - kWavHeader;
  return data >= 0 && data % blockBytes == 0 ? data / blockBytes : -1;
}

}  // namespace e2e
