// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/Recovery.h"

#include "encoder/MpgeApi.h"
#include "writers/FileTags.h"
#include "writers/WavFormat.h"

#include <cstring>

namespace {

constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFFFu;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

CRepairPatch SizePatch(std::uint64_t offset, std::uint32_t value) {
  CRepairPatch patch;
  patch.offset = offset;
  for (int i = 0; i < 4; ++i) patch.bytes[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
  patch.size = 4;
  return patch;
}

bool HasTag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A "fmt " chunk at f holding the 16-byte PCM format record the writer makes
// for one of its formats, at most maxRate Hz: the record's block align, or 0.
std::uint32_t FormatChunkBlockAlign(const std::uint8_t* f, std::uint32_t maxRate) {
  if (!HasTag(f, "fmt ") || Le32(f + 4) != 16) return 0;
  const int channels = Le16(f + 10);
  const auto rate = Le32(f + 12);
  const int bits = Le16(f + 22);
  if (rate > maxRate || !IsSupportedWavFormat(channels, bits, static_cast<int>(rate))) return 0;
  std::uint8_t expected[kWavFormatRecordBytes];
  BuildWavFormatRecord(channels, bits, static_cast<int>(rate), expected);
  if (std::memcmp(f + 8, expected, sizeof expected) != 0) return 0;
  return static_cast<std::uint32_t>(channels * bits / 8);
}

// The writer's header: RIFF/WAVE, a 16-byte PCM format record of one of the
// twelve formats, then the data chunk's header. Its block align, or 0.
std::uint32_t WriterHeaderBlockAlign(const std::uint8_t* h) {
  if (!HasTag(h, "RIFF") || !HasTag(h + 8, "WAVE") || !HasTag(h + 36, "data")) return 0;
  return FormatChunkBlockAlign(h + 12, 44100);
}

// ---- WAV with a ds64 chunk or the JUNK chunk that reserves its room ----

// The format chunk ends here; the data chunk's header follows it (takes made
// before they kept their time), or a bext chunk, or the JUNK chunk that
// reserved its room, of up to kMaxTimeChunkBytes, and then it.
constexpr std::size_t kAfterFormat = 72;
constexpr std::uint32_t kMaxTimeChunkBytes = static_cast<std::uint32_t>(kWavRepairHeadBytes - kAfterFormat - 16);

std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t{Le32(p)} | (std::uint64_t{Le32(p + 4)} << 32); }

bool HasReservedDs64(const std::uint8_t* h) {
  return (HasTag(h + 12, "JUNK") || HasTag(h + 12, "ds64")) && Le32(h + 16) == 28;
}

// The writer's header: RIFF or RF64, WAVE, JUNK or ds64 of 28 bytes, a
// 16-byte PCM format record of one of the formats, the time's chunk (or none),
// then the data chunk's header. Its block align and *length, or 0.
std::uint32_t LongHeaderBlockAlign(const std::uint8_t* h, std::size_t headBytes, std::size_t* length) {
  if (headBytes < kAfterFormat + 8) return 0;
  if ((!HasTag(h, "RIFF") && !HasTag(h, "RF64")) || !HasTag(h + 8, "WAVE") || !HasReservedDs64(h)) return 0;
  std::size_t at = kAfterFormat;
  if (HasTag(h + at, "bext") || HasTag(h + at, "JUNK")) {
    const std::uint32_t size = Le32(h + at + 4);
    if (size % 2 != 0 || size > kMaxTimeChunkBytes) return 0;
    at += 8 + size;
  }
  if (headBytes < at + 8 || !HasTag(h + at, "data")) return 0;
  *length = at + 8;
  return FormatChunkBlockAlign(h + 48, 48000);
}

// The zero byte that pads an odd-length data chunk.
constexpr std::uint8_t kPadByte[1] = {0};

void AddPatch(std::vector<CRepairPatch>* patches, std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
  CRepairPatch patch;
  patch.offset = offset;
  std::memcpy(patch.bytes, bytes, n);
  patch.size = n;
  patches->push_back(patch);
}

void AddSize64(std::vector<CRepairPatch>* patches, std::uint64_t offset, std::uint64_t value) {
  patches->push_back(SizePatch(offset, static_cast<std::uint32_t>(value & 0xFFFFFFFFu)));
  patches->push_back(SizePatch(offset + 4, static_cast<std::uint32_t>(value >> 32)));
}

int PlanLongWavRepair(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileLength, CRepairPlan* plan) {
  std::size_t header = 0;
  const std::uint32_t align = LongHeaderBlockAlign(head, headBytes, &header);
  if (align == 0 || fileLength < header) return 0;
  // The data chunk's size, the header's last field.
  const std::size_t dataSizeAt = header - 4;
  const bool rf64 = HasTag(head, "RF64") && HasTag(head + 12, "ds64");
  // What the header states, 64-bit when it is RF64.
  const std::uint64_t riffSize = rf64 ? Le64(head + 20) : Le32(head + 4);
  const std::uint64_t dataSize = rf64 ? Le64(head + 28) : Le32(head + dataSizeAt);
  CRepairPlan p;
  p.kind = RecordingKind::kWav;
  const std::uint64_t finishedLength = header + dataSize + (dataSize & 1u);
  const bool sizesFit = rf64 ? Le32(head + 4) == 0xFFFFFFFFu && Le32(head + dataSizeAt) == 0xFFFFFFFFu &&
                                   Le64(head + 36) == dataSize / align && Le32(head + 44) == 0
                             : riffSize <= kMaxRiffSize && HasTag(head, "RIFF");
  if (sizesFit && finishedLength == fileLength && riffSize == fileLength - 8 && dataSize % align == 0) {
    p.length = fileLength;
    p.soundBytes = dataSize;
    p.unchanged = 1;
    *plan = p;
    return 1;
  }
  const std::uint64_t n = (fileLength - header) / align * align;
  const std::uint64_t pad = n & 1u;
  p.length = header + n + pad;
  p.soundBytes = n;
  const std::uint64_t newRiff = p.length - 8;
  if (newRiff <= kMaxRiffSize && !rf64) {
    p.patches.push_back(SizePatch(4, static_cast<std::uint32_t>(newRiff)));
    p.patches.push_back(SizePatch(dataSizeAt, static_cast<std::uint32_t>(n)));
    // Said to be RF64 without its ds64 chunk: with 32-bit sizes it is a plain WAV.
    static const std::uint8_t kRiff[4] = {'R', 'I', 'F', 'F'};
    if (HasTag(head, "RF64")) AddPatch(&p.patches, 0, kRiff, 4);
  } else {
    // Too long for 32-bit sizes (or already RF64): the 64-bit sizes go into
    // the ds64 chunk, then the ids make the file RF64.
    static const std::uint8_t kDs64[4] = {'d', 's', '6', '4'};
    static const std::uint8_t kRf64[4] = {'R', 'F', '6', '4'};
    AddPatch(&p.patches, 12, kDs64, 4);
    AddSize64(&p.patches, 20, newRiff);
    AddSize64(&p.patches, 28, n);
    AddSize64(&p.patches, 36, n / align);
    p.patches.push_back(SizePatch(44, 0));
    p.patches.push_back(SizePatch(4, 0xFFFFFFFFu));
    p.patches.push_back(SizePatch(dataSizeAt, 0xFFFFFFFFu));
    AddPatch(&p.patches, 0, kRf64, 4);
  }
  if (pad != 0) AddPatch(&p.patches, header + n, kPadByte, 1);
  *plan = p;
  return 1;
}

// ---- FLAC ----

std::uint8_t Crc8Step(std::uint8_t crc, std::uint8_t byte) {
  crc ^= byte;
  for (int i = 0; i < 8; ++i) crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
  return crc;
}

struct Crc16Table {
  std::uint16_t t[256];
  constexpr Crc16Table() : t() {
    for (int i = 0; i < 256; ++i) {
      auto crc = static_cast<std::uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b)
        crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
      t[i] = crc;
    }
  }
};
constexpr Crc16Table kCrc16;

