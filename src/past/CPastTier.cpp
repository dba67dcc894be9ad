// SPDX-License-Identifier: GPL-3.0-or-later
#include "past/CPastTier.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/PastFolder.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>

namespace {

// A segment is read whole for a save; no segment of a minute comes near this.
constexpr std::size_t kMaxSegmentBytes = std::size_t{1} << 30;
// A block whose time lies this far beyond where the last one ended begins a
// new segment even without a break: the wall clock jumped, or capture paused.
constexpr std::int64_t kClockJumpMs = 3000;

}  // namespace

struct CPastTier::CEncoder {
  FLAC__StreamEncoder* flac = nullptr;
  std::unique_ptr<IPastSegmentFile> file;
  std::uint64_t position = 0;
  std::uint64_t length = 0;  // the file's: the stream information is written again over its start
  std::uint64_t frames = 0;  // sample frames of the frames the file took
  bool failed = false;
  std::vector<FLAC__int32> wide;

  ~CEncoder() {
    if (flac != nullptr) FLAC__stream_encoder_delete(flac);
  }

  static FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t samples, uint32_t, void* client) {
    auto* self = static_cast<CEncoder*>(client);
    if (self->failed) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    if (self->file->Write(buffer, bytes) != bytes) {
      // The segment ends on its last whole frame.
      self->failed = true;
      (void)self->file->Truncate(self->position);
      self->length = self->position;
      (void)self->file->Seek(self->position);
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    self->position += bytes;
    self->length = std::max(self->length, self->position);
    self->frames += samples;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* self = static_cast<CEncoder*>(client);
    if (self->failed || !self->file->Seek(offset)) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    self->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<CEncoder*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

CPastTier::CPastTier(IPastFolder* folder, CPastTierOptions options)
    : m_folder(folder), m_options(std::move(options)), m_capBytes(m_options.maxBytes) {}

CPastTier::~CPastTier() {
  if (!m_worker.joinable()) return;
  CJob stop;
  stop.kind = JobKind::kStop;
  WaitFor(Post(std::move(stop)));
  m_worker.join();
}

int CPastTier::Start() {
  if (m_folder == nullptr || !m_folder->Make(m_options.folder)) return 0;
  LoadEarlierRuns();
  if (!m_worker.joinable()) m_worker = std::thread([this] { Run(); });
  return 1;
}

void CPastTier::LoadEarlierRuns() {
  for (const std::string& name : m_folder->List(m_options.folder, ".open")) RecoverCut(name);
  std::vector<CPastSegment> found;
  std::uint64_t bytes = 0;
  for (const std::string& name : m_folder->List(m_options.folder, ".flac")) {
    CPastSegment s;
    if (!ParseFinishedSegmentName(name, &s)) continue;
    s.path = m_options.folder + "/" + name;
    const long long length = m_folder->Length(s.path);
    s.bytes = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    bytes += s.bytes;
    found.push_back(s);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
  std::lock_guard<std::mutex> lock(m_mutex);
  m_segments = std::move(found);
  m_segmentBytes = bytes;
}

void CPastTier::RecoverCut(const std::string& name) {
  CPastSegment s;
  const std::string path = m_options.folder + "/" + name;
  std::vector<unsigned char> bytes;
  CSegmentDecode found;
  // Sound that reached the disk is never removed on a guess: a segment that
  // cannot be read or named now stays as it is for the next start.
  if (!ParseOpenSegmentName(name, &s) || !m_folder->Read(path, kMaxSegmentBytes, &bytes)) {
    Diagnostic(("past: left a segment cut off as it is: " + name).c_str());
    return;
  }
  if (!DecodeSegment(bytes.data(), bytes.size(), 0, UINT64_MAX, nullptr, &found) || found.frames == 0) {
    (void)m_folder->Remove(path);  // not one whole frame of sound in it
    return;
  }
  // Cut after its last whole frame, as any FLAC file cut off by a crash is.
  s.frames = found.frames;
  if ((found.wholeBytes < bytes.size() && !m_folder->Cut(path, found.wholeBytes)) ||
      !m_folder->Rename(path, m_options.folder + "/" + FinishedSegmentName(s))) {
    Diagnostic(("past: left a segment cut off as it is: " + name).c_str());
    return;
  }
  Diagnostic(("past: kept a segment cut off, " + std::to_string(found.frames) + " frames").c_str());
}

std::uint64_t CPastTier::Post(CJob job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  job.sequence = ++m_posted;
  const std::uint64_t sequence = job.sequence;
  m_jobs.push_back(std::move(job));
  m_wake.notify_one();
  return sequence;
}

void CPastTier::WaitFor(std::uint64_t sequence) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_finished >= sequence; });
}

