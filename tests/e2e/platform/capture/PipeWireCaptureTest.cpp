// SPDX-License-Identifier: GPL-3.0-or-later
// Capture through PipeWire's pulse server (the pipewire_server fixture): the
// steady 440 Hz tone of its null sink's monitor in whole ordered blocks, the
// stream's identity as the pulse server and PipeWire itself show it, and the
// sources it lists.

#include "CaptureHarness.h"
#include "E2eSupport.h"
#include "StreamIdentity.h"
#include "platform/capture/CPulseWaveIn.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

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
  const Cadence cadence = SettledCadence(capture.blocks);
  // The tone is made by the server's own player as it plays, which may stumble
  // on a loaded machine; nearly every block must still hold it cleanly.
  int toneBlocks = 0;
  for (const auto& b : capture.blocks)
    if (QuietestTenth(b.samples) >= 1000 && std::abs(ToneFrequency(b.samples) - 440.0) < 3.0) ++toneBlocks;
  CAPTURE_FIGURE("pipewire: %d of %zu blocks hold the 440 Hz tone cleanly; cadence over %zu blocks: mean %.2f ms, "
                 "max deviation %.2f ms",
                 toneBlocks, capture.blocks.size(), cadence.gaps, cadence.meanMs, cadence.worstMs);
  EXPECT_GE(toneBlocks, 20) << "of 24";
  EXPECT_TRUE(IsSteady(cadence, 16));
  EXPECT_EQ(capture.lostFrames, 0u);
  EXPECT_EQ(capture.End().outstandingAfterReset, 0);
}

// The same properties as on PulseAudio, in the pulse server's listing and in
// PipeWire's own view of the stream's node, in its own spelling.
TEST_F(PipeWireCapture, TheStreamNamesTheProgramItsIconAndItsRole) {
  CPulseWaveIn device(Server());
  CCaptureHarness capture(device);
  ASSERT_EQ(capture.Begin(), MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.PumpBlocks(1, 5000));
  const QString outputs = Run(QStringLiteral("pactl"), {"list", "source-outputs"});
  EXPECT_EQ(MissingStreamProperties(outputs, Listing::kPactl), "") << outputs.toStdString();
  const QString dump = Run(QStringLiteral("pw-dump"), {});
  EXPECT_EQ(MissingStreamProperties(dump, Listing::kPwDump), "") << dump.left(2000).toStdString();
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
