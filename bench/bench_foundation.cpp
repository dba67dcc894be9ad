// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one capture arrival while a recording catches up, read against
// the file writes it cannot avoid, and of measuring one block, read against
// BM_Memcpy44100.
//
// BM_ArrivalCatchUp: one buffer comes back (posted, then dispatched by the
// event loop to OnWaveInData) while a writer drains two pending blocks with
// WritePending(0), each a plain write() to a file in /tmp. The buffers come
// back through a lean device that does only what a backend does (queue a
// pointer, post it back), so the figure is the ring's own work.
// BM_ArrivalCatchUp_SimulatedDevice: the same through the test device, which
// also hashes every block it queues and returns to catch touched blocks.
// BM_ArrivalCatchUp_WavFile: the same with the real WAV writer, which brings
// its sizes up to date every 5 s of arrivals (BM_..._WavFileNoUpdate: never),
// so the two side by side give what the periodic update costs.
// BM_RawWrites2x44100: the same two write() calls done raw.
// BM_ProcessBlock: the level rule over a full block of 22050 samples.
// Targets: arrival <= 1.5 x raw writes; ProcessBlock <= 1.5 x memcpy.

#include "BenchApplication.h"
#include "meter/CLevelMeter.h"
#include "platform/capture/SimulatedWaveIn.h"
#include "platform/messages/Messages.h"
#include "recorder/CRecorderDlg.h"
#include "ring/RingMath.h"
#include "writers/CSoundFile.h"
#include "writers/CWavFile.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kBlock = 44100;

// A file in /tmp that grows by plain write() calls and starts over at 64 MiB,
// outside the timed part, so a long run does not fill the disk.
class CBenchFile {
 public:
  CBenchFile() {
    char path[] = "/tmp/tollisk-bench-XXXXXX";
    m_fd = mkstemp(path);
    if (m_fd >= 0) unlink(path);
  }
  ~CBenchFile() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Ok() const { return m_fd >= 0; }
  int Write(const void* data, std::uint32_t bytes) {
    const ssize_t n = write(m_fd, data, bytes);
    m_bytes += static_cast<std::size_t>(n > 0 ? n : 0);
    return n == static_cast<ssize_t>(bytes) ? 1 : 0;
  }
  void StartOverWhenLarge(benchmark::State& state) {
    if (m_bytes < (64u << 20)) return;
    state.PauseTiming();
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) state.SkipWithError("cannot truncate");
    m_bytes = 0;
    state.ResumeTiming();
  }

 private:
  int m_fd = -1;
  std::size_t m_bytes = 0;
};

// A writer that writes each block as it comes, with nothing of its own.
class CPlainFileWriter : public CSoundFile {
 public:
  explicit CPlainFileWriter(CBenchFile* file) : m_pFile(file) { m_bOpen = 1; }
  const char* GetDescription() const override { return "Raw"; }
  const char* GetFilterPattern() const override { return "*.raw"; }
  const char* GetExtension() const override { return "raw"; }
  int Write(const void* data, std::uint32_t byteCount) override {
    if (!CSoundFile::Write(data, byteCount)) return 0;
    return m_pFile->Write(data, byteCount);
  }

 private:
  CBenchFile* m_pFile;
};

