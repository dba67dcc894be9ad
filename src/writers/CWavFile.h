#pragma once
// The WAV writer: uncompressed PCM in one of twelve formats, converted on the
// fly from capture sound. Open writes the header with both sizes 0; Close
// writes the sizes (and the pad byte an odd data length needs). In between,
// every update interval, the sizes are brought up to the sound written so far
// and the file is synced, so a file cut off at any moment plays up to its
// last update.

#include "format/CaptureFormat.h"
#include "writers/CSoundFile.h"
#include "writers/RiffWriter.h"

#include <array>
#include <cstdint>
#include <memory>

class CWavFile : public CSoundFile {
 public:
  // file: where the bytes go (a real file unless a test hands in another).
  // maxRiffSize: the largest RIFF size a recording may reach; a Write that
  // would pass it is refused, so a recording that long ends as a failed write
  // with everything before it in a valid file.
  explicit CWavFile(std::unique_ptr<IOutputFile> file = nullptr, std::uint64_t maxRiffSize = CRiffWriter::kMaxRiffSize);

  const char* GetDescription() const override { return "Wave Files"; }
  const char* GetFilterPattern() const override { return "*.wav"; }
  const char* GetExtension() const override { return "wav"; }
  std::uint64_t EmptyFileBytes() const override { return 44; }

  // Channels 2/1, bits 16/8, rate 44100/22050/11025/48000, as the mapping functions
  // give them. Before Open; Open refuses any other combination.
  void SetFormat(int channels, int bits, int rate);

  int Open(const std::string& directory) override;
  int Write(const void* data, std::uint32_t byteCount) override;
  // In the capture format, one write for all the blocks.
  int WriteBlocks(const void* blocks, std::uint32_t count, std::uint32_t* written) override;
  int Close() override;
  std::uint32_t CaptureBlockBytes() const override;

 private:
  int WriteConverted(const void* data, std::uint32_t byteCount);
  int Written(int ok);

  CRiffWriter m_riff;
  CRiffChunk m_ckRiff;
  CRiffChunk m_ckData;
  int m_nChannels = 2;
  int m_nBits = 16;
  int m_nRate = 44100;
  // Converted sound of one capture block; kept here so no block allocates.
  std::array<std::uint8_t, kMaxCaptureBlockBytes> m_scratch{};
};
