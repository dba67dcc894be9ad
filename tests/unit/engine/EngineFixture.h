// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording engine on its own: a host that writes down what the engine
// tells it, the simulated capture device (on the real buffer queue), and
// writers whose every block can be named. Arrival k is filled with the sample
// value k, so a file shows exactly which blocks it holds, in which order.
// Every test runs at 44100 and 48000 Hz, each block a quarter second.

#include "engine/CRecorderEngine.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "ring/RingMath.h"
#include "support/PassThroughFile.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/WavTestFiles.h"
#include "writers/CSoundFile.h"
#include "writers/CWavFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace enginetest {

// The arrivals first .. last, in order.
inline std::vector<int> Seq(int first, int last) {
  std::vector<int> s(last >= first ? static_cast<std::size_t>(last - first + 1) : 0);
  std::iota(s.begin(), s.end(), first);
  return s;
}

// The arrival a block holds, or -1 when its samples are not all one arrival's.
inline int BlockSeq(const std::uint8_t* p, std::uint32_t bytes) {
  std::int16_t first = 0;
  std::memcpy(&first, p, sizeof first);
  for (std::uint32_t i = 0; i < bytes; i += 2) {
    std::int16_t s = 0;
    std::memcpy(&s, p + i, sizeof s);
    if (s != first) return -1;
  }
  return first;
}

// The blocks of a finished WAV file, or {-2} when its header and length do not agree.
inline std::vector<int> WavSeqs(const std::string& path, std::uint32_t blockBytes) {
  const std::vector<std::uint8_t> f = ReadBytes(path);
  const long long data = ConsistentDataLength(f);
  if (data < 0 || data % blockBytes != 0) return {-2};
  std::vector<int> seqs;
  for (std::size_t at = kWavHeaderBytes; at < f.size(); at += blockBytes) seqs.push_back(BlockSeq(&f[at], blockBytes));
  return seqs;
}

// The file under a fake writer: it holds nothing, and its sync is the test's.
class CFakeOutput final : public IOutputFile {
 public:
  int CreateUnique(const std::string&, const std::string&, std::string*) override { return 1; }
  std::size_t Write(const void*, std::size_t n) override { return n; }
  int WriteAt(std::uint64_t, const void*, std::size_t) override { return 1; }
  int Seek(std::uint64_t) override { return 1; }
  int Truncate(std::uint64_t) override { return 1; }
  int InsertAtStart(const void*, std::size_t) override { return 1; }
  int StartSync() override { return 1; }
  int Close() override { return 1; }
  int IsOpen() const override { return 1; }
  long long HeldLength() const override { return -1; }
  std::string HeldPath() const override { return {}; }
  int CopyHeldInto(const std::string&, const std::string&, std::string*) override { return 0; }
  int SyncHeld(const std::function<void()>& whileWaiting) override {
    if (whileWaiting) whileWaiting();
    return onSync ? onSync() : 1;
  }
  void Release() override {}

  std::function<int()> onSync;
};

// A writer that keeps the arrival of every block it takes, and fails on cue.
class CFakeTake final : public CSoundFile {
 public:
  explicit CFakeTake(std::uint32_t blockBytes) : CSoundFile(std::make_unique<CFakeOutput>()), m_nBlock(blockBytes) {
    output = static_cast<CFakeOutput*>(m_file.get());
  }
  const char* GetDescription() const override { return "Fake"; }
  const char* GetFilterPattern() const override { return "*.fake"; }
  const char* GetExtension() const override { return "fake"; }
  int Open(const std::string&) override {
    m_bOpen = 1;
    return 1;
  }
  int Write(const void* data, std::uint32_t byteCount) override {
    if (!m_bOpen) return 0;
    const int attempt = ++writes;
    if (onWrite) onWrite();
    if ((failFrom > 0 && attempt >= failFrom) || attempt == failOnly) return 0;
    blocks.push_back(byteCount == m_nBlock ? BlockSeq(static_cast<const std::uint8_t*>(data), byteCount) : -1);
    return 1;
  }
  int Close() override {
    ++closes;
    m_bOpen = 0;
    return 1;
  }
  std::uint32_t CaptureBlockBytes() const override { return m_nBlock; }

  std::vector<int> blocks;  // the arrival of each block written, in order
  int writes = 0;           // every write asked for, the failed ones too
  int failFrom = 0;         // this write (1-based) and every later one fail, as on a full disk
  int failOnly = 0;         // only this write fails
  int closes = 0;
  std::function<void()> onWrite;  // before each write: time passes, the device delivers
  CFakeOutput* output;

 private:
  std::uint32_t m_nBlock;
};