// Queues buffers and posts the oldest back on demand: a backend without the
// sound server.
class CLeanWaveIn : public IWaveIn {
 public:
  MMRESULT Open(const WAVEFORMATEX&, QObject* target) override {
    m_pTarget = target;
    return MMSYSERR_NOERROR;
  }
  MMRESULT PrepareHeader(WAVEHDR* h) override {
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT AddBuffer(WAVEHDR* h) override {
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    m_queue.push_back(h);
    return MMSYSERR_NOERROR;
  }
  MMRESULT Start() override { return MMSYSERR_NOERROR; }
  MMRESULT Stop() override { return MMSYSERR_NOERROR; }
  MMRESULT Reset() override {
    while (!m_queue.empty()) ReturnNext();
    return MMSYSERR_NOERROR;
  }
  MMRESULT UnprepareHeader(WAVEHDR* h) override {
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Close() override { return MMSYSERR_NOERROR; }

  void ReturnNext() {
    WAVEHDR* h = m_queue.front();
    m_queue.pop_front();
    h->dwBytesRecorded = h->dwBufferLength;
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    PostMessage(m_pTarget, MM_WIM_DATA, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(h));
  }

 private:
  QObject* m_pTarget = nullptr;
  std::deque<WAVEHDR*> m_queue;
};

void ReturnNext(CLeanWaveIn* device) { device->ReturnNext(); }
void ReturnNext(CSimulatedWaveIn* device) { device->ReturnNextFilled(1200); }

// Starts capture on a 30 s ring and lets every block fill once, so a
// recording starts with a full past. 0, with the run skipped, when capture
// does not start.
template <class Device>
int StartWithFullRing(CRecorderDlg& dlg, Device* device, benchmark::State& state) {
  dlg.SetBufferSeconds(30);
  dlg.Engine().InstallRing(AllocateRing(30), false);
  if (dlg.StartCapture() != 1) {
    state.SkipWithError("capture did not start");
    return 0;
  }
  for (std::uint32_t k = 0; k < dlg.Engine().Blocks(); ++k) {
    ReturnNext(device);
    QCoreApplication::processEvents();
  }
  return 1;
}

// One arrival with a two-block catch-up: the default ring, full, with a
// backlog that never runs dry.
template <class Device>
void RunArrivalCatchUp(benchmark::State& state) {
  EnsureApplication();
  Device device;
  CBenchFile file;
  if (!file.Ok()) {
    state.SkipWithError("cannot create a file in /tmp");
    return;
  }
  CRecorderDlg dlg(CRecorderServices{&device, nullptr, nullptr});
  if (!StartWithFullRing(dlg, &device, state)) return;
  dlg.Engine().AdoptTake(std::make_unique<CPlainFileWriter>(&file));
  // The recording never reaches its automatic stop, however long the run.
  dlg.AutoShutoff = 0xFFFFFFFFu;

  for (auto _ : state) {
    // Four blocks behind: the arrival's recording step drains two of them.
    dlg.Engine().PlaceTakeReader((dlg.Engine().WriteIndex() + dlg.Engine().Blocks() - 4) % dlg.Engine().Blocks(), dlg.Engine().ElapsedBlocks());
    ReturnNext(&device);
    QCoreApplication::processEvents();
    if (ring::PendingCount(dlg.Engine().WriteIndex(), dlg.Engine().ReadIndex(), dlg.Engine().Blocks()) != 3) state.SkipWithError("write failed");
    file.StartOverWhenLarge(state);
  }
  (void)dlg.Engine().DropTake();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBlock);
}

void BM_ArrivalCatchUp(benchmark::State& state) { RunArrivalCatchUp<CLeanWaveIn>(state); }
BENCHMARK(BM_ArrivalCatchUp);

void BM_ArrivalCatchUp_SimulatedDevice(benchmark::State& state) { RunArrivalCatchUp<CSimulatedWaveIn>(state); }
BENCHMARK(BM_ArrivalCatchUp_SimulatedDevice);

// The same arrival with the real WAV writer in the capture format, its file
// in a folder of /tmp. The writer's clock moves 250 ms per arrival, as capture
// does: with `update` 1 the sizes are brought up to date and a sync started
// every 20 arrivals (the sync itself runs on the writer's helper thread); with
// 0 the clock stands still. The file starts over at 64 MiB, outside the timing.
void RunArrivalWithWavFile(benchmark::State& state, int update) {
  EnsureApplication();
  CLeanWaveIn device;
  char folder[] = "/tmp/tollisk-bench-wav-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("cannot create a folder in /tmp");
    return;
  }
  std::uint64_t now = 0;
  auto openWriter = [&]() -> std::unique_ptr<CSoundFile> {
    auto w = std::make_unique<CWavFile>();
    w->SetMonotonicClock([&now] { return now; });
    if (!w->Open(folder)) return nullptr;
    return w;
  };
  CRecorderDlg dlg(CRecorderServices{&device, nullptr, nullptr});
  if (!StartWithFullRing(dlg, &device, state)) return;
  dlg.Engine().AdoptTake(openWriter());
  if (!dlg.Engine().TakeFile()) {
    state.SkipWithError("cannot open the WAV writer");
    rmdir(folder);
    return;
  }
  dlg.AutoShutoff = 0xFFFFFFFFu;
  std::uint64_t written = 0;
  for (auto _ : state) {
    dlg.Engine().PlaceTakeReader((dlg.Engine().WriteIndex() + dlg.Engine().Blocks() - 4) % dlg.Engine().Blocks(), dlg.Engine().ElapsedBlocks());
    if (update) now += 250;
    device.ReturnNext();
    QCoreApplication::processEvents();
    if (ring::PendingCount(dlg.Engine().WriteIndex(), dlg.Engine().ReadIndex(), dlg.Engine().Blocks()) != 3) state.SkipWithError("write failed");
    written += 2 * kBlock;
    if (written >= (64u << 20)) {
      state.PauseTiming();
      dlg.Engine().TakeFile()->Close();
      unlink(dlg.Engine().TakeFile()->GetFileName().c_str());
      dlg.Engine().AdoptTake(openWriter());
      if (!dlg.Engine().TakeFile()) state.SkipWithError("cannot open the WAV writer");
      written = 0;
      state.ResumeTiming();
    }
  }
  if (dlg.Engine().TakeFile()) {
    dlg.Engine().TakeFile()->Close();
    unlink(dlg.Engine().TakeFile()->GetFileName().c_str());
    (void)dlg.Engine().DropTake();
  }
  rmdir(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBlock);
}

void BM_ArrivalCatchUp_WavFile(benchmark::State& state) { RunArrivalWithWavFile(state, 1); }
BENCHMARK(BM_ArrivalCatchUp_WavFile);

void BM_ArrivalCatchUp_WavFileNoUpdate(benchmark::State& state) { RunArrivalWithWavFile(state, 0); }
BENCHMARK(BM_ArrivalCatchUp_WavFileNoUpdate);

void BM_RawWrites2x44100(benchmark::State& state) {
  CBenchFile file;
  if (!file.Ok()) {
    state.SkipWithError("cannot create a file in /tmp");
    return;
  }
  std::vector<char> blocks(2 * kBlock, 3);
  for (auto _ : state) {
    if (!file.Write(blocks.data(), kBlock) || !file.Write(blocks.data() + kBlock, kBlock))
      state.SkipWithError("write failed");
    file.StartOverWhenLarge(state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kBlock);
}
BENCHMARK(BM_RawWrites2x44100);

void BM_ProcessBlock(benchmark::State& state) {
  EnsureApplication();
  CLevelMeter meter;
  // Sound of a changing level, so the held peak keeps moving.
  std::vector<std::int16_t> block(kBlock / 2);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 60001) - 30000);
  for (auto _ : state) {
    meter.ProcessBlock(block.data(), static_cast<std::uint32_t>(block.size()));
    benchmark::DoNotOptimize(meter.GetLevel());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_ProcessBlock);

}  // namespace
