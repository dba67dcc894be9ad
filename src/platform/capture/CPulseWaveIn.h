// SPDX-License-Identifier: GPL-3.0-or-later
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
// - ListSources and SetSource run on the user-interface thread WITHOUT the
//   loop's lock and take it themselves; ListSources waits on the loop for the
//   server's answer.
//
// Open fails with WAVERR_NOSERVER when no server answers within the connect
// timeout (none runs yet, or it never replies), and with MMSYSERR_NODRIVER
// when one answers but refuses the stream.
//
// Losing the server while open: the stream is rebuilt on a fresh connection,
// with waits growing from 100 ms to 3 s between tries; queued buffers wait,
// and the time without sound, from the loss until the new stream is ready, is
// reported as it passes (WM_CAPTURE_GAP) and counted with the dropped bytes.
//
// Delivery: while the blocks are wanted at once the stream asks the server
// for the sound every capture block; otherwise every two seconds, which lets
// the source (and the server behind it) wake that much less. PostBehindHeard
// asks the server how far the source has heard, has it hand that sound on
// and posts the message once it has been read (at most 0.6 s later, whatever
// the server answers); stopping the stream or losing it posts it at once.
//
// The chosen source: the stream records from it while it exists. When it goes
// away the stream goes to the server's default source (the window is told with
// WM_CAPTURE_SOURCE), and when a source of that name appears again the stream
// is moved back to it.

#include "platform/capture/CQueuedWaveIn.h"
#include "platform/capture/CaptureSources.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_source_info;
struct pa_mainloop_api;
struct timeval;

class CPulseWaveIn : public CQueuedWaveIn, public ICaptureSources {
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

  // The sources of the server, when it answers.
  std::vector<CaptureSource> ListSources() override;
  // Records from the source from now on; before Open, the source Open takes.
  int SetSource(const std::string& name) override;

  void SetPromptDelivery(int prompt) override;
  [[nodiscard]] int PostBehindHeard(std::uint32_t message, std::uintptr_t wParam) override;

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
  static void OnLossTick(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);
  static void OnMoved(pa_stream* stream, void* self);
  static void OnSubscription(pa_context* context, int type, std::uint32_t index, void* self);
  static void OnSourceAppeared(pa_context* context, const pa_source_info* info, int eol, void* self);
  static void OnTimingUpdate(pa_stream* stream, int success, void* self);
  static void OnBehindTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);

  bool ConnectLocked();
  bool CreateStreamLocked();
  void DropStreamLocked();
  void DropConnectionLocked();
  void LostLocked();
  void BeginLossLocked();
  void EndLossLocked();
  void CheckDeviceLocked();
  void FallBackLocked();
  void ScheduleRetryLocked();
  void CorkLocked(bool cork);
  // The fragment the stream asks for, as delivery is prompt or not.
  std::uint32_t FragmentBytesLocked() const;
  void ApplyFragmentLocked();
  // Posts the messages whose sound has been read (all: every one that waits).
  void PostBehindLocked(bool all);
  void SetRunning(bool running) final;
  void TearDown() final;

  Options m_options;
  std::uint32_t m_nRate = kCaptureFormat.nSamplesPerSec;  // the rate Open was given
  pa_threaded_mainloop* m_pLoop = nullptr;
  pa_context* m_pContext = nullptr;
  pa_stream* m_pStream = nullptr;
  pa_time_event* m_pTimer = nullptr;      // the open timeout, then the retry timer
  pa_time_event* m_pLossTimer = nullptr;  // reports the time without sound as it passes
  bool m_bOpening = false;
  bool m_bTimedOut = false;
  bool m_bAnswered = false;  // the connection Open made reached the server
  bool m_bCorked = true;
  Link m_link = Link::kConnecting;
  // While the server is gone, and the next wait.
  bool m_bLost = false;
  std::uint32_t m_retryDelayMs = 0;
  std::atomic<std::uint32_t> m_nReconnects{0};
  // The chosen source is gone and the stream records from the default.
  bool m_bFallback = false;
  bool m_bPrompt = true;
  bool m_bStreamPrompt = true;  // what the stream was made with or last told
  // Bytes read from the stream since it was made (holes included): the
  // stream's own read index.
  std::int64_t m_nReadBytes = 0;
  // Messages to post behind the sound heard when they were asked for: until
  // the server's answer comes, `until` is -1; then the read index they wait for.
  struct BehindHeard {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::int64_t until;
    std::uint64_t askedUs;
  };
  std::vector<BehindHeard> m_behind;
  pa_time_event* m_pBehindTimer = nullptr;  // posts them all should the sound not come
};
