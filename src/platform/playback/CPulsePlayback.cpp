// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/playback/CPulsePlayback.h"

#include "res/ApplicationId.h"

#include <pulse/pulseaudio.h>
#include <pulse/timeval.h>

#include "platform/system/Diagnostics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr std::uint8_t kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);
// What the server keeps of the stream ahead of the listener: the tail a flush
// cannot take back from some sinks, and how late the play head can be. Short
// enough that Stop is at once to the ear; long enough not to run dry on a
// busy machine (at 100 ms a loaded two-core machine made a gap about one play
// in twenty; capture's own blocks are this long).
constexpr pa_usec_t kLatencyUs = 250 * PA_USEC_PER_MSEC;

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CPulsePlayback::CPulsePlayback() : CPulsePlayback(Options{}) {}

CPulsePlayback::CPulsePlayback(Options options) : m_options(std::move(options)) {}

CPulsePlayback::~CPulsePlayback() {
  if (m_pLoop == nullptr) return;
  pa_threaded_mainloop_lock(m_pLoop);
  DropStreamLocked();
  DropConnectionLocked();
  if (m_pTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pTimer);
    m_pTimer = nullptr;
  }
  pa_threaded_mainloop_unlock(m_pLoop);
  pa_threaded_mainloop_stop(m_pLoop);
  pa_threaded_mainloop_free(m_pLoop);
}

// ---- the caller's thread ----

int CPulsePlayback::Play(std::vector<std::int16_t> samples, std::uint32_t rate) {
  Stop();  // the new sound replaces the old at once
  if (rate == 0 || rate > PA_RATE_MAX) return 0;
  const std::uint64_t frames = samples.size() / kChannels;
  samples.resize(frames * kChannels);  // whole frames only
  ResetHead(frames, rate);
  if (frames == 0) return 1;  // nothing to hear: played, and over
  if (!StartLoop()) return 0;

  pa_threaded_mainloop_lock(m_pLoop);
  m_samples = std::move(samples);
  m_nRate = rate;
  m_writtenBytes = 0;
  m_bTimedOut = false;
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, pa_usec_t(std::max(m_options.connectTimeoutMs, 1)) * PA_USEC_PER_MSEC);
  m_pTimer = pa_threaded_mainloop_get_api(m_pLoop)->time_new(pa_threaded_mainloop_get_api(m_pLoop), &tv, OnTimeout,
                                                               this);
  const bool connected = ConnectedLocked();
  const bool opened = connected && OpenStreamLocked();
  if (m_pTimer != nullptr) {
    pa_threaded_mainloop_get_api(m_pLoop)->time_free(m_pTimer);
    m_pTimer = nullptr;
  }
  if (!opened) {
    m_flow = Flow::kEnded;
    m_bPlaying = false;
    HoldHead(false);
    DropStreamLocked();
    // A server that did not answer in time may be stuck: the next Play starts afresh.
    if (m_bTimedOut || m_link != Link::kReady) DropConnectionLocked();
    m_samples.clear();
    pa_threaded_mainloop_unlock(m_pLoop);
    Diagnostic(connected ? "playback: the sound server refused the stream"
                         : "playback: no sound server answered; nothing played");
    return 0;
  }
  if (DiagnosticsEnabled()) {
    const char* sink = m_pStream != nullptr ? pa_stream_get_device_name(m_pStream) : nullptr;
    char text[240];
    std::snprintf(text, sizeof text, "playback: playing %llu frames at %u Hz on %s",
                  static_cast<unsigned long long>(frames), rate, sink != nullptr ? sink : "the default sink");
    Diagnostic(text);
  }
  pa_threaded_mainloop_unlock(m_pLoop);
  return 1;
}

void CPulsePlayback::Stop() {
  if (m_pLoop == nullptr) return;
  pa_threaded_mainloop_lock(m_pLoop);
  if (m_pStream != nullptr && pa_stream_get_state(m_pStream) == PA_STREAM_READY) {
    // What the sink already holds goes too, not only what waits in the stream.
    if (pa_operation* op = pa_stream_flush(m_pStream, nullptr, nullptr)) pa_operation_unref(op);
  }
  EndLocked("stopped");
  DropStreamLocked();
  m_samples.clear();
  pa_threaded_mainloop_unlock(m_pLoop);
}

bool CPulsePlayback::Playing() const { return m_bPlaying.load(); }

std::uint64_t CPulsePlayback::PlayedFrames() const {
  const std::lock_guard<std::mutex> lock(m_headMutex);
  if (m_bHeadMoving && m_bReported)
    m_heardFrames = std::max(m_heardFrames, HeardFrames(m_report, NowUs(), m_headRate, m_totalFrames));
  return m_heardFrames;
}

