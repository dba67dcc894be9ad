// SPDX-License-Identifier: GPL-3.0-or-later
// `tollisk --headless` with no display, on a session bus of the test's own:
// gdbus saves the past and records, gdbus monitor hears Saved, a second start
// of /s reaches it, a signal saves its take, and refused calls, a flood of
// calls and a bus that goes and comes back leave a take that runs untouched.

#include "ProgramE2E.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace e2e;

const QString kName = QStringLiteral("example.corvane.Tollisk");
const QString kPath = QStringLiteral("/example/corvane/Tollisk");

class HeadlessProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    home.environment[QStringLiteral("DBUS_SESSION_BUS_ADDRESS")] = bus.Address();
  }
  void TearDown() override {
    Stop(monitor);
    Stop(program);
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = home.Environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TOLLISK_SCRIPTED_DIALOGS"})
      env.remove(QString::fromLatin1(name));
    return env;
  }
  void StartHeadless() {
    program.setProcessEnvironment(Environment());
    program.start(kProgram, {QStringLiteral("--headless")});
    ASSERT_TRUE(program.waitForStarted(5000));
  }
  // The simulated tone in real time, with `fast` seconds at full speed first.
  void UseSimulatedTone(int fast) {
    home.environment[QStringLiteral("TOLLISK_CAPTURE")] = QStringLiteral("simulated");
    home.environment[QStringLiteral("TOLLISK_CAPTURE_FAST_SECONDS")] = QString::number(fast);
  }
  // gdbus on the test's bus: its output, and its status in *status.
  QString Gdbus(const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gdbus"), args);
    const bool ended = p.waitForFinished(30000);
    if (status != nullptr) *status = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll()).trimmed();
  }
  QString Call(const QString& method, const QStringList& args = {}, int* status = nullptr) {
    return Gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kName,
                             QStringLiteral("--object-path"), kPath, QStringLiteral("--method"),
                             kName + QStringLiteral(".") + method} +
                     args,
                 status);
  }
  QDBusConnection Client() {
    QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));
    return QDBusConnection::connectToBus(bus.Address(), QStringLiteral("test-client"));
  }
  // The property as the program answers it; invalid while it is not on the bus.
  QVariant Property(QDBusConnection& client, const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kName << QString::fromLatin1(name);
    const QDBusMessage answer = client.call(get, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return {};
    return answer.arguments().first().value<QDBusVariant>().variant();
  }
  // Waits until the program answers on the bus with at least `seconds` in its ring.
  bool WaitForBuffered(double seconds, int timeoutMs) {
    QDBusConnection client = Client();
    QDeadlineTimer up(timeoutMs);
    while (!up.hasExpired() && program.state() == QProcess::Running) {
      const QVariant buffered = Property(client, "BufferedSeconds");
      if (buffered.isValid() && buffered.toDouble() >= seconds) return true;
      QThread::msleep(50);
    }
    return false;
  }
  // The path in gdbus's answer ('...',).
  static QString PathIn(const QString& answer) {
    const qsizetype from = answer.indexOf('\'');
    const qsizetype to = answer.lastIndexOf('\'');
    return from >= 0 && to > from ? answer.mid(from + 1, to - from - 1) : QString();
  }

  CPrivateBus bus;
  CProgramHome home;
  QProcess program;
  QProcess monitor;
};

qint64 Samples(const QString& path) { return SoxiField(path, "-s"); }

// Reads p's standard output into *out until it holds text, p ends or ten
// seconds pass; whether it does.
bool ReadOutputUntil(QProcess& p, QString* out, const QString& text) {
  QDeadlineTimer up(10000);
  while (!out->contains(text) && !up.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    *out += QString::fromUtf8(p.readAllStandardOutput());
  }
  return out->contains(text);
}

// The must-show: SavePast 5 from the tests' sound server (440 Hz), a valid
// file of exactly five seconds, and the Saved signal that a monitor sees.
TEST_F(HeadlessProgram, SavePastReturnsTheFileOfTheLastFiveSecondsAndSignalsIt) {
  StartHeadless();
  ASSERT_TRUE(WaitForBuffered(6, 20000)) << program.readAllStandardError().toStdString();
  monitor.setProcessEnvironment(Environment());
  monitor.start(QStringLiteral("gdbus"),
                {QStringLiteral("monitor"), QStringLiteral("--session"), QStringLiteral("--dest"), kName});
  ASSERT_TRUE(monitor.waitForStarted(5000));
  QString heard;
  ASSERT_TRUE(ReadOutputUntil(monitor, &heard, QStringLiteral("is owned by")));

  int status = -1;
  const QString answer = Call(QStringLiteral("SavePast"), {QStringLiteral("5")}, &status);
  ASSERT_EQ(status, 0) << answer.toStdString();
  const QString path = PathIn(answer);
  ASSERT_TRUE(QFileInfo::exists(path)) << answer.toStdString();
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(home.Path("rec")).absoluteFilePath());
  EXPECT_EQ(Samples(path), 5 * 44100);
  EXPECT_EQ(SoxiField(path, "-r"), 44100);
  EXPECT_NEAR(RoughFrequency(path, 0.5, 4), 440, 10);

  // gdbus monitor prints what it has heard as it comes.
  EXPECT_TRUE(ReadOutputUntil(monitor, &heard, QStringLiteral("example.corvane.Tollisk.Saved ('") + path + "'"))
      << heard.toStdString();

  QString err;
  EXPECT_TRUE(EndBySignal(program, &err));
  EXPECT_TRUE(err.contains(QStringLiteral("Saved the last 5.00 s as ") + path)) << err.toStdString();
}

