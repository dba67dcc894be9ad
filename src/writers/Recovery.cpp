#include "writers/Recovery.h"

#include "writers/WavFormat.h"

#include <cstring>

namespace {

constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFFFu;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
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

// The writer's header: RIFF/WAVE, a 16-byte PCM format record of one of the
// twelve formats, then the data chunk's header. Its block align, or 0.
std::uint32_t WriterHeaderBlockAlign(const std::uint8_t* h) {
  if (!HasTag(h, "RIFF") || !HasTag(h + 8, "WAVE") || !HasTag(h + 12, "fmt ") || Le32(h + 16) != 16 ||
      !HasTag(h + 36, "data"))
    return 0;
  const int channels = Le16(h + 22);
  const auto rate = Le32(h + 24);
  const int bits = Le16(h + 34);
  if (rate > 44100 || !IsSupportedWavFormat(channels, bits, static_cast<int>(rate))) return 0;
  std::uint8_t expected[kWavFormatRecordBytes];
  BuildWavFormatRecord(channels, bits, static_cast<int>(rate), expected);
  if (std::memcmp(h + 20, expected, sizeof expected) != 0) return 0;
  return static_cast<std::uint32_t>(channels * bits / 8);
}

// MPEG-1 Layer III at 44100 Hz, as the encoder module writes it: the length
// of the frame whose header is at p, or 0 when p holds no such header.
std::uint32_t Mp3FrameLength(const std::uint8_t* p) {
  static const std::uint32_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;  // sync, MPEG-1, Layer III
  const std::uint32_t kbps = kKbps[p[2] >> 4];
  if (kbps == 0) return 0;               // free format or a bad index
  if (((p[2] >> 2) & 3) != 0) return 0;  // 44100 Hz only
  if ((p[3] & 3) == 2) return 0;         // reserved emphasis
  const std::uint32_t padding = (p[2] >> 1) & 1;
  return 144000 * kbps / 44100 + padding;
}

}  // namespace

RecordingKind IdentifyRecording(const std::uint8_t* head, std::size_t headBytes) {
  if (head == nullptr) return RecordingKind::kUnknown;
  if (headBytes >= 4 && HasTag(head, "RIFF")) return RecordingKind::kWav;
  if (headBytes >= 4 && Mp3FrameLength(head) != 0) return RecordingKind::kMp3;
  return RecordingKind::kUnknown;
}

int PlanWavRepair(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileLength, CRepairPlan* plan) {
  if (head == nullptr || plan == nullptr) return 0;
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
  if (pad != 0) {
    CRepairPatch zero;
    zero.offset = kWavHeaderBytes + n;
    zero.size = 1;
    p.patches.push_back(zero);
  }
  *plan = p;
  return 1;
}

int PlanMp3Repair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan) {
  if (bytes == nullptr || plan == nullptr) return 0;
  std::size_t at = 0;
  std::uint64_t frames = 0;
  // Frame after frame from the first byte; the first header that is not one
  // of ours, or a frame that runs past the end, is where the file is cut.
  while (n - at >= 4) {
    const std::uint32_t length = Mp3FrameLength(bytes + at);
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
    default: return 0;
  }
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

int RepairMp3Bytes(std::vector<std::uint8_t>* bytes) {
  CRepairPlan plan;
  if (bytes == nullptr || !PlanMp3Repair(bytes->data(), bytes->size(), &plan)) return 0;
  return ApplyRepairPlan(plan, bytes);
}
