// SPDX-License-Identifier: GPL-3.0-or-later
// With no sound server: opening fails as "no server" (which the program waits
// out), and fails fast, whether nothing listens or a server accepts the
// connection and never answers.

#include "platform/capture/CAlsaWaveIn.h"
#include "platform/capture/CPulseWaveIn.h"
#include "platform/capture/CWaveInDevice.h"
#include "support/TempDir.h"

#include <QLocalServer>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Times Open alone and hands its result back through the pointer. The message target dies on
// return, so this suits only opens that are expected to fail.
double OpenMs(IWaveIn& device, MMRESULT* result) {
  QObject target;
  const auto t = steady_clock::now();
  *result = device.Open(kCaptureFormat, &target);
  return duration<double, std::milli>(steady_clock::now() - t).count();
}

// Each test gets a fresh home, and PULSE_SERVER names a path in it where nothing is created, so a
// sound server already running on the machine is not reached.
struct NoServer : ::testing::Test {
  CTempDir home;
  void SetUp() override {
    qputenv("HOME", home.Path().c_str());  // the library may write a cookie there
    qunsetenv("PULSE_CLIENTCONFIG");
    qputenv("PULSE_SERVER", (home.File("no-server")).c_str());
  }
};

TEST_F(NoServer, OpenFailsAtOnceWhenNothingListens) {
  MMRESULT result = 0;
  CPulseWaveIn pulse;
  const double pulseMs = OpenMs(pulse, &result);
  EXPECT_EQ(result, WAVERR_NOSERVER);
  // Neither backend opening fails the device, as a missing server.
  CWaveInDevice device({{"pulse", [] { return std::make_unique<CPulseWaveIn>(); }},
                        {"alsa", [] { return std::make_unique<CAlsaWaveIn>("tollisk_no_such_device"); }}},
                       "");
  const double bothMs = OpenMs(device, &result);
  EXPECT_EQ(result, WAVERR_NOSERVER);
  EXPECT_EQ(device.BackendName(), "");
  std::printf("[figure] no server: pulse open fails in %.2f ms, both backends in %.2f ms\n", pulseMs, bothMs);
  EXPECT_LT(bothMs, 1000.0);  // a guard against waiting on a server that is not there
}

TEST_F(NoServer, AServerThatNeverAnswersTimesOut) {
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(QString::fromStdString(home.File("silent"))));
  CPulseWaveIn pulse({"unix:" + home.File("silent"), "", 300});
  MMRESULT result = 0;
  const double ms = OpenMs(pulse, &result);
  EXPECT_EQ(result, WAVERR_NOSERVER);
  std::printf("[figure] silent server: open gives up after %.0f ms (timeout 300 ms)\n", ms);
  EXPECT_GE(ms, 250.0);
  EXPECT_LT(ms, 2000.0);
}

TEST_F(NoServer, StepsBeforeOpenAndAWrongFormatAreRefused) {
  CPulseWaveIn pulse;
  CAlsaWaveIn alsa("tollisk_no_such_device");
  for (IWaveIn* device : {static_cast<IWaveIn*>(&pulse), static_cast<IWaveIn*>(&alsa)}) {
    std::vector<char> block(kCaptureBlockBytes);
    // The header describes a full, valid block, so the refusals below come from the device not
    // being open.
    WAVEHDR h{block.data(), kCaptureBlockBytes, 0, 0, 0};
    EXPECT_EQ(device->PrepareHeader(&h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(device->AddBuffer(&h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(device->Start(), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(device->Reset(), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(device->Close(), MMSYSERR_INVALHANDLE);
    // The mono format is consistent in itself: 2 bytes a frame at 44100 frames a second gives
    // 88200.
    WAVEFORMATEX mono = kCaptureFormat;
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 88200;
    QObject target;
    // With no server or device to reach, WAVERR_BADFORMAT instead of MMSYSERR_NODRIVER shows that
    // the format is judged first.
    EXPECT_EQ(device->Open(mono, &target), WAVERR_BADFORMAT);
  }
}

}  // namespace