// Record and Stop give a take under its automatic name; what cannot be done
// is a D-Bus error with its reason; a second start's /s reaches the instance
// with no display; a signal saves the take that runs.
TEST_F(HeadlessProgram, RecordAndStopGiveATakeAndRefusedCallsSayWhy) {
  UseSimulatedTone(10);
  StartHeadless();
  ASSERT_TRUE(WaitForBuffered(10, 20000));
  // Introspectable, with the arguments' names.
  const QString face = Gdbus({QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                              kName, QStringLiteral("--object-path"), kPath});
  for (const char* part : {"SavePast(in  u seconds,", "out s path);", "Stop(out s path);", "Mark();", "Saved(s path);",
                           "InputLost(s source);", "readonly d BufferedSeconds", "readonly d Level"})
    EXPECT_TRUE(face.contains(QString::fromLatin1(part))) << part << "\n" << face.toStdString();
  int status = -1;
  QString answer = Call(QStringLiteral("Stop"), {}, &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(answer.contains("example.corvane.Tollisk.Error.NoTake: no take is being recorded"))
      << answer.toStdString();

  EXPECT_EQ(Call(QStringLiteral("Record"), {}, &status), QStringLiteral("()"));
  EXPECT_EQ(status, 0);
  answer = Call(QStringLiteral("Record"), {}, &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(answer.contains("Error.AlreadyRecording")) << answer.toStdString();
  QDBusConnection client = Client();
  EXPECT_TRUE(Property(client, "Recording").toBool());
  // A mark is taken as /m takes it, the take going on.
  EXPECT_EQ(Call(QStringLiteral("Mark"), {}, &status), QStringLiteral("()"));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Property(client, "Recording").toBool());

  answer = Call(QStringLiteral("Stop"), {}, &status);
  ASSERT_EQ(status, 0) << answer.toStdString();
  const QString take = PathIn(answer);
  ASSERT_TRUE(QFileInfo::exists(take)) << answer.toStdString();
  // The take begins with the past the ring held: at least its ten seconds.
  EXPECT_GE(Samples(take), 10 * 44100);
  EXPECT_NEAR(RoughFrequency(take, 1, 5), 440, 10);
  EXPECT_FALSE(Property(client, "Recording").toBool());

  // A second start with no display hands /s over to the instance without a window.
  QProcess second;
  second.setProcessEnvironment(Environment());
  second.start(kProgram, {QStringLiteral("/s")});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(home.Recordings().size(), 2) << home.Recordings().join(", ").toStdString();

  // A signal ends it; the take that runs is saved first.
  EXPECT_EQ(Call(QStringLiteral("Record"), {}, &status), QStringLiteral("()"));
  QString err;
  EXPECT_TRUE(EndBySignal(program, &err));
  EXPECT_EQ(err.count(QStringLiteral("Saved the recording as ")), 2) << err.toStdString();
  EXPECT_EQ(home.Recordings().size(), 3) << home.Recordings().join(", ").toStdString();
}

// A take that runs while callers flood the bus with 1000 calls, most of them
// refused, and while the bus goes away and comes back: Stop on the new bus
// gives the whole take, the tone without a gap, and nothing was lost.
TEST_F(HeadlessProgram, FloodedAndLostBusLeavesTheTakeUntouched) {
  UseSimulatedTone(0);
  StartHeadless();
  ASSERT_TRUE(WaitForBuffered(1, 20000));
  int status = -1;
  ASSERT_EQ(Call(QStringLiteral("Record"), {}, &status), QStringLiteral("()"));
  {
    QDBusConnection client = Client();
    std::vector<QDBusPendingCall> calls;
    for (int i = 0; i < 1000; ++i) {
      const char* method = i % 4 == 0 ? "Record" : i % 4 == 1 ? "SavePast" : i % 4 == 2 ? "Get" : "Introspect";
      QDBusMessage call;
      if (i % 4 == 2) {
        call = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QString::fromLatin1(method));
        call << kName << QStringLiteral("Level");
      } else if (i % 4 == 3) {
        call = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                              QString::fromLatin1(method));
      } else {
        call = QDBusMessage::createMethodCall(kName, kPath, kName, QString::fromLatin1(method));
        // SavePast of 0.25 s: small files, and those beyond the waiting limit are refused.
        if (i % 4 == 1) call << 1u;
      }
      calls.push_back(client.asyncCall(call, 30000));
    }
    int recordRefused = 0, saved = 0, busy = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      calls[i].waitForFinished();
      const QDBusMessage reply = calls[i].reply();
      if (i % 4 == 0) recordRefused += reply.errorName() == kName + QStringLiteral(".Error.AlreadyRecording");
      if (i % 4 == 1) {
        saved += reply.type() == QDBusMessage::ReplyMessage;
        busy += reply.errorName() == kName + QStringLiteral(".Error.Busy");
      }
    }
    EXPECT_EQ(recordRefused, 250);
    EXPECT_EQ(saved + busy, 250);
    EXPECT_GT(saved, 0);
    EXPECT_TRUE(Property(client, "Recording").toBool()) << program.readAllStandardError().toStdString();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));

  // The bus goes away, and comes back at the same address.
  bus.StopDaemon();
  ASSERT_TRUE(bus.RestartDaemon());
  ASSERT_TRUE(WaitForBuffered(1, 20000));
  QDBusConnection client = Client();
  EXPECT_TRUE(Property(client, "Recording").toBool());
  EXPECT_EQ(Property(client, "LostSeconds").toDouble(), 0.0);

  const QString answer = Call(QStringLiteral("Stop"), {}, &status);
  ASSERT_EQ(status, 0) << answer.toStdString();
  const QString take = PathIn(answer);
  ASSERT_TRUE(QFileInfo::exists(take)) << answer.toStdString();
  const qint64 samples = Samples(take);
  EXPECT_GT(samples, 44100);
  // The steady tone throughout: every second of the take is 440 Hz.
  for (qint64 second = 0; second + 1 <= samples / 44100; ++second)
    EXPECT_NEAR(RoughFrequency(take, static_cast<double>(second), 1), 440, 10) << "at " << second << " s";
  QString err;
  EXPECT_TRUE(EndBySignal(program, &err));
  EXPECT_FALSE(err.contains(QStringLiteral("lost"))) << err.toStdString();
}

