#pragma once
// Capture through a PulseAudio server (or PipeWire's pulse server): a record
// stream in the capture format on the client library's threaded main loop.
//
// Threads and the loop's lock:
// - The IWaveIn functions and the constructor/destructor run on the
//   user-interface thread, never on the loop's thread, and are called WITHOUT
//   the loop's lock; Open, Start, Stop, Reset and Close take it themselves for
//   their library calls and release it before returning. Open also waits on the
//   loop (at most the connect timeout); Close stops the loop's thread.
// - PrepareHeader, AddBuffer and UnprepareHeader take only the buffer queue's
//   mutex, never the loop's lock.
// - Every function named On... is a library callback: it runs on the loop's
//   thread WITH the loop's lock held and must not take it again. Those with the
//   Locked suffix are called with the lock held, from either thread.
// - The queue's mutex is always taken after the loop's lock, never before.
//
// Losing the server while open: the stream is rebuilt on a fresh connection,
// with waits growing from 100 ms to 3 s between tries; queued buffers wait,
// and the time without sound is counted with the dropped bytes.

#include "platform/capture/CQueuedWaveIn.h"

#include <atomic>
#include <cstdint>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

class CPulseWaveIn : public CQueuedWaveIn {
 public:
  struct Options {
    std::string server;  // empty: the library's choice (PULSE_SERVER, the user's runtime folder)
    std::string source;  // empty: the server's default source
    int connectTimeoutMs = 1500;
  };
  CPulseWaveIn();
  explicit CPulseWaveIn(Options options);
  ~CPulseWaveIn() override;
  CPulseWaveIn(const CPulseWaveIn&) = delete;
  CPulseWaveIn& operator=(const CPulseWaveIn&) = delete;

  MMRESULT Open(const WAVEFORMATEX& format, QObject* target) override;
  MMRESULT Start() override;
  MMRESULT Stop() override;
  MMRESULT Reset() override;
  MMRESULT Close() override;

  std::uint32_t OverrunCount() const override { return 0; }
  // Connections made again after the server was lost.
  std::uint32_t ReconnectCount() const { return m_nReconnects.load(); }

 private:
  enum class Link { kConnecting, kReady, kFailed };

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnRead(pa_stream* stream, std::size_t bytes, void* self);
  static void OnOpenTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);
  static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);

  bool ConnectLocked();
  bool CreateStreamLocked();
  void DropConnectionLocked();
  void LostLocked();
  void ScheduleRetryLocked();
  void CorkLocked(bool cork);
  void TearDown();

  Options m_options;
  pa_threaded_mainloop* m_pLoop = nullptr;
  pa_context* m_pContext = nullptr;
  pa_stream* m_pStream = nullptr;
  pa_time_event* m_pTimer = nullptr;  // the open timeout, then the retry timer
  bool m_bOpening = false;
  bool m_bTimedOut = false;
  bool m_bCorked = true;
  Link m_link = Link::kConnecting;
  // While the server is gone: when it went, and the next wait.
  bool m_bLost = false;
  std::uint64_t m_lostAtUs = 0;
  std::uint32_t m_retryDelayMs = 0;
  std::atomic<std::uint32_t> m_nReconnects{0};
};