inline std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrc16.t[(crc >> 8) ^ byte]);
}

// A frame header at p (n bytes available): its length, the samples it holds
// and the frame number it carries; 0 when p holds no valid header. Fixed
// block sizes only, as the encoder writes them.
std::size_t FlacFrameHeader(const std::uint8_t* p, std::size_t n, std::uint32_t* samples, std::uint64_t* number) {
  if (n < 6 || p[0] != 0xFF || p[1] != 0xF8) return 0;
  const int sizeCode = p[2] >> 4;
  const int rateCode = p[2] & 0x0F;
  const int channelCode = p[3] >> 4;
  const int depthCode = (p[3] >> 1) & 7;
  if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || depthCode == 3 || depthCode == 7 || (p[3] & 1) != 0)
    return 0;
  // The frame number, coded like UTF-8 in one to six bytes.
  std::size_t at = 4;
  const std::uint8_t lead = p[at++];
  int more = 0;
  std::uint64_t value = 0;
  if ((lead & 0x80) == 0) {
    value = lead;
  } else {
    int ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)) != 0) ++ones;
    if (ones < 2 || ones > 6) return 0;
    more = ones - 1;
    value = lead & (0xFFu >> (ones + 1));
  }
  for (int i = 0; i < more; ++i) {
    if (at >= n || (p[at] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[at++] & 0x3Fu);
  }
  std::uint32_t blockSize = 0;
  if (sizeCode == 1) {
    blockSize = 192;
  } else if (sizeCode <= 5) {
    blockSize = 576u << (sizeCode - 2);
  } else if (sizeCode == 6) {
    if (at + 1 > n) return 0;
    blockSize = p[at++] + 1u;
  } else if (sizeCode == 7) {
    if (at + 2 > n) return 0;
    blockSize = ((std::uint32_t{p[at]} << 8) | p[at + 1]) + 1u;
    at += 2;
  } else {
    blockSize = 256u << (sizeCode - 8);
  }
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (at + 1 > n) return 0;
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < at; ++i) crc = Crc8Step(crc, p[i]);
  if (crc != p[at]) return 0;
  *samples = blockSize;
  *number = value;
  return at + 1;
}