// A real file that lets the test act before each write of sound (as if the
// disk took its time) and whose sync the test may fail.
class CHookedFile final : public CPassThroughFile {
 public:
  CHookedFile(std::uint32_t blockBytes, std::function<void()> onSound) : m_nBlock(blockBytes), m_onSound(std::move(onSound)) {}
  std::size_t Write(const void* data, std::size_t n) override {
    if (n >= m_nBlock && m_onSound) m_onSound();
    return m_real.Write(data, n);
  }

 private:
  std::uint32_t m_nBlock;
  std::function<void()> m_onSound;
};

// Writes down what the engine tells its owner; the take's limit and pause from fields.
class CFakeHost final : public IEngineHost {
 public:
  struct Ended {
    int how;
    int drained;
    std::uint32_t minutes;
    int handledBefore;  // arrivals handled when it was told
  };
  void OnBlockArrived(const std::int16_t* samples, std::uint32_t count) override {
    arrivedSeqs.push_back(count > 0 ? samples[0] : 0);
    if (onArrived) onArrived();
  }
  void OnArrivalHandled() override {
    ++handled;
    if (onHandled) onHandled();
  }
  void OnCaptureStopped() override { ++stopped; }
  void OnCaptureStarted(int ok) override { started.push_back(ok); }
  void OnCaptureWaiting() override { ++waiting; }
  void OnInputChanged(int gone) override { inputs.push_back(gone); }
  void OnTakeStep(std::uint32_t elapsedBlocks) override {
    steps.push_back(elapsedBlocks);
    if (onStep) onStep();
  }
  std::uint32_t TakeLimitMinutes() const override { return limitMinutes; }
  // The wall clock, when a test runs one of its own (nowUs not 0).
  std::int64_t NowMicroseconds() const override { return nowUs != 0 ? nowUs : IEngineHost::NowMicroseconds(); }
  double TakeStartPauseSeconds() const override { return pauseSeconds; }
  void OnTakeEnded(int how, int drained, std::uint32_t minutes) override {
    ended.push_back({how, drained, minutes, handled});
    if (onEnded) onEnded();
  }
  void OnBusy(int on) override {
    busy.push_back(on);
    if (onBusy) onBusy();
  }
  std::uint32_t SplitMinutes() const override { return splitMinutes; }
  void OnSplitDue() override {
    if (onSplitDue) onSplitDue();
  }
  void OnBehindCapture(std::uint32_t command) override {
    behind.push_back(command);
    handledAtBehind.push_back(handled);
    if (onBehind) onBehind();
  }

  std::vector<int> arrivedSeqs;  // the arrival each handled block holds
  int handled = 0;
  int stopped = 0;
  std::vector<int> started;
  int waiting = 0;  // times capture began to wait for a sound server
  std::vector<int> inputs;
  std::vector<std::uint32_t> steps;
  std::vector<Ended> ended;
  std::vector<int> busy;
  std::vector<std::uint32_t> behind;
  std::vector<int> handledAtBehind;
  std::uint32_t limitMinutes = 600;
  std::int64_t nowUs = 0;
  double pauseSeconds = 0;
  std::uint32_t splitMinutes = 0;
  std::function<void()> onSplitDue;
  std::function<void()> onArrived, onHandled, onStep, onEnded, onBusy, onBehind;
};

// Handles what is posted until `done` holds; false when it never does (a
// bounded number of rounds, no clock).
inline bool PumpUntil(const std::function<bool()>& done) {
  for (int round = 0; round < 10000; ++round) {
    if (done()) return true;
    QCoreApplication::processEvents();
  }
  return done();
}

inline std::string RateName(const ::testing::TestParamInfo<std::uint32_t>& info) {
  return info.param == 48000 ? "At48kHz" : "At44kHz";
}