void CPastTier::Push(const void* data, std::uint32_t bytes, std::uint32_t rate, std::int64_t startMs, bool broken) {
  if (!m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_jobs.size() >= m_options.maxQueuedBlocks) {
      m_bDropped = true;
      return;
    }
  }
  // What follows a dropped block does not go on from the block before it.
  broken = broken || m_bDropped;
  if (m_bDropped) Diagnostic("past: the disk fell behind; blocks were not kept");
  m_bDropped = false;
  CJob job;
  job.samples.resize(bytes / 2);
  std::memcpy(job.samples.data(), data, job.samples.size() * 2);
  job.rate = rate;
  job.startMs = startMs;
  job.broken = broken;
  (void)Post(std::move(job));
}

void CPastTier::Flush() {
  if (!m_worker.joinable()) return;
  CJob cut;
  cut.kind = JobKind::kCut;
  WaitFor(Post(std::move(cut)));
}

void CPastTier::Clear() {
  if (!m_worker.joinable()) {
    for (const CPastSegment& s : Segments()) (void)m_folder->Remove(s.path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_segments.clear();
    m_segmentBytes = 0;
    return;
  }
  CJob clear;
  clear.kind = JobKind::kClear;
  WaitFor(Post(std::move(clear)));
}

std::vector<CPastSegment> CPastTier::Segments() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_segments;
}

std::uint64_t CPastTier::HeldBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_segmentBytes + m_openBytesShared.load();
}

void CPastTier::SetFullListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onFull = std::move(listener);
}

bool CPastTier::TakeFullNotice() {
  int refused = 1;
  return m_fullNotice.compare_exchange_strong(refused, 2);
}

int CPastTier::ReadFrames(const CPastSegment& segment, std::uint64_t from, std::uint64_t count,
                          std::vector<std::int16_t>* out) const {
  std::vector<unsigned char> bytes;
  if (count == 0) return 1;
  if (!m_folder->Read(segment.path, kMaxSegmentBytes, &bytes)) return 0;
  const std::size_t before = out->size();
  if (!DecodeSegment(bytes.data(), bytes.size(), from, count, out, nullptr)) return 0;
  return out->size() - before == count * 2 ? 1 : 0;
}

// ---- the worker ----

void CPastTier::Run() {
  for (;;) {
    CJob job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return !m_jobs.empty(); });
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    switch (job.kind) {
      case JobKind::kBlock: WriteBlock(job); break;
      case JobKind::kCut:
      case JobKind::kStop: FinishSegment(); break;
      case JobKind::kClear: {
        FinishSegment();
        std::vector<CPastSegment> all;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          all.swap(m_segments);
          m_segmentBytes = 0;
        }
        for (const CPastSegment& s : all) (void)m_folder->Remove(s.path);
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = job.sequence;
    }
    m_done.notify_all();
    if (job.kind == JobKind::kStop) return;
  }
}

void CPastTier::WriteBlock(const CJob& job) {
  const std::uint64_t frames = job.samples.size() / 2;
  if (frames == 0 || job.rate == 0) return;
  // The pushed times are the ring's, which reckons blocks handed over together
  // in place; one far later than where the last ended follows time with no sound.
  const bool jumped = m_nextMs != 0 && job.startMs - m_nextMs > kClockJumpMs;
  const bool broken = job.broken || job.rate != m_lastRate || jumped;
  m_lastRate = job.rate;
  m_nextMs = job.startMs + static_cast<std::int64_t>(frames * 1000 / job.rate);
  Rotate();
  if (m_backoffFrames > 0) {
    // The disk refused and there was nothing to give up: try again a while later.
    m_backoffFrames = m_backoffFrames > frames ? m_backoffFrames - frames : 0;
    return;
  }
  const bool full = m_encoder && m_pushedFrames + frames > std::uint64_t{m_options.segmentSeconds} * job.rate;
  // A segment cut for its length goes on from the one before it; the first
  // segment after a break, or after a refusal, does not.
  const bool follows = m_encoder != nullptr && !broken;
  if (m_encoder && (broken || full)) FinishSegment();
  if (!m_encoder) {
    if (!OpenSegment(job, follows)) {
      DiskRefused();
      return;
    }
  }
  m_pushedFrames += frames;
  CEncoder& e = *m_encoder;
  e.wide.assign(job.samples.begin(), job.samples.end());
  if (!FLAC__stream_encoder_process_interleaved(e.flac, e.wide.data(), static_cast<uint32_t>(frames)) || e.failed) {
    FinishSegment();
    DiskRefused();
    return;
  }
  m_openBytes = e.length;
  m_openBytesShared = e.length;
  Rotate();
}

