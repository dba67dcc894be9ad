// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The WAV writer: uncompressed PCM in one of sixteen formats, converted on the
// fly from capture sound. Open writes the header with both sizes 0; Close
// writes the sizes (and the pad byte an odd data length needs). In between,
// every update interval, the sizes are brought up to the sound written so far
// and the file is synced, so a file cut off at any moment plays up to its
// last update.
//
// The header holds a JUNK chunk (which every reader skips) the size of an
// RF64 ds64 chunk: a take that grows past what 32-bit sizes can state
// becomes RF64, "RF64" in place of "RIFF" and the JUNK chunk a ds64 chunk
// with the 64-bit sizes. A take under 4 GiB stays a plain WAV file.
//
// Before the sound lies a second JUNK chunk the size of a "bext" chunk, which
// becomes one as soon as the writer knows when the first sample was heard
// (SetStartTime), so a file cut off keeps it. The marks follow the sound at
// Close: a "cue " chunk and a LIST "adtl" chunk with their labels.

#include "format/CaptureFormat.h"
#include "writers/CSoundFile.h"
#include "writers/FileTags.h"
#include "writers/RiffWriter.h"

#include <array>
#include <cstdint>
#include <memory>

class CWavFile : public CSoundFile {
 public:
  // file: where the bytes go (a real file unless a test hands in another).
  // The header: RIFF, JUNK (28 bytes reserved for ds64), fmt, bext (or JUNK
  // of its size), data.
  static constexpr std::uint32_t kDs64Bytes = 28;
  static constexpr std::uint64_t kBextAt = 72;
  static constexpr std::uint64_t kHeaderBytes = kBextAt + 8 + kBextBytes + 8;
  // Far beyond any take: RF64 sizes are 64-bit.
  static constexpr std::uint64_t kMaxRf64Size = std::uint64_t{1} << 60;

  // maxRiffSize: the largest RIFF size a recording may reach; a Write that
  // would pass it is refused, so a recording that long ends as a failed write
  // with everything before it in a valid file.
  explicit CWavFile(std::unique_ptr<IOutputFile> file = nullptr, std::uint64_t maxRiffSize = kMaxRf64Size);

  // The type's name in the Save As dialog, which shows it in the user's language.
  const char* GetDescription() const override;
  const char* GetFilterPattern() const override { return "*.wav"; }
  const char* GetExtension() const override { return "wav"; }
  std::uint64_t EmptyFileBytes() const override { return kHeaderBytes; }

  // Channels 2/1, bits 16/8, rate 44100/22050/11025/48000, as the mapping functions
  // give them. Before Open; Open refuses any other combination.
  void SetFormat(int channels, int bits, int rate);

  int Open(const std::string& directory) override;
  int Write(const void* data, std::uint32_t byteCount) override;
  // In the capture format, one write for all the blocks.
  int WriteBlocks(const void* blocks, std::uint32_t count, std::uint32_t* written) override;
  int Close() override;
  std::uint32_t CaptureBlockBytes() const override;
  // While the file is open, its bext chunk goes into the header at once.
  void SetStartTime(std::int64_t unixMicroseconds) override;

 private:
  // The bext chunk (header included) for the start time; a JUNK chunk of
  // its size without one.
  void BuildTimeChunk(std::uint8_t out[8 + kBextBytes]) const;
  // After the sound: the cue points and their labels. 1 when there were none
  // or they were written.
  [[nodiscard]] int WriteMarks(std::uint64_t dataBytes);
  int WriteConverted(const void* data, std::uint32_t byteCount);
  int Written(int ok);
  // Past 32-bit sizes: writes the ds64 chunk over the JUNK chunk, then
  // "RF64" over "RIFF", for riffSize and dataBytes as they stand. 1 when
  // there was nothing to do or it was done.
  [[nodiscard]] int StateLongSizes(std::uint64_t riffSize, std::uint64_t dataBytes);

  CRiffWriter m_riff;
  CRiffChunk m_ckRiff;
  CRiffChunk m_ckData;
  int m_nChannels = 2;
  int m_nBits = 16;
  int m_nRate = 44100;
  // Converted sound of one capture block; kept here so no block allocates.
  std::array<std::uint8_t, kMaxCaptureBlockBytes> m_scratch{};
};
