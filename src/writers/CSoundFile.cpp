// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/CSoundFile.h"

#include "format/CaptureFormat.h"
#include "platform/system/FileOps.h"

#include <chrono>

namespace {

// Holds what recording writers share: making the temporary file, tracking its name and open flag,
// pacing disk updates, and keeping the start time and marks for derived writers to store. Open
// must succeed before Write reports 1. Close only clears the flag, so the name and descriptor stay
// usable for FileBytes and FindFile.
std::uint64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// m_file is never null after construction, so the methods use it unchecked.
CSoundFile::CSoundFile(std::unique_ptr<IOutputFile> file)
    : m_file(file ? std::move(file) : std::make_unique<CPosixFile>()), m_clock(SteadyMilliseconds) {}

// Call before Open: m_lastUpdateMs is not reset here, and UpdateDue would compare readings of two
// clocks.
void CSoundFile::SetMonotonicClock(MonotonicClock clock) { m_clock = clock ? std::move(clock) : SteadyMilliseconds; }

int CSoundFile::Open(const std::string& directory) {
  std::string path;
  if (!m_file->CreateUnique(directory, "psu", &path) || path.empty()) return 0;
  m_strFileName = path;
  m_bOpen = 1;
  m_lastUpdateMs = m_clock();
  return 1;
}

int CSoundFile::Write(const void*, std::uint32_t) { return m_bOpen; }

void CSoundFile::RemoveFailedFile() {
  m_bOpen = 0;
  // An empty name means Open created nothing, or this cleanup has already run.
  if (m_strFileName.empty()) return;
  (void)m_file->Close();
  m_file->Release();
  (void)DeleteFile(m_strFileName);
  m_strFileName.clear();
}

int CSoundFile::WriteBlocks(const void* blocks, std::uint32_t count, std::uint32_t* written) {
  const auto* p = static_cast<const std::uint8_t*>(blocks);
  std::uint32_t done = 0;
  // Virtual, so the stride follows the derived writer's block size.
  const std::uint32_t block = CaptureBlockBytes();
  while (done < count && Write(p + std::size_t{done} * block, block)) ++done;
  if (written != nullptr) *written = done;
  return done == count ? 1 : 0;
}

std::uint32_t CSoundFile::CaptureBlockBytes() const { return kCaptureBlockBytes; }

int CSoundFile::Close() {
  m_bOpen = 0;
  return 1;
}

long long CSoundFile::FileBytes() const {
  const long long held = m_file->HeldLength();
  // A negative held length means the descriptor cannot tell, so the name is tried.
  if (held >= 0 || m_strFileName.empty()) return held;
  return FileLength(m_strFileName);
}

int CSoundFile::FindFile(const std::string& rescueFolder) {
  if (m_strFileName.empty()) return kNowhere;
  const std::string now = m_file->HeldPath();
  if (now == m_strFileName) return kInPlace;
  if (!now.empty()) {
    m_strFileName = now;
    return kMoved;
  }
  // No descriptor at all: the name is all there is.
  if (m_file->HeldLength() < 0) return FileLength(m_strFileName) >= 0 ? kInPlace : kNowhere;
  // The descriptor is open but has no path, so only a copy can give the sound a name again.
  std::string copy;
  if (rescueFolder.empty() || !m_file->CopyHeldInto(rescueFolder, "psu", &copy)) return kNowhere;
  m_strFileName = copy;
  return kRescued;
}

void CSoundFile::SetStartTime(std::int64_t unixMicroseconds) {
  m_startTime = unixMicroseconds;
  m_bHasStartTime = 1;
}

void CSoundFile::AddMark(std::uint64_t sampleFrame, const std::string& label) {
  m_marks.push_back(Mark{sampleFrame, label});
}

int CSoundFile::UpdateDue() {
  const std::uint64_t now = m_clock();
  if (now - m_lastUpdateMs < kUpdateIntervalMs) return 0;
  // Counts from now, not from the missed due time: after an update at 10000, a call at 17000 is
  // due and the next is due from 22000.
  m_lastUpdateMs = now;
  return 1;
}
