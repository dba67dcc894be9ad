// SPDX-License-Identifier: GPL-3.0-or-later
// Capture through PipeWire's pulse server (the pipewire_server fixture): the
// steady 440 Hz tone of its null sink's monitor in whole ordered blocks, the
// stream's identity as PipeWire itself shows it, and the sources it lists.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "platform/capture/CPulseWaveIn.h"
#include "res/ApplicationId.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono;

// The fixture's folder, from the client settings it hands the tests.
std::string ServerDir() {
  return QFileInfo(qEnvironmentVariable("TOLLISK_PIPEWIRE_CLIENTCONFIG")).absolutePath().toStdString();
}

class PipeWireCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("TOLLISK_PIPEWIRE_CLIENTCONFIG")) << "run by ctest, with its fixture";
    qputenv("PULSE_CLIENTCONFIG", qgetenv("TOLLISK_PIPEWIRE_CLIENTCONFIG"));
  }
  CPulseWaveIn::Options Server() const { return {"unix:" + ServerDir() + "/run/pulse/native", "", 1500}; }
  // A tool of the server, in its environment.
  QString Run(const QString& program, const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(ServerDir() + "/run"));
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(ServerDir() + "/run"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
  }
};

TEST_F(PipeWireCapture, TheDefaultSourceDeliversTheToneInWholeOrderedBlocksAtASteadyCadence) {
  CPulseWaveIn device(Server());  // the default source: the null sink's monitor
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(24, 12000)) << capture.blocks.size() << " blocks in 12 s";
  EXPECT_TRUE(capture.InOrderAndWhole(24));
  std::vector<double> gaps;
  for (std::size_t i = 5; i < capture.blocks.size(); ++i)
    gaps.push_back(duration<double, std::milli>(capture.blocks[i].at - capture.blocks[i - 1].at).count());
  double worst = 0, mean = 0;
  for (double g : gaps) {
    worst = std::max(worst, std::abs(g - 250.0));
    mean += g / double(gaps.size());
  }
  // The tone is made by the server's own player as it plays, which may stumble
  // on a loaded machine; nearly every block must still hold it cleanly.
  int toneBlocks = 0;
  for (const auto& b : capture.blocks)
    if (QuietestTenth(b.samples) >= 1000 && std::abs(ToneFrequency(b.samples) - 440.0) < 3.0) ++toneBlocks;
  CAPTURE_FIGURE("pipewire: %d of %zu blocks hold the 440 Hz tone cleanly; cadence mean %.2f ms, max deviation %.2f ms",
                 toneBlocks, capture.blocks.size(), mean, worst);
  EXPECT_GE(toneBlocks, 20) << "of 24";
  EXPECT_NEAR(mean, 250.0, 15.0);
  EXPECT_EQ(capture.lostFrames, 0u);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
}

TEST_F(PipeWireCapture, TheStreamNamesTheProgramAndItsIcon) {
  CPulseWaveIn device(Server());
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(1, 5000));
  const QString outputs = Run(QStringLiteral("pactl"), {"list", "source-outputs"});
  EXPECT_TRUE(outputs.contains(QStringLiteral("application.name = \"Tollisk\""))) << outputs.toStdString();
  // The icon of the desktop's icon theme, named by the application id.
  const QString icon = QLatin1String(kApplicationId);
  EXPECT_TRUE(outputs.contains(QStringLiteral("application.icon_name = \"%1\"").arg(icon))) << outputs.toStdString();
  // PipeWire's own view of the stream's node, in its own spelling of the keys.
  const QString dump = Run(QStringLiteral("pw-dump"), {});
  EXPECT_TRUE(dump.contains(QStringLiteral("\"application.name\": \"Tollisk\""))) << dump.left(2000).toStdString();
  EXPECT_TRUE(dump.contains(QStringLiteral("\"application.icon-name\": \"%1\"").arg(icon)));
  capture.End();
}

TEST_F(PipeWireCapture, TheSourcesIncludeTheMonitorOfTheNullSink) {
  CPulseWaveIn device(Server());
  EXPECT_TRUE(device.ListSources().empty()) << "nothing to list before the device opens";
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  const std::vector<CaptureSource> sources = device.ListSources();
  const auto monitor =
      std::find_if(sources.begin(), sources.end(), [](const CaptureSource& s) { return s.name == "nullsink.monitor"; });
  ASSERT_NE(monitor, sources.end()) << sources.size() << " sources";
  EXPECT_FALSE(monitor->description.empty());
  capture.End();
}

}  // namespace
