// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/CWavFile.h"

#include "platform/ui/Translation.h"
#include "writers/WavFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

const char* CWavFile::GetDescription() const { return QT_TRANSLATE_NOOP("Message", "Wave Files"); }

namespace {

void SetFourCC(char out[4], const char* text) { std::memcpy(out, text, 4); }

void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

}  // namespace

CWavFile::CWavFile(std::unique_ptr<IOutputFile> file, std::uint64_t maxRiffSize)
    : CSoundFile(std::move(file)), m_riff(*m_file, maxRiffSize) {}

void CWavFile::SetFormat(int channels, int bits, int rate) {
  m_nChannels = channels;
  m_nBits = bits;
  m_nRate = rate;
}

int CWavFile::Open(const std::string& directory) {
  // Conversion relies on the format being one of the twelve; refuse any other
  // before a file exists.
  if (!IsSupportedWavFormat(m_nChannels, m_nBits, m_nRate)) {
    m_bOpen = 0;
    return 0;
  }
  if (!CSoundFile::Open(directory)) return 0;
  std::uint8_t format[kWavFormatRecordBytes];
  BuildWavFormatRecord(m_nChannels, m_nBits, m_nRate, format);
  CRiffChunk junk;
  SetFourCC(junk.id, "JUNK");
  junk.size = kDs64Bytes;
  const std::uint8_t reserved[kDs64Bytes] = {};
  CRiffChunk fmt;
  SetFourCC(fmt.id, "fmt ");
  fmt.size = kWavFormatRecordBytes;
  std::uint8_t time[8 + kBextBytes];
  BuildTimeChunk(time);
  SetFourCC(m_ckRiff.formType, "WAVE");
  m_ckRiff.size = 0;
  SetFourCC(m_ckData.id, "data");
  m_ckData.size = 0;
  // The header goes to disk now, so an unfinished recording still starts
  // with a complete header.
  const int ok = m_riff.Start() && m_riff.CreateRiff(&m_ckRiff) && m_riff.CreateChunk(&junk) &&
                 m_riff.Write(reserved, sizeof reserved) && m_riff.Ascend(&junk) && m_riff.CreateChunk(&fmt) &&
                 m_riff.Write(format, sizeof format) && m_riff.Ascend(&fmt) && m_riff.Write(time, sizeof time) &&
                 m_riff.CreateChunk(&m_ckData) &&
                 m_riff.Flush();
  if (!ok) {
    // No header, no recording: nothing is left behind.
    RemoveFailedFile();
    return 0;
  }
  return 1;
}

void CWavFile::BuildTimeChunk(std::uint8_t out[8 + kBextBytes]) const {
  CStartStamp stamp;
  const bool timed = HasStartTime() && MakeStartStamp(StartTime(), &stamp);
  std::copy_n(timed ? "bext" : "JUNK", 4, out);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>((kBextBytes >> (8 * i)) & 0xFF);
  if (timed) {
    BuildBext(stamp, m_nChannels, m_nBits, m_nRate, out + 8);
  } else {
    std::memset(out + 8, 0, kBextBytes);
  }
}

void CWavFile::SetStartTime(std::int64_t unixMicroseconds) {
  CSoundFile::SetStartTime(unixMicroseconds);
  if (!m_bOpen || m_ckData.dataOffset == 0) return;
  std::uint8_t time[8 + kBextBytes];
  BuildTimeChunk(time);
  // In place of the JUNK chunk of the same size; a file that will not take
  // it stays a WAV file without its time.
  (void)m_file->WriteAt(kBextAt, time, sizeof time);
}

int CWavFile::WriteMarks(std::uint64_t dataBytes) {
  if (Marks().empty()) return 1;
  const auto blockAlign = static_cast<std::uint64_t>(m_nChannels * m_nBits / 8);
  const std::uint64_t frames = dataBytes / blockAlign;
  std::vector<CFileMark> marks;
  for (const Mark& m : Marks()) {
    const std::uint64_t frame = FileFrameOf(m.frame, m_nRate);
    marks.push_back(CFileMark{frame < frames ? frame : frames, m.label});
  }
  // Both chunks in one piece: a disk that refuses any of it leaves the file
  // ending with its sound, as it would without marks.
  const std::vector<std::uint8_t> cue = BuildCueData(marks);
  const std::vector<std::uint8_t> adtl = BuildAdtlData(marks);
  std::vector<std::uint8_t> bytes;
  const auto chunk = [&bytes](const char* id, const std::vector<std::uint8_t>& data) {
    bytes.insert(bytes.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>((data.size() >> (8 * i)) & 0xFF));
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) bytes.push_back(0);
  };
  chunk("cue ", cue);
  chunk("LIST", adtl);
  return m_riff.Write(bytes.data(), bytes.size()) && m_riff.Flush() ? 1 : 0;
}