class EngineTest : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void TearDown() override { engine.reset(); }

  std::uint32_t Rate() const { return GetParam(); }
  std::uint32_t Block() const { return CaptureBlockBytesAt(Rate()); }
  // The other rate's block: a writer made for it does not fit this ring.
  std::uint32_t OtherBlock() const { return Rate() == 48000 ? kCaptureBlockBytes : CaptureBlockBytesAt(48000); }

  // A fresh engine on a ring of `seconds` at the test's rate, capture not started.
  void Create(std::uint32_t seconds) {
    engine.reset();
    host = CFakeHost{};
    seq = 0;
    dev = &plainDevice;
    engine = std::make_unique<CRecorderEngine>(&plainDevice, &host);
    engine->SetBufferSeconds(seconds);
    engine->InstallRing(AllocateRing(seconds), true);
    engine->SetCaptureRate(Rate());
  }
  // A fresh engine on a ring of `seconds`, capturing at the test's rate, as start-up makes it.
  void Start(std::uint32_t seconds, bool batching = false) {
    engine.reset();
    host = CFakeHost{};
    seq = 0;
    IWaveIn* device = batching ? static_cast<IWaveIn*>(&batchingDevice) : &plainDevice;
    dev = batching ? static_cast<CSimulatedWaveIn*>(&batchingDevice) : &plainDevice;
    engine = std::make_unique<CRecorderEngine>(device, &host);
    engine->SetBufferSeconds(seconds);
    engine->InstallRing(AllocateRing(seconds), true);
    engine->SetCaptureRate(Rate());
    ASSERT_EQ(engine->StartCapture(), 1);
    ASSERT_EQ(engine->BlockBytes(), Block());
  }

  // The next queued buffer comes back holding the next arrival; not yet handled.
  WAVEHDR* ReturnOne() {
    std::vector<std::int16_t> samples(Block() / 2, static_cast<std::int16_t>(seq + 1));
    WAVEHDR* h = dev->ReturnNext(samples.data(), Block(), Block());
    if (h != nullptr) ++seq;
    return h;
  }
  // Every queued buffer comes back, up to `budget` more arrivals in all.
  void ReturnQueued(int* budget) {
    while (*budget > 0 && ReturnOne() != nullptr) --*budget;
  }
  // `count` arrivals, each handled before the next.
  void Arrive(int count) {
    for (int i = 0; i < count; ++i) {
      const int before = host.handled;
      ASSERT_NE(ReturnOne(), nullptr) << "arrival " << seq + 1;
      ASSERT_TRUE(PumpUntil([&] { return host.handled > before; })) << "arrival " << seq;
    }
  }
  // What the ring holds now, oldest first: the last arrivals it has taken in
  // (buffers handed back but not yet handled are not in it).
  std::vector<int> RingNow() const {
    const int last = host.arrivedSeqs.empty() ? 0 : host.arrivedSeqs.back();
    return Seq(last - static_cast<int>(engine->BufferedBlocks()) + 1, last);
  }

  std::unique_ptr<CFakeTake> Fake(std::uint32_t blockBytes = 0) const {
    auto file = std::make_unique<CFakeTake>(blockBytes != 0 ? blockBytes : Block());
    (void)file->Open("");
    return file;
  }
  // A real WAV writer at the capture rate, open in the test's folder; onSound before each write of sound.
  std::unique_ptr<CWavFile> Wav(std::function<void()> onSound = nullptr) const {
    auto wav = std::make_unique<CWavFile>(std::make_unique<CHookedFile>(Block(), std::move(onSound)));
    wav->SetFormat(2, 16, static_cast<int>(Rate()));
    EXPECT_EQ(wav->Open(folder.Path()), 1);
    return wav;
  }
  std::vector<int> Seqs(const std::string& path) const { return WavSeqs(path, Block()); }

  // Record as the window starts a take: the press, then the open writer.
  template <class File>
  File* Record(std::unique_ptr<File> file) {
    File* raw = file.get();
    EXPECT_EQ(engine->BeginTake(), 1);
    EXPECT_EQ(engine->StartTake(std::move(file)), 1);
    EXPECT_EQ(engine->Take(), engine::TakeState::kRecording);
    return raw;
  }
  // Stop as the window does it: the drain, the name, the release. The file stays the test's.
  std::unique_ptr<CSoundFile> Stop(int* result = nullptr) {
    const int stopped = engine->StopTake();
    if (result != nullptr) *result = stopped;
    EXPECT_EQ(engine->NameTake(), 1);
    return engine->ReleaseTake();
  }
  // A save of what the ring holds now, as the window asks for it; the file's
  // name and what the engine said come back in *written.
  int SavePast(std::unique_ptr<CSoundFile> file, std::string* path, CRecorderEngine::CPastWritten* written,
               std::vector<int>* order = nullptr, int id = 0) {
    std::uint32_t start = 0;
    EXPECT_EQ(engine->PastStart(&start), 1);
    return engine->QueuePast(std::move(file), start, [=](const CRecorderEngine::CPastWritten& w) {
      if (path != nullptr) *path = w.file->GetFileName();
      if (written != nullptr) *written = w;
      if (order != nullptr) order->push_back(id);
    });
  }

  CTempDir folder;
  CSimulatedWaveIn plainDevice;
  CBatchingSimulatedWaveIn batchingDevice;
  CSimulatedWaveIn* dev = &plainDevice;
  CFakeHost host;
  int seq = 0;  // the last arrival handed back
  std::unique_ptr<CRecorderEngine> engine;  // last, so it goes before the devices
};

}  // namespace enginetest

#define TOLLISK_ENGINE_AT_BOTH_RATES(suite) \
  INSTANTIATE_TEST_SUITE_P(Rates, suite, ::testing::Values(44100u, 48000u), ::enginetest::RateName)
