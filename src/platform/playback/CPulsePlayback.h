// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playing a sound through a PulseAudio server (or PipeWire's pulse server):
// one playback stream at a time on the client library's threaded main loop,
// on a connection made at the first Play and kept for the next ones.
//
// Threads and the loop's lock:
// - Play, Stop and the destructor run on one thread (the window's), never on
//   the loop's thread, and are called WITHOUT the loop's lock; they take it
//   for their library calls. Play waits on the loop for the connection and
//   the stream, at most the connect timeout in all.
// - Playing and PlayedFrames may be called from any thread; they take only
//   the play head's mutex, never the loop's lock, so a busy or vanished
//   server never holds up whoever asks.
// - Every function named On... is a library callback: it runs on the loop's
//   thread WITH the loop's lock held. Those with the Locked suffix are called
//   with the lock held, from either thread.
// - The play head's mutex is always taken after the loop's lock, never before.
//
// The play head comes from the server's timing reports (what was heard, not
// what was written), carried forward between reports by PlaybackTiming.
// Playing ends when the server says the stream is drained, at Stop, or when
// the server or the stream goes away; the next Play connects again.

#include "platform/playback/Playback.h"
#include "platform/playback/PlaybackTiming.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

class CPulsePlayback : public IPlayback {
 public:
  struct Options {
    std::string server;  // empty: the library's choice (PULSE_SERVER, the user's runtime folder)
    std::string sink;    // empty: the server's default sink
    int connectTimeoutMs = 1000;
  };
  CPulsePlayback();
  explicit CPulsePlayback(Options options);
  ~CPulsePlayback() override;
  CPulsePlayback(const CPulsePlayback&) = delete;
  CPulsePlayback& operator=(const CPulsePlayback&) = delete;

  [[nodiscard]] int Play(std::vector<std::int16_t> samples, std::uint32_t rate) override;
  void Stop() override;
  bool Playing() const override;
  std::uint64_t PlayedFrames() const override;

 private:
  enum class Link { kNone, kConnecting, kReady, kFailed };
  enum class Flow { kNone, kOpening, kPlaying, kEnded };

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void OnLatency(pa_stream* stream, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);
  static void OnTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);

  bool StartLoop();
  bool ConnectedLocked();
  bool OpenStreamLocked();
  void WriteLocked(std::size_t bytes);
  void EndLocked(const char* how, bool heardAll = false);
  void DropStreamLocked();
  void DropConnectionLocked();
  // The play head: set for a new sound, held where it is when playing ends.
  void ResetHead(std::uint64_t totalFrames, std::uint32_t rate);
  void HoldHead(bool atEnd);

  Options m_options;
  pa_threaded_mainloop* m_pLoop = nullptr;
  pa_context* m_pContext = nullptr;
  pa_stream* m_pStream = nullptr;
  pa_operation* m_pDrain = nullptr;
  pa_time_event* m_pTimer = nullptr;  // Play's connect timeout
  bool m_bTimedOut = false;
  Link m_link = Link::kNone;
  Flow m_flow = Flow::kNone;  // of the latest sound; kNone before the first
  bool m_bHeardAll = false;   // it ended because the server played its last frame
  // The sound being played, and how much of it went to the server.
  std::vector<std::int16_t> m_samples;
  std::uint32_t m_nRate = 0;
  std::size_t m_writtenBytes = 0;
  std::atomic<bool> m_bPlaying{false};

  mutable std::mutex m_headMutex;
  PlaybackReport m_report;  // the latest timing report, with the frames written since
  bool m_bReported = false;
  bool m_bHeadMoving = false;
  std::uint64_t m_totalFrames = 0;
  std::uint32_t m_headRate = 0;
  mutable std::uint64_t m_heardFrames = 0;  // never goes back while one sound plays
};
