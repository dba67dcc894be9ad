// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/RiffWriter.h"

#include "platform/system/PosixFile.h"

#include <cstring>

namespace {

void PutSize(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// The 32-bit size field of a chunk of `length` bytes.
std::uint32_t SizeField(std::uint64_t length) {
  return length > CRiffWriter::kMaxRiffSize ? static_cast<std::uint32_t>(CRiffWriter::kMaxRiffSize)
                                            : static_cast<std::uint32_t>(length);
}

}  // namespace

CRiffWriter::CRiffWriter(IOutputFile& file, std::uint64_t maxRiffSize) : m_file(file), m_maxRiffSize(maxRiffSize) {}

int CRiffWriter::IsOpen() const { return m_file.IsOpen(); }

int CRiffWriter::Start() {
  if (!m_file.IsOpen()) return 0;
  m_committed = 0;
  m_staged = 0;
  m_depth = 0;
  m_broken = 0;
  return 1;
}

int CRiffWriter::CreateRiff(CRiffChunk* chunk) {
  if (m_depth != 0 || Position() != 0) return 0;
  static const char kRiff[4] = {'R', 'I', 'F', 'F'};
  return Begin(kRiff, chunk->size, chunk->formType, chunk);
}

int CRiffWriter::CreateChunk(CRiffChunk* chunk) {
  if (m_depth == 0) return 0;
  return Begin(chunk->id, chunk->size, nullptr, chunk);
}

int CRiffWriter::Begin(const char id[4], std::uint32_t size, const char* formType, CRiffChunk* chunk) {
  if (m_broken || !m_file.IsOpen() || m_depth == kMaxDepth) return 0;
  std::uint8_t header[8];
  std::memcpy(header, id, 4);
  PutSize(header + 4, size);
  if (!Write(header, sizeof header)) return 0;
  // As in every RIFF chunk, the data starts right after the size field; for
  // the outermost chunk the form type is the first four bytes of it.
  const std::uint64_t dataOffset = Position();
  m_open[m_depth++] = dataOffset;
  if (formType != nullptr && !Write(formType, 4)) {
    --m_depth;
    return 0;
  }
  std::memcpy(chunk->id, id, 4);
  chunk->dataOffset = dataOffset;
  return 1;
}

// Whether extra more bytes, and then leaving every open chunk with its pad
// byte, keep the outermost chunk's size within the limit.
int CRiffWriter::Fits(std::uint64_t extra) const {
  if (m_depth == 0) return 1;
  std::uint64_t end = Position() + extra;
  for (int i = m_depth - 1; i >= 0; --i) {
    if ((end - m_open[i]) % 2 != 0) ++end;
  }
  return end - m_open[0] <= m_maxRiffSize ? 1 : 0;
}

int CRiffWriter::Write(const void* data, std::size_t n) {
  if (m_broken || !m_file.IsOpen()) return 0;
  if (n == 0) return 1;
  if (!Fits(n)) return 0;
  if (n <= kStageBytes - m_staged) {
    std::memcpy(m_stage.data() + m_staged, data, n);
    m_staged += n;
    return 1;
  }
  if (!Flush()) return 0;
  if (n < kStageBytes) {
    std::memcpy(m_stage.data(), data, n);
    m_staged = n;
    return 1;
  }
  return WriteThrough(data, n);
}

int CRiffWriter::WriteThrough(const void* data, std::size_t n) {
  const std::size_t written = m_file.Write(data, n);
  if (written != n) {
    RollBack();
    return 0;
  }
  m_committed += n;
  return 1;
}

void CRiffWriter::RollBack() {
  // Cut off whatever part of the failed piece reached the file, and drop the
  // staged bytes that followed the last confirmed one.
  m_staged = 0;
  if (!m_file.Seek(m_committed) || !m_file.Truncate(m_committed)) m_broken = 1;
}

int CRiffWriter::Flush() {
  if (m_broken || !m_file.IsOpen()) return 0;
  if (m_staged == 0) return 1;
  const std::size_t n = m_staged;
  m_staged = 0;
  if (m_file.Write(m_stage.data(), n) != n) {
    RollBack();
    return 0;
  }
  m_committed += n;
  return 1;
}

int CRiffWriter::PatchSize(std::uint64_t at, std::uint32_t size) {
  std::uint8_t bytes[4];
  PutSize(bytes, size);
  if (!m_file.Seek(at)) {
    m_broken = 1;
    return 0;
  }
  const int ok = m_file.Write(bytes, 4) == 4 ? 1 : 0;
  if (!m_file.Seek(m_committed)) m_broken = 1;
  return ok && !m_broken ? 1 : 0;
}

int CRiffWriter::UpdateOpenSizes() {
  if (m_broken || !m_file.IsOpen()) return 0;
  if (!Flush()) return 0;
  for (int i = 0; i < m_depth; ++i) {
    std::uint8_t bytes[4];
    PutSize(bytes, SizeField(m_committed - m_open[i]));
    if (!m_file.WriteAt(m_open[i] - 4, bytes, sizeof bytes)) return 0;
  }
  return 1;
}

int CRiffWriter::Ascend(CRiffChunk* chunk) {
  if (m_broken || !m_file.IsOpen() || m_depth == 0) return 0;
  if (chunk->dataOffset == 0 || chunk->dataOffset != m_open[m_depth - 1]) return 0;
  if (!Flush()) return 0;
  const std::uint64_t length = m_committed - chunk->dataOffset;
  const std::uint32_t size = SizeField(length);
  if (size != chunk->size) {
    if (!PatchSize(chunk->dataOffset - 4, size)) return 0;
    chunk->size = size;
  }
  if (length % 2 != 0) {
    // The pad byte belongs to the parent; Fits kept room for it.
    static const std::uint8_t kPad = 0;
    if (!WriteThrough(&kPad, 1)) return 0;
  }
  --m_depth;
  return 1;
}

int CRiffWriter::Close() {
  if (!m_file.IsOpen()) return 0;
  const int flushed = Flush();
  const int closed = m_file.Close();
  m_depth = 0;
  return flushed && closed ? 1 : 0;
}
