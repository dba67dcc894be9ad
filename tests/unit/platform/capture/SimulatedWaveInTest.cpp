// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture/SimulatedWaveIn.h"

#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

namespace {

class CSink : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    if (m->message == MM_WIM_DATA) got.push_back(reinterpret_cast<WAVEHDR*>(m->lParam));
    return true;
  }
  std::vector<WAVEHDR*> got;
};

struct Fixture {
  std::vector<char> mem = std::vector<char>(3 * kCaptureBlockBytes);
  WAVEHDR hdr[3] = {};
  CSimulatedWaveIn dev;
  CSink sink;
  void QueueAll() {
    ASSERT_EQ(dev.Open(kCaptureFormat, &sink), 0u);
    for (int i = 0; i < 3; ++i) {
      hdr[i].lpData = mem.data() + i * kCaptureBlockBytes;
      hdr[i].dwBufferLength = kCaptureBlockBytes;
      hdr[i].dwUser = static_cast<std::uintptr_t>(i);
      ASSERT_EQ(dev.PrepareHeader(&hdr[i]), 0u);
      ASSERT_EQ(dev.AddBuffer(&hdr[i]), 0u);
    }
  }
};

TEST(SimulatedWaveIn, ReturnsInQueueOrderAndDetectsTouchedBlocks) {
  Fixture f;
  f.QueueAll();
  f.mem[kCaptureBlockBytes + 10] = 1;  // the program writes into queued block 1
  std::vector<char> data(kCaptureBlockBytes, 7);
  EXPECT_EQ(f.dev.ReturnNext(data.data(), data.size(), 1000), &f.hdr[0]);
  EXPECT_EQ(f.dev.ReturnNextFilled(3), &f.hdr[1]);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.sink.got.size(), 2u);
  EXPECT_EQ(f.sink.got[0], &f.hdr[0]);
  EXPECT_EQ(f.hdr[0].dwBytesRecorded, 1000u);
  EXPECT_EQ(f.mem[0], 7);
  EXPECT_EQ(f.dev.TouchedWhileQueued(), 1);
  EXPECT_TRUE(f.hdr[1].dwFlags & WHDR_DONE);
}

TEST(SimulatedWaveIn, ResetHandsEveryQueuedBufferBackAndStepsCanFail) {
  Fixture f;
  f.QueueAll();
  EXPECT_EQ(f.dev.Close(), WAVERR_STILLPLAYING);
  EXPECT_EQ(f.dev.Reset(), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.sink.got.size(), 3u);
  EXPECT_EQ(f.dev.QueuedCount(), 0u);
  f.dev.FailStep(CSimulatedWaveIn::kClose, MMSYSERR_ERROR);
  EXPECT_EQ(f.dev.Close(), MMSYSERR_ERROR);
  EXPECT_EQ(f.dev.Close(), 0u);
  EXPECT_EQ(f.dev.Calls(CSimulatedWaveIn::kClose), 2);
  EXPECT_EQ(f.dev.ReturnNextFilled(0), nullptr);
}

}  // namespace