int CWavFile::Write(const void* data, std::uint32_t byteCount) {
  if (!CSoundFile::Write(data, byteCount)) return 0;
  // Only whole capture frames keep the file's frames aligned.
  if (byteCount % 4 != 0 || (data == nullptr && byteCount != 0)) return 0;
  if (IsCaptureWavFormat(m_nChannels, m_nBits, m_nRate)) {
    return Written(m_riff.Write(data, byteCount) && m_riff.Flush());
  }
  // The recorder hands in one capture block per call; anything longer is
  // converted a block at a time, as if it had come in several calls.
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (byteCount > 0) {
    const std::uint32_t piece = byteCount < CaptureBlockBytes() ? byteCount : CaptureBlockBytes();
    if (!WriteConverted(p, piece)) return 0;
    p += piece;
    byteCount -= piece;
  }
  return Written(1);
}

int CWavFile::WriteBlocks(const void* blocks, std::uint32_t count, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (!CSoundFile::Write(blocks, 0) || blocks == nullptr) return 0;
  // Fewer, larger writes cost the file system much less per byte. A refused
  // piece leaves the file as it was before it, so the blocks can then be
  // tried one by one to find the first that does not fit.
  const std::size_t bytes = std::size_t{count} * CaptureBlockBytes();
  if (count > 1 && IsCaptureWavFormat(m_nChannels, m_nBits, m_nRate) && m_riff.Write(blocks, bytes) && m_riff.Flush()) {
    if (written != nullptr) *written = count;
    return Written(1);
  }
  return CSoundFile::WriteBlocks(blocks, count, written);
}

std::uint32_t CWavFile::CaptureBlockBytes() const {
  return CaptureBlockBytesAt(static_cast<std::uint32_t>(CaptureRateFor(m_nRate)));
}

int CWavFile::Written(int ok) {
  // The update keeps the file playable as it stands; a failed one costs no
  // sound (what was written is in the file all the same), so it does not end
  // the recording.
  if (ok && UpdateDue() && m_riff.UpdateOpenSizes() &&
      StateLongSizes(m_riff.Position() - 8, m_riff.Position() - m_ckData.dataOffset))
    (void)m_file->StartSync();
  return ok ? 1 : 0;
}

int CWavFile::WriteConverted(const void* data, std::uint32_t byteCount) {
  const std::size_t n = ConvertCaptureSound(data, byteCount, m_nChannels, m_nBits, m_nRate, m_scratch.data());
  return m_riff.Write(m_scratch.data(), n) && m_riff.Flush() ? 1 : 0;
}

int CWavFile::StateLongSizes(std::uint64_t riffSize, std::uint64_t dataBytes) {
  if (riffSize <= CRiffWriter::kMaxRiffSize) return 1;
  std::uint8_t ds64[8 + kDs64Bytes] = {'d', 's', '6', '4', kDs64Bytes, 0, 0, 0};
  Put64(ds64 + 8, riffSize);
  Put64(ds64 + 16, dataBytes);
  const auto blockAlign = static_cast<std::uint64_t>(m_nChannels * m_nBits / 8);
  Put64(ds64 + 24, dataBytes / blockAlign);  // then a table of no entries
  // The sizes first: a file cut off in between is a WAV file whose 32-bit
  // sizes say "more than they can hold", which the repair at start takes.
  static const std::uint8_t kRf64[4] = {'R', 'F', '6', '4'};
  return m_file->WriteAt(12, ds64, sizeof ds64) && m_file->WriteAt(0, kRf64, sizeof kRf64) ? 1 : 0;
}

int CWavFile::Close() {
  (void)CSoundFile::Close();
  if (!m_riff.IsOpen()) return 0;
  const int flushed = m_riff.Flush();
  const std::uint64_t dataBytes = m_riff.Position() - m_ckData.dataOffset;
  const int dataDone = flushed && m_riff.Ascend(&m_ckData);
  const int marksDone = dataDone && WriteMarks(dataBytes);
  const int riffDone = dataDone && m_riff.Ascend(&m_ckRiff);
  const int longDone = riffDone && m_riff.Flush() && StateLongSizes(m_riff.Position() - 8, dataBytes);
  const int closed = m_riff.Close();
  return dataDone && marksDone && riffDone && longDone && closed ? 1 : 0;
}