// The end of the frame whose header (hdr bytes long, at `start`) is given,
// taken as whole when its checksum holds and the next frame's header (number
// `next`) follows it, or the file ends there, or only zero bytes follow (a
// file system may leave those after a crash); 0 when the frame is cut off.
std::size_t FlacFrameEnd(const std::uint8_t* bytes, std::size_t n, std::size_t start, std::size_t hdr,
                         std::uint64_t next) {
  std::uint16_t crc = 0;
  for (std::size_t i = start; i < start + hdr; ++i) crc = Crc16Step(crc, bytes[i]);
  std::size_t zeroTailFrom = 0;  // where a run of zeros began with the checksum holding
  for (std::size_t p = start + hdr; p < n; ++p) {
    if (crc == 0 && p >= start + hdr + 2) {
      std::uint32_t samples = 0;
      std::uint64_t number = 0;
      if (bytes[p] == 0xFF && FlacFrameHeader(bytes + p, n - p, &samples, &number) != 0 && number == next) return p;
      if (bytes[p] == 0 && zeroTailFrom == 0) zeroTailFrom = p;
    }
    if (bytes[p] != 0) zeroTailFrom = 0;
    crc = Crc16Step(crc, bytes[p]);
  }
  if (zeroTailFrom != 0) return zeroTailFrom;
  return crc == 0 && n >= start + hdr + 2 ? n : 0;
}

}  // namespace

