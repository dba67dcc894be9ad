// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/CFlacFile.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "writers/FileTags.h"
#include "writers/Recovery.h"
#include "writers/WavFormat.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <vector>

const char* CFlacFile::GetDescription() const { return QT_TRANSLATE_NOOP("Message", "FLAC Files"); }

struct CFlacFile::Encoder {
  FLAC__StreamEncoder* flac = nullptr;
  // The room for the tags, a padding block the encoder writes; it reads it
  // until it is finished.
  FLAC__StreamMetadata* room = nullptr;
  IOutputFile* file = nullptr;
  std::uint64_t position = 0;  // where the file's next byte goes
  std::uint64_t samples = 0;   // sample frames of the frames the file took
  int failed = 0;

  ~Encoder() {
    if (flac != nullptr) FLAC__stream_encoder_delete(flac);
    if (room != nullptr) FLAC__metadata_object_delete(room);
  }

  static FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t samples, uint32_t, void* client) {
    auto* self = static_cast<Encoder*>(client);
    if (self->failed) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    const std::size_t written = self->file->Write(buffer, bytes);
    if (written != bytes) {
      // No part of a frame stays behind: the file ends on a whole one.
      self->failed = 1;
      (void)self->file->Truncate(self->position);
      (void)self->file->Seek(self->position);
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    self->position += bytes;
    self->samples += samples;  // 0 for the stream header
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  static FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* self = static_cast<Encoder*>(client);
    if (self->failed || !self->file->Seek(offset)) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    self->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }

  // Answers from the running count, without asking the file.
  static FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Encoder*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

CFlacFile::CFlacFile(std::unique_ptr<IOutputFile> file) : CSoundFile(std::move(file)) {}

// Defined here because deleting m_encoder needs the complete Encoder. As a member of the derived
// class it is destroyed before the base's m_file, which its callbacks use.
CFlacFile::~CFlacFile() = default;

void CFlacFile::SetFormat(int channels, int bits, int rate) {
  m_nChannels = channels;
  m_nBits = bits;
  m_nRate = rate;
}

void CFlacFile::SetCompressionLevel(int level) { m_nLevel = level >= 0 && level <= kMaxLevel ? level : kDefaultLevel; }

int CFlacFile::Open(const std::string& directory) {
  if (!IsSupportedWavFormat(m_nChannels, m_nBits, m_nRate)) {
    m_bOpen = 0;
    return 0;
  }
  auto encoder = std::make_unique<Encoder>();
  encoder->flac = FLAC__stream_encoder_new();
  encoder->room = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
  if (encoder->flac == nullptr || encoder->room == nullptr) return 0;
  if (!CSoundFile::Open(directory)) return 0;
  encoder->file = m_file.get();
  FLAC__StreamEncoder* f = encoder->flac;
  const bool set = FLAC__stream_encoder_set_channels(f, static_cast<uint32_t>(m_nChannels)) &&
                   FLAC__stream_encoder_set_bits_per_sample(f, static_cast<uint32_t>(m_nBits)) &&
                   FLAC__stream_encoder_set_sample_rate(f, static_cast<uint32_t>(m_nRate)) &&
                   FLAC__stream_encoder_set_compression_level(f, static_cast<uint32_t>(m_nLevel)) &&
                   FLAC__stream_encoder_set_verify(f, false);
  // The encoder puts its own (empty) comments before this padding; the tags
  // later take the place of both.
  FLAC__StreamMetadata* blocks[1] = {encoder->room};
  encoder->room->length = static_cast<uint32_t>(kTagRoomBytes);
  const bool roomSet = set && FLAC__stream_encoder_set_metadata(f, blocks, 1);
  // The stream header is written here, length unknown, so an unfinished
  // recording starts with a complete one.
  if (!roomSet ||
      FLAC__stream_encoder_init_stream(f, Encoder::OnWrite, Encoder::OnSeek, Encoder::OnTell, nullptr, encoder.get()) !=
          FLAC__STREAM_ENCODER_INIT_STATUS_OK ||
      encoder->failed) {
    RemoveFailedFile();
    return 0;
  }
  m_headerBytes = encoder->position;
  m_encoder = std::move(encoder);
  m_nMarksStated = 0;
  (void)StateTags();
  return 1;
}

void CFlacFile::SetStartTime(std::int64_t unixMicroseconds) {
  CSoundFile::SetStartTime(unixMicroseconds);
  if (m_bOpen && m_encoder) (void)StateTags();
}

int CFlacFile::StateTags() {
  if (!m_encoder || m_headerBytes <= kTagsAt) return 0;
  CStartStamp stamp;
  const bool timed = HasStartTime() && MakeStartStamp(StartTime(), &stamp);
  std::vector<CFileMark> marks;
  for (const Mark& m : Marks()) marks.push_back(CFileMark{FileFrameOf(m.frame, m_nRate), m.label});
  const std::vector<std::string> comments = FlacComments(timed ? &stamp : nullptr, marks, m_nRate);
  std::size_t kept = 0;
  const std::vector<std::uint8_t> region =
      BuildFlacTagRegion(FLAC__VENDOR_STRING, comments, static_cast<std::size_t>(m_headerBytes - kTagsAt), &kept);
  if (region.empty() || !m_file->WriteAt(kTagsAt, region.data(), region.size())) return 0;
  m_nMarksStated = Marks().size();
  if (kept < comments.size()) Diagnostic("flac: the tags' room holds only some of the marks");
  return 1;
}

int CFlacFile::StateFlacLength(std::uint64_t samples) {
  std::uint8_t field[kFlacTotalSamplesBytes];
  PutFlacTotalSamples(m_nBits, samples, field);
  return m_file->WriteAt(kFlacTotalSamplesAt, field, sizeof field);
}

int CFlacFile::Write(const void* data, std::uint32_t byteCount) {
  if (!CSoundFile::Write(data, byteCount) || !m_encoder || m_encoder->failed) return 0;
  if (byteCount % 4 != 0 || (data == nullptr && byteCount != 0)) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (byteCount > 0) {
    const std::uint32_t piece = byteCount < CaptureBlockBytes() ? byteCount : CaptureBlockBytes();
    if (!Encode(p, piece)) return 0;
    p += piece;
    byteCount -= piece;
  }
  if (UpdateDue()) {
    if (Marks().size() != m_nMarksStated) (void)StateTags();
    (void)m_file->StartSync();
  }
  return 1;
}

std::uint32_t CFlacFile::CaptureBlockBytes() const {
  return CaptureBlockBytesAt(static_cast<std::uint32_t>(CaptureRateFor(m_nRate)));
}

int CFlacFile::Encode(const std::uint8_t* pcm, std::size_t bytes) {
  const std::size_t n = ConvertCaptureSound(pcm, bytes, m_nChannels, m_nBits, m_nRate, m_scratch.data());
  std::size_t samples = 0;
  if (m_nBits == 8) {
    // 8-bit WAV samples are unsigned around 128, the encoder's are signed: 0 becomes -128 and 255
    // becomes 127.
    for (std::size_t i = 0; i < n; ++i) m_samples[i] = static_cast<std::int32_t>(m_scratch[i]) - 128;
    samples = n;
  } else {
    samples = n / 2;
    // Joins two bytes, low one first, and restores the sign: 0x00 0x80 gives 0x8000, which is
    // -32768.
    for (std::size_t i = 0; i < samples; ++i)
      m_samples[i] =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(m_scratch[2 * i] | (m_scratch[2 * i + 1] << 8)));
  }
  // libFLAC counts samples per channel: 2000 stereo samples are 1000 frames.
  const auto frames = static_cast<uint32_t>(samples / static_cast<std::size_t>(m_nChannels));
  // A piece too short to yield a frame after conversion is no failure.
  if (frames == 0) return 1;
  return FLAC__stream_encoder_process_interleaved(m_encoder->flac, m_samples.data(), frames) && !m_encoder->failed ? 1
                                                                                                                   : 0;
}

int CFlacFile::Close() {
  (void)CSoundFile::Close();
  if (!m_encoder) return 0;
  // In place over the room Open left, so a full disk still takes them.
  const int tagged = StateTags();
  const int finished = !m_encoder->failed && FLAC__stream_encoder_finish(m_encoder->flac) && !m_encoder->failed;
  // After a refused write the file already ends on its last whole frame, but
  // the encoder cannot finish it: the length its header states (unknown so
  // far) becomes that of the frames kept, as a repair would make it. The
  // bytes are overwritten in place, which a full disk still takes. The
  // checksum stays unset: the encoder's covers sound that never reached the file.
  if (m_encoder->failed) (void)StateFlacLength(m_encoder->samples);
  m_encoder.reset();
  const int closed = m_file->Close();
  return finished && closed && tagged ? 1 : 0;
}