bool CPulsePlayback::StartLoop() {
  if (m_pLoop != nullptr) return true;
  m_pLoop = pa_threaded_mainloop_new();
  if (m_pLoop == nullptr) return false;
  if (pa_threaded_mainloop_start(m_pLoop) < 0) {
    pa_threaded_mainloop_free(m_pLoop);
    m_pLoop = nullptr;
    return false;
  }
  return true;
}

void CPulsePlayback::ResetHead(std::uint64_t totalFrames, std::uint32_t rate) {
  const std::lock_guard<std::mutex> lock(m_headMutex);
  m_report = PlaybackReport{};
  m_bReported = false;
  m_bHeadMoving = totalFrames > 0;
  m_totalFrames = totalFrames;
  m_headRate = rate;
  m_heardFrames = 0;
}

void CPulsePlayback::HoldHead(bool atEnd) {
  const std::lock_guard<std::mutex> lock(m_headMutex);
  if (atEnd)
    m_heardFrames = m_totalFrames;
  else if (m_bHeadMoving && m_bReported)
    m_heardFrames = std::max(m_heardFrames, HeardFrames(m_report, NowUs(), m_headRate, m_totalFrames));
  m_bHeadMoving = false;
}

// ---- with the loop's lock held ----

// Connects when there is no connection, or only one the server dropped;
// waits until the server answers, refuses or the timeout passes.
bool CPulsePlayback::ConnectedLocked() {
  if (m_pContext != nullptr && m_link == Link::kReady) return true;
  DropConnectionLocked();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationDisplayName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  m_pContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_pLoop), kApplicationDisplayName, props);
  pa_proplist_free(props);
  if (m_pContext == nullptr) return false;
  m_link = Link::kConnecting;
  pa_context_set_state_callback(m_pContext, OnContextState, this);
  const char* server = m_options.server.empty() ? nullptr : m_options.server.c_str();
  if (pa_context_connect(m_pContext, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    m_link = Link::kFailed;
    return false;
  }
  while (m_link == Link::kConnecting && !m_bTimedOut) pa_threaded_mainloop_wait(m_pLoop);
  return m_link == Link::kReady;
}

// A new stream for m_samples; waits until it plays, ends or fails, or the
// timeout passes. A sound shorter than the server's first request may have
// been played to its end by then.
bool CPulsePlayback::OpenStreamLocked() {
  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, m_nRate, kChannels};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  m_pStream = pa_stream_new_with_proplist(m_pContext, "Playback", &sampleFormat, &map, props);
  pa_proplist_free(props);
  if (m_pStream == nullptr) return false;
  pa_stream_set_state_callback(m_pStream, OnStreamState, this);
  pa_stream_set_write_callback(m_pStream, OnWrite, this);
  pa_stream_set_latency_update_callback(m_pStream, OnLatency, this);
  // A gap the listener hears: said, so a test or a report can tell it.
  pa_stream_set_underflow_callback(
      m_pStream, [](pa_stream*, void*) { Diagnostic("playback: the stream ran dry"); }, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kLatencyUs, &sampleFormat));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  m_flow = Flow::kOpening;
  m_bHeardAll = false;
  m_bPlaying = true;
  const char* sink = m_options.sink.empty() ? nullptr : m_options.sink.c_str();
  if (pa_stream_connect_playback(m_pStream, sink, &attr, flags, nullptr, nullptr) < 0) {
    m_flow = Flow::kEnded;
    return false;
  }
  while (m_flow == Flow::kOpening && !m_bTimedOut) pa_threaded_mainloop_wait(m_pLoop);
  return m_flow == Flow::kPlaying || (m_flow == Flow::kEnded && m_bHeardAll);
}

