// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a RIFF file chunk by chunk: create a chunk, write into it, leave it
// (which patches its size and adds the pad byte an odd size needs), close.
// Small pieces (chunk headers, sizes) are gathered in a staging buffer and
// written together; larger pieces go to the file as they are, without a copy.
//
// A write that fails leaves the file as it was after the last Flush (or the
// last piece written straight through): the partial tail is cut off, so the
// file never holds half a piece. Callers that need every accepted piece on
// disk call Flush after it.

#include <array>
#include <cstddef>
#include <cstdint>

class IOutputFile;

// Kept by the caller between creating a chunk and leaving it.
struct CRiffChunk {
  char id[4] = {0, 0, 0, 0};
  std::uint32_t size = 0;           // the size written when the chunk was created
  char formType[4] = {0, 0, 0, 0};  // "RIFF" and "LIST" chunks only
  std::uint64_t dataOffset = 0;     // where its data (for "RIFF", its form type) starts; 0 until created
};

class CRiffWriter {
 public:
  // Chunk sizes are 32-bit: the outermost chunk of a plain RIFF file can
  // hold at most this much. A chunk that grows past it gets this value as
  // its size, and its true size must be told elsewhere (the ds64 chunk of an
  // RF64 file, which the caller writes).
  static constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFFFu;

  // The file stays the caller's. maxRiffSize is the largest RIFF size
  // allowed; above kMaxRiffSize only for a caller that states the true sizes
  // itself (tests use a small one).
  explicit CRiffWriter(IOutputFile& file, std::uint64_t maxRiffSize = kMaxRiffSize);
  CRiffWriter(const CRiffWriter&) = delete;
  CRiffWriter& operator=(const CRiffWriter&) = delete;

  // Starts a RIFF file in the file, which must be open and empty.
  [[nodiscard]] int Start();
  // Writes "RIFF", chunk->size and chunk->formType.
  [[nodiscard]] int CreateRiff(CRiffChunk* chunk);
  // Writes chunk->id and chunk->size inside the chunk created last.
  [[nodiscard]] int CreateChunk(CRiffChunk* chunk);
  // 1 when all n bytes were taken. Refuses, writing nothing, a piece that
  // would take the RIFF size (with the pad bytes still owed) past its limit.
  [[nodiscard]] int Write(const void* data, std::size_t n);
  // Leaves the innermost open chunk, which must be chunk: writes its true size
  // (or kMaxRiffSize for a larger one) when it differs from the one it was
  // created with, and a zero pad byte after an odd size.
  [[nodiscard]] int Ascend(CRiffChunk* chunk);
  [[nodiscard]] int Flush();
  // Writes into the file, in place, the sizes every open chunk would have if
  // it were left now (without the pad bytes still owed), so that the file as
  // it stands reads as complete. The position does not move; the chunks stay
  // open. Two small positioned writes for a WAV file.
  [[nodiscard]] int UpdateOpenSizes();
  // Writes what is staged and closes the file; 0 when anything failed.
  [[nodiscard]] int Close();

  int IsOpen() const;
  std::uint64_t Position() const { return m_committed + m_staged; }

 private:
  static constexpr std::size_t kStageBytes = 4096;
  static constexpr int kMaxDepth = 4;

  [[nodiscard]] int Begin(const char id[4], std::uint32_t size, const char* formType, CRiffChunk* chunk);
  int Fits(std::uint64_t extra) const;
  [[nodiscard]] int WriteThrough(const void* data, std::size_t n);
  [[nodiscard]] int PatchSize(std::uint64_t at, std::uint32_t size);
  void RollBack();

  IOutputFile& m_file;
  std::uint64_t m_maxRiffSize;
  std::uint64_t m_committed = 0;  // bytes known to be in the file
  std::size_t m_staged = 0;       // bytes waiting in m_stage, to follow them
  std::array<std::uint8_t, kStageBytes> m_stage{};
  std::uint64_t m_open[kMaxDepth] = {};  // data offsets of the open chunks, outermost first
  int m_depth = 0;
  int m_broken = 0;  // the file's position is no longer known: every step fails
};