void PutFlacTotalSamples(int bits, std::uint64_t samples, std::uint8_t out[kFlacTotalSamplesBytes]) {
  out[0] = static_cast<std::uint8_t>((((bits - 1) & 0x0F) << 4) | ((samples >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>((samples >> (24 - 8 * i)) & 0xFF);
}

RecordingKind IdentifyRecording(const std::uint8_t* head, std::size_t headBytes) {
  if (head == nullptr) return RecordingKind::kUnknown;
  if (headBytes >= 4 && (HasTag(head, "RIFF") || HasTag(head, "RF64"))) return RecordingKind::kWav;
  if (headBytes >= 4 && MpgeFrameLength(head) != 0) return RecordingKind::kMp3;
  // The writer's tag in front of the frames: the frames are judged by the plan.
  if (headBytes >= 10 && std::memcmp(head, "ID3\x04", 4) == 0) return RecordingKind::kMp3;
  if (headBytes >= 4 && HasTag(head, "fLaC")) return RecordingKind::kFlac;
  return RecordingKind::kUnknown;
}

int PlanWavRepair(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileLength, CRepairPlan* plan) {
  if (head == nullptr || plan == nullptr) return 0;
  if (headBytes >= 20 && HasReservedDs64(head)) return PlanLongWavRepair(head, headBytes, fileLength, plan);
  if (headBytes < kWavHeaderBytes || fileLength < kWavHeaderBytes) return 0;
  const std::uint32_t align = WriterHeaderBlockAlign(head);
  if (align == 0) return 0;

  CRepairPlan p;
  p.kind = RecordingKind::kWav;
  const std::uint32_t dataSize = Le32(head + 40);
  const std::uint32_t riffSize = Le32(head + 4);
  // A file its writer finished: the sizes and the pad byte agree with its
  // length. Counting its pad byte as sound would add a sample that never was.
  const std::uint64_t finishedLength = kWavHeaderBytes + std::uint64_t{dataSize} + (dataSize & 1u);
  if (finishedLength == fileLength && std::uint64_t{riffSize} == fileLength - 8 && dataSize % align == 0) {
    p.length = fileLength;
    p.soundBytes = dataSize;
    p.unchanged = 1;
    *plan = p;
    return 1;
  }

  // Whole frames only, and no more than the 32-bit sizes can state.
  std::uint64_t n = (fileLength - kWavHeaderBytes) / align * align;
  const std::uint64_t maxData = (kMaxRiffSize - 36 - 1) / align * align;
  if (n > maxData) n = maxData;
  const std::uint64_t pad = n & 1u;
  p.length = kWavHeaderBytes + n + pad;
  p.soundBytes = n;
  p.patches.push_back(SizePatch(4, static_cast<std::uint32_t>(36 + n + pad)));
  p.patches.push_back(SizePatch(40, static_cast<std::uint32_t>(n)));
  if (pad != 0) AddPatch(&p.patches, kWavHeaderBytes + n, kPadByte, 1);
  *plan = p;
  return 1;
}

int PlanMp3Repair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan) {
  if (bytes == nullptr || plan == nullptr) return 0;
  // After the tag a finished file starts with; its frames are not the
  // encoder's to judge.
  std::size_t at = Id3TagLength(bytes, n);
  std::uint64_t frames = 0;
  // Frame after frame from the first byte; the first header that is not one
  // of ours, or a frame that runs past the end, is where the file is cut.
  while (n - at >= 4) {
    const std::uint32_t length = MpgeFrameLength(bytes + at);
    if (length == 0 || length > n - at) break;
    at += length;
    ++frames;
  }
  if (frames == 0) return 0;
  CRepairPlan p;
  p.kind = RecordingKind::kMp3;
  p.length = at;
  p.soundBytes = at;
  p.mp3Frames = frames;
  p.unchanged = at == n ? 1 : 0;
  *plan = p;
  return 1;
}

int PlanRecordingRepair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan) {
  switch (IdentifyRecording(bytes, n)) {
    case RecordingKind::kWav: return PlanWavRepair(bytes, n, n, plan);
    case RecordingKind::kMp3: return PlanMp3Repair(bytes, n, plan);
    case RecordingKind::kFlac: return PlanFlacRepair(bytes, n, plan);
    default: return 0;
  }
}

int PlanFlacRepair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan) {
  if (bytes == nullptr || plan == nullptr || n < 42 || !HasTag(bytes, "fLaC")) return 0;
  // The stream information comes first, then any other blocks up to the one
  // marked last; all of them must be whole.
  constexpr std::size_t kInfo = 8;  // the stream information's data
  if ((bytes[4] & 0x7F) != 0 || ((bytes[5] << 16) | (bytes[6] << 8) | bytes[7]) != 34) return 0;
  const std::uint32_t rate =
      (std::uint32_t{bytes[kInfo + 10]} << 12) | (std::uint32_t{bytes[kInfo + 11]} << 4) | (bytes[kInfo + 12] >> 4);
  const int channels = ((bytes[kInfo + 12] >> 1) & 7) + 1;
  const int bits = (((bytes[kInfo + 12] & 1) << 4) | (bytes[kInfo + 13] >> 4)) + 1;
  if (!IsSupportedWavFormat(channels, bits, static_cast<int>(rate))) return 0;
  std::size_t at = 4;
  for (;;) {
    if (n - at < 4) return 0;
    const int last = bytes[at] & 0x80;
    const std::size_t length = (std::size_t{bytes[at + 1]} << 16) | (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (length > n - at - 4) return 0;
    at += 4 + length;
    if (last) break;
  }
  std::uint64_t samples = 0;
  std::uint64_t frames = 0;
  while (at < n) {
    std::uint32_t blockSize = 0;
    std::uint64_t number = 0;
    const std::size_t hdr = FlacFrameHeader(bytes + at, n - at, &blockSize, &number);
    if (hdr == 0 || number != frames) break;
    const std::size_t end = FlacFrameEnd(bytes, n, at, hdr, frames + 1);
    if (end == 0) break;
    at = end;
    samples += blockSize;
    ++frames;
  }
  // The stated length (0 while a recording runs) becomes the samples of the
  // frames kept: 36 bits, in the low half of byte 21 and bytes 22 to 25.
  const std::uint64_t stated = (std::uint64_t{bytes[kInfo + 13]} & 0x0F) << 32 | Be32(bytes + kInfo + 14);
  CRepairPlan p;
  p.kind = RecordingKind::kFlac;
  p.length = at;
  p.soundBytes = at;
  p.flacSamples = samples;
  p.unchanged = at == n && stated == samples ? 1 : 0;
  if (stated != samples) {
    std::uint8_t field[kFlacTotalSamplesBytes];
    PutFlacTotalSamples(bits, samples, field);
    AddPatch(&p.patches, kFlacTotalSamplesAt, field, 1);
    AddPatch(&p.patches, kFlacTotalSamplesAt + 1, field + 1, 4);
  }
  if (frames == 0) p.soundBytes = 0;
  *plan = p;
  return 1;
}

int ApplyRepairPlan(const CRepairPlan& plan, std::vector<std::uint8_t>* bytes) {
  if (bytes == nullptr || plan.kind == RecordingKind::kUnknown) return 0;
  // A plan grows a file by its pad byte at most.
  if (plan.length > std::uint64_t{bytes->size()} + 1) return 0;
  for (const CRepairPatch& patch : plan.patches)
    if (patch.size == 0 || patch.size > 4 || patch.offset > plan.length || plan.length - patch.offset < patch.size)
      return 0;
  bytes->resize(static_cast<std::size_t>(plan.length), 0);
  for (const CRepairPatch& patch : plan.patches) std::memcpy(bytes->data() + patch.offset, patch.bytes, patch.size);
  return 1;
}

int RepairWavBytes(std::vector<std::uint8_t>* bytes) {
  CRepairPlan plan;
  if (bytes == nullptr || !PlanWavRepair(bytes->data(), bytes->size(), bytes->size(), &plan)) return 0;
  return ApplyRepairPlan(plan, bytes);
}

int RepairFlacBytes(std::vector<std::uint8_t>* bytes) {
  CRepairPlan plan;
  if (bytes == nullptr || !PlanFlacRepair(bytes->data(), bytes->size(), &plan)) return 0;
  return ApplyRepairPlan(plan, bytes);
}

int RepairMp3Bytes(std::vector<std::uint8_t>* bytes) {
  CRepairPlan plan;
  if (bytes == nullptr || !PlanMp3Repair(bytes->data(), bytes->size(), &plan)) return 0;
  return ApplyRepairPlan(plan, bytes);
}