int CPastTier::OpenSegment(const CJob& job, bool follows) {
  // A folder removed while the program runs is made again.
  if (!m_folder->Make(m_options.folder)) return 0;
  m_open = CPastSegment{};
  m_open.startMs = job.startMs;
  m_open.rate = job.rate;
  m_open.follows = follows;
  m_pushedFrames = 0;
  m_open.path = m_options.folder + "/" + OpenSegmentName(m_open);
  auto e = std::make_unique<CEncoder>();
  e->file = m_folder->Create(m_open.path);
  e->flac = FLAC__stream_encoder_new();
  if (!e->file || e->flac == nullptr) {
    if (e->file) (void)m_folder->Remove(m_open.path);
    return 0;
  }
  FLAC__StreamEncoder* f = e->flac;
  const bool set = FLAC__stream_encoder_set_channels(f, 2) && FLAC__stream_encoder_set_bits_per_sample(f, 16) &&
                   FLAC__stream_encoder_set_sample_rate(f, job.rate) &&
                   FLAC__stream_encoder_set_compression_level(f, m_options.flacLevel) &&
                   FLAC__stream_encoder_set_verify(f, false);
  if (!set || FLAC__stream_encoder_init_stream(f, CEncoder::OnWrite, CEncoder::OnSeek, CEncoder::OnTell, nullptr,
                                               e.get()) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    e.reset();
    (void)m_folder->Remove(m_open.path);
    return 0;
  }
  m_encoder = std::move(e);
  return 1;
}

void CPastTier::FinishSegment() {
  if (!m_encoder) return;
  std::unique_ptr<CEncoder> e = std::move(m_encoder);
  // The rest of the sound, and the stream information with its length.
  if (!e->failed) (void)FLAC__stream_encoder_finish(e->flac);
  const int synced = e->file->SyncAndClose();
  m_open.frames = e->frames;
  m_open.bytes = e->length;
  m_openBytes = 0;
  m_openBytesShared = 0;
  const std::string open = m_open.path;
  if (e->frames == 0) {
    (void)m_folder->Remove(open);
    return;
  }
  m_open.path = m_options.folder + "/" + FinishedSegmentName(m_open);
  if (!m_folder->Rename(open, m_open.path)) {
    // Left as it is, the next start keeps it as one cut off.
    Diagnostic("past: a segment could not be named");
    return;
  }
  (void)synced;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_segments.push_back(m_open);
  m_segmentBytes += m_open.bytes;
}

void CPastTier::DiskRefused() {
  int none = 0;
  if (m_fullNotice.compare_exchange_strong(none, 1)) {
    std::function<void()> listener;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      listener = m_onFull;
    }
    if (listener) listener();
  }
  std::uint64_t held = 0;
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    held = m_segmentBytes;
    any = !m_segments.empty();
  }
  Diagnostic("past: the disk refused a segment");
  if (!any) {
    // Nothing to give up: the sound of the next minute is not kept.
    m_backoffFrames = std::uint64_t{m_options.segmentSeconds} * (m_lastRate != 0 ? m_lastRate : 44100);
    return;
  }
  // The tier grows no more: somewhat less than what the disk took is its
  // size from now on, so the oldest segments make room before the disk is
  // met again.
  const std::uint64_t fits = held - held / 8;
  m_capBytes = m_capBytes == 0 ? fits : std::min(m_capBytes, fits);
  Rotate();
}

void CPastTier::RemoveOldest() {
  CPastSegment oldest;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty()) return;
    oldest = m_segments.front();
    m_segments.erase(m_segments.begin());
    m_segmentBytes -= std::min(m_segmentBytes, oldest.bytes);
  }
  (void)m_folder->Remove(oldest.path);
}

void CPastTier::Rotate() {
  const std::int64_t nowMs = m_nextMs;
  const std::int64_t keepMs = static_cast<std::int64_t>(m_options.hours) * 3600 * 1000;
  for (;;) {
    bool old = false, over = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_segments.empty()) return;
      old = m_segments.front().EndMs() <= nowMs - keepMs;
      over = m_capBytes > 0 && m_segmentBytes + m_openBytes > m_capBytes;
    }
    if (!old && !over) return;
    RemoveOldest();
  }
}