void CPulsePlayback::WriteLocked(std::size_t bytes) {
  const std::size_t total = m_samples.size() * sizeof(std::int16_t);
  const auto* data = reinterpret_cast<const std::uint8_t*>(m_samples.data());
  while (bytes > 0 && m_writtenBytes < total) {
    const std::size_t n = std::min(bytes, total - m_writtenBytes);
    // The library copies what it is handed (no free callback).
    if (pa_stream_write(m_pStream, data + m_writtenBytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      EndLocked("the stream refused the sound");
      return;
    }
    m_writtenBytes += n;
    bytes -= n;
  }
  {
    const std::lock_guard<std::mutex> lock(m_headMutex);
    m_report.writtenFrames = m_writtenBytes / kFrameBytes;
  }
  // All handed over: the server plays the rest out, and says when it has.
  if (m_writtenBytes == total && m_pDrain == nullptr) {
    m_pDrain = pa_stream_drain(m_pStream, OnDrained, this);
    // Without the server's word at the end, playing would never end.
    if (m_pDrain == nullptr) EndLocked("the stream refused the end");
  }
}

// Playing is over: `how` says why, for the diagnostics; `heardAll` when the
// server played the last frame.
void CPulsePlayback::EndLocked(const char* how, bool heardAll) {
  if (m_flow == Flow::kEnded || m_flow == Flow::kNone) {
    m_bPlaying = false;
    return;
  }
  const bool began = m_flow == Flow::kPlaying;  // Play tells of a sound that never began
  m_flow = Flow::kEnded;
  m_bHeardAll = heardAll;
  HoldHead(heardAll);
  m_bPlaying = false;
  pa_threaded_mainloop_signal(m_pLoop, 0);
  if (began && DiagnosticsEnabled()) {
    char text[200];
    std::snprintf(text, sizeof text, "playback: %s after %llu of %llu frames", how,
                  static_cast<unsigned long long>(PlayedFrames()),
                  static_cast<unsigned long long>(m_samples.size() / kChannels));
    Diagnostic(text);
  }
}

void CPulsePlayback::DropStreamLocked() {
  if (m_pDrain != nullptr) {
    pa_operation_cancel(m_pDrain);
    pa_operation_unref(m_pDrain);
    m_pDrain = nullptr;
  }
  if (m_pStream == nullptr) return;
  pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
  pa_stream_set_write_callback(m_pStream, nullptr, nullptr);
  pa_stream_set_latency_update_callback(m_pStream, nullptr, nullptr);
  const pa_stream_state_t state = pa_stream_get_state(m_pStream);
  if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) pa_stream_disconnect(m_pStream);
  pa_stream_unref(m_pStream);
  m_pStream = nullptr;
}

void CPulsePlayback::DropConnectionLocked() {
  if (m_pContext != nullptr) {
    pa_context_set_state_callback(m_pContext, nullptr, nullptr);
    pa_context_disconnect(m_pContext);
    pa_context_unref(m_pContext);
    m_pContext = nullptr;
  }
  m_link = Link::kNone;
}

// ---- callbacks: the loop's thread, lock held ----

void CPulsePlayback::OnTimeout(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  api->time_free(event);
  me->m_pTimer = nullptr;
  me->m_bTimedOut = true;
  pa_threaded_mainloop_signal(me->m_pLoop, 0);
}

void CPulsePlayback::OnContextState(pa_context* context, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      me->m_link = Link::kReady;
      pa_threaded_mainloop_signal(me->m_pLoop, 0);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Dropped at the next Play, outside this callback.
      me->m_link = Link::kFailed;
      me->EndLocked("the sound server went away");
      pa_threaded_mainloop_signal(me->m_pLoop, 0);
      break;
    default: break;
  }
}

void CPulsePlayback::OnStreamState(pa_stream* stream, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  if (stream != me->m_pStream) return;
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      if (me->m_flow == Flow::kOpening) me->m_flow = Flow::kPlaying;
      pa_threaded_mainloop_signal(me->m_pLoop, 0);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      me->EndLocked(me->m_flow == Flow::kOpening ? "the stream did not open" : "the stream ended");
      break;
    default: break;
  }
}

void CPulsePlayback::OnWrite(pa_stream* stream, std::size_t bytes, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  if (stream == me->m_pStream) me->WriteLocked(bytes);
}

void CPulsePlayback::OnLatency(pa_stream* stream, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  if (stream != me->m_pStream) return;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  if (info == nullptr || info->read_index_corrupt != 0) return;
  const std::lock_guard<std::mutex> lock(me->m_headMutex);
  me->m_report.takenFrames = info->read_index > 0 ? static_cast<std::uint64_t>(info->read_index) / kFrameBytes : 0;
  me->m_report.sinkUs = static_cast<std::int64_t>(info->sink_usec);
  me->m_report.transportUs = static_cast<std::int64_t>(info->transport_usec);
  me->m_report.advancing = info->playing != 0;
  me->m_report.receivedUs = NowUs();
  me->m_bReported = true;
}

void CPulsePlayback::OnDrained(pa_stream* stream, int success, void* self) {
  auto* me = static_cast<CPulsePlayback*>(self);
  if (stream != me->m_pStream || me->m_pDrain == nullptr) return;
  pa_operation_unref(me->m_pDrain);
  me->m_pDrain = nullptr;
  if (success == 0) return;
  me->EndLocked("played to the end", true);
  // Its sound is over: the server need not keep the stream (and its sink
  // awake) until the next Play. The drain's operation still holds the stream
  // while this callback runs.
  me->DropStreamLocked();
  me->m_samples.clear();
}