// A take cut off by a kill is recovered by the next start without a window,
// which says so on standard error and records on.
TEST_F(HeadlessProgram, ATakeCutOffIsRecoveredAtTheNextStart) {
  UseSimulatedTone(10);
  StartHeadless();
  ASSERT_TRUE(WaitForBuffered(10, 20000));
  int status = -1;
  ASSERT_EQ(Call(QStringLiteral("Record"), {}, &status), QStringLiteral("()"));
  // Once two seconds of it are on disk, a kill gives it no chance to be saved.
  ASSERT_EQ(home.Recordings().size(), 1);
  const QString temp = home.Recording(home.Recordings().first());
  EXPECT_TRUE(home.Recordings().first().startsWith(QStringLiteral("psu"))) << temp.toStdString();
  QDeadlineTimer up(20000);
  while (QFileInfo(temp).size() < kWavHeader + 8 * kBlock && !up.hasExpired()) QThread::msleep(20);
  program.kill();
  ASSERT_TRUE(program.waitForFinished(5000));

  StartHeadless();
  ASSERT_TRUE(WaitForBuffered(10, 20000));
  QString err;
  EXPECT_TRUE(ReadUntil(
      program, &err, [](const QString& e) { return e.contains("A recording that was cut off has been recovered as "); },
      10000))
      << err.toStdString();
  const QString take = AutomaticRecording(home);
  ASSERT_FALSE(take.isEmpty());
  EXPECT_GE(Samples(take), 2 * 44100);
  QString rest;
  EXPECT_TRUE(EndBySignal(program, &rest));
}

// /a without a window: the minute is saved under its automatic name, and the run ends.
TEST_F(HeadlessProgram, AutoRecordSavesTheMinuteAndEnds) {
  UseSimulatedTone(100);
  program.setProcessEnvironment(Environment());
  program.start(kProgram, {QStringLiteral("--headless"), QStringLiteral("/a"), QStringLiteral("1")});
  ASSERT_TRUE(program.waitForStarted(5000));
  QString err;
  ASSERT_TRUE(WaitForEnd(program, 30000, &err)) << err.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
  const QString take = AutomaticRecording(home);
  ASSERT_FALSE(take.isEmpty());
  EXPECT_EQ(QFileInfo(take).size(), kOneMinuteFile);
  EXPECT_TRUE(err.contains(QStringLiteral("Saved the recording as ") + take)) << err.toStdString();
}

// The windowed program offers the same object.
TEST_F(HeadlessProgram, TheWindowedProgramAnswersOnTheBusToo) {
  UseSimulatedTone(10);
  program.setProcessEnvironment(home.Environment());  // offscreen, with scripted boxes
  program.start(kProgram, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(WaitForBuffered(10, 20000)) << program.readAllStandardError().toStdString();
  int status = -1;
  const QString answer = Call(QStringLiteral("SavePast"), {QStringLiteral("2")}, &status);
  ASSERT_EQ(status, 0) << answer.toStdString();
  EXPECT_EQ(Samples(PathIn(answer)), 2 * 44100);
  QString err;
  EXPECT_TRUE(EndBySignal(program, &err));
  EXPECT_FALSE(ShowedABox(err)) << err.toStdString();
}

}  // namespace
