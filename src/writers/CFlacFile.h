// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FLAC writer: lossless, in any of the WAV formats, encoded as the blocks
// come in. Open writes the stream header with its length unknown, which every
// decoder accepts; the encoder hands over each frame as it completes, and each
// goes straight to the file, so a file cut off at any moment holds every frame
// finished before it. Every update interval the file is synced. Close writes
// the last frame and brings the stream information (length, checksum, frame
// sizes) up to date.
//
// The stream header ends with room for the file's tags: Vorbis comments for
// when the first sample was heard (DATE), what made the file (ENCODER) and
// the marks (CHAPTERnnn and CHAPTERnnnNAME), and the padding that is left.
// They are stated as soon as the writer knows them, and again at an update
// after new marks and at Close, in place, so a file cut off keeps them.
//
// A write the file refuses is cut back to the end of the last whole frame, and
// the recording ends there: the encoder cannot go on after a lost frame. Close
// then states the length of the frames kept.

#include "format/CaptureFormat.h"
#include "writers/CSoundFile.h"

#include <array>
#include <cstdint>
#include <memory>

class CFlacFile : public CSoundFile {
 public:
  static constexpr int kDefaultLevel = 5;
  static constexpr int kMaxLevel = 8;

  explicit CFlacFile(std::unique_ptr<IOutputFile> file = nullptr);
  ~CFlacFile() override;

  // The type's name in the Save As dialog, which shows it in the user's language.
  const char* GetDescription() const override;
  const char* GetFilterPattern() const override { return "*.flac"; }
  const char* GetExtension() const override { return "flac"; }
  // The stream header Open writes: a file no longer holds no frame.
  std::uint64_t EmptyFileBytes() const override { return m_headerBytes; }

  // As for the WAV writer. Before Open; Open refuses a format the WAV writer
  // would refuse.
  void SetFormat(int channels, int bits, int rate);
  // 0 (fastest) to 8 (smallest); outside that, the default.
  void SetCompressionLevel(int level);

  int Open(const std::string& directory) override;
  int Write(const void* data, std::uint32_t byteCount) override;
  int Close() override;
  std::uint32_t CaptureBlockBytes() const override;
  void SetStartTime(std::int64_t unixMicroseconds) override;

  // Where the tags lie: from the end of the stream information to the first
  // frame, this many bytes (the marks that do not fit are left out).
  static constexpr std::uint64_t kTagsAt = 42;
  static constexpr std::size_t kTagRoomBytes = 16384;

  // For the encoder's callbacks only.
  struct Encoder;

 private:
  int Encode(const std::uint8_t* pcm, std::size_t bytes);
  [[nodiscard]] int StateFlacLength(std::uint64_t samples);
  // Writes the tags as they stand over the room Open left; 1 when done.
  int StateTags();

  std::unique_ptr<Encoder> m_encoder;
  int m_nChannels = 2;
  int m_nBits = 16;
  int m_nRate = 44100;
  int m_nLevel = kDefaultLevel;
  std::uint64_t m_headerBytes = 0;
  // The marks the file states so far.
  std::size_t m_nMarksStated = 0;
  // One capture block converted, then as the encoder's 32-bit samples; kept
  // here so no block allocates.
  std::array<std::uint8_t, kMaxCaptureBlockBytes> m_scratch{};
  std::array<std::int32_t, kMaxCaptureBlockBytes / 2> m_samples{};
};
