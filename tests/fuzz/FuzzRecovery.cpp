// SPDX-License-Identifier: GPL-3.0-or-later
// The repair of a cut-off recording, over whatever a temporary file may hold.
// When a repair is planned, carrying it out must give a file that
//  - a second repair leaves as it is, with the same sound;
//  - keeps the sound it had, byte for byte, and loses at most what is not a
//    whole sample frame (WAV) or a whole frame (MP3);
//  - for a WAV file, states its sizes truly: RIFF size = length - 8, data
//    size = the sound kept, a whole number of frames, with the pad byte an
//    odd size needs added as zero, and the rest of the header untouched;
//  - for an MP3 file, is the file cut after its last whole frame;
//  - for a FLAC file, is the file cut, with only the stated length changed,
//    and states the samples the plan counts;
// and planning a WAV repair from the first 44 bytes and the length alone (as
// the start-up does, without reading the sound) must plan the same.

#include "writers/Recovery.h"

#include "writers/FileTags.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

bool SamePlan(const CRepairPlan& a, const CRepairPlan& b) {
  if (a.kind != b.kind || a.length != b.length || a.soundBytes != b.soundBytes || a.mp3Frames != b.mp3Frames ||
      a.unchanged != b.unchanged || a.patches.size() != b.patches.size())
    return false;
  for (std::size_t i = 0; i < a.patches.size(); ++i) {
    const CRepairPatch& x = a.patches[i];
    const CRepairPatch& y = b.patches[i];
    if (x.offset != y.offset || x.size != y.size || std::memcmp(x.bytes, y.bytes, sizeof x.bytes) != 0) return false;
  }
  return true;
}

std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t{Le32(p)} | (std::uint64_t{Le32(p + 4)} << 32); }

void CheckWav(const std::vector<std::uint8_t>& in, const CRepairPlan& plan, const std::vector<std::uint8_t>& out) {
  const std::size_t n = in.size();
  // The writer's header (a JUNK or ds64 chunk first, then the format, then
  // the time's chunk or none), or the older 44-byte one.
  const bool legacy = n >= 16 && std::memcmp(&in[12], "fmt ", 4) == 0;
  const bool timeChunk = !legacy && n >= 80 && std::memcmp(&in[72], "data", 4) != 0;
  const std::size_t h = legacy ? 44 : timeChunk ? 88 + Le32(&in[76]) : 80;
  const std::size_t fmt = legacy ? 20 : 56;  // the format record
  if (n < h || out.size() < h) __builtin_trap();
  // The block align the header states; the repair only takes the writer's formats.
  const std::uint32_t align = (std::uint32_t{in[fmt + 2]} | (std::uint32_t{in[fmt + 3]} << 8)) *
                              ((std::uint32_t{in[fmt + 14]} | (std::uint32_t{in[fmt + 15]} << 8)) / 8);
  if (align == 0 || align > 4) __builtin_trap();
  const std::uint64_t sound = plan.soundBytes;
  if (sound % align != 0) __builtin_trap();
  if (out.size() != h + sound + (sound & 1)) __builtin_trap();
  const bool rf64 = !legacy && std::memcmp(&out[0], "RF64", 4) == 0;
  if (rf64) {
    if (std::memcmp(&out[12], "ds64", 4) != 0 || Le32(&out[4]) != 0xFFFFFFFFu || Le32(&out[h - 4]) != 0xFFFFFFFFu ||
        Le64(&out[20]) != out.size() - 8 || Le64(&out[28]) != sound || Le64(&out[36]) != sound / align)
      __builtin_trap();
  } else if (Le32(&out[4]) != out.size() - 8 || Le32(&out[h - 4]) != sound) {
    __builtin_trap();
  }
  // (A file that already was finished keeps its pad byte as it is.)
  if ((sound & 1) != 0 && !plan.unchanged && out.back() != 0) __builtin_trap();
  // Beyond the sizes and ids, the header is untouched.
  if (std::memcmp(&out[8], &in[8], 4) != 0 || std::memcmp(&out[fmt - 8], &in[fmt - 8], h - fmt + 4) != 0)
    __builtin_trap();
  if (h + sound > n || std::memcmp(&out[h], &in[h], static_cast<std::size_t>(sound)) != 0) __builtin_trap();
  // Less than one frame is dropped, besides the pad byte of a finished file.
  if (sound + align + 1 <= n - h) __builtin_trap();

  // The same plan from the header and the length alone.
  CRepairPlan fromHead;
  if (!PlanWavRepair(in.data(), h, n, &fromHead) || !SamePlan(plan, fromHead)) __builtin_trap();
}

// The length of the MPEG-1 Layer III 44100 Hz frame whose header is at p
// (four bytes), or 0: 144 * bit rate / sample rate, plus the padding slot.
// Free format, a bad bit rate and the reserved emphasis are no frame.
std::size_t FrameLength(const std::uint8_t* p) {
  static const unsigned kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  if (p[0] != 0xFF || (p[1] != 0xFA && p[1] != 0xFB)) return 0;
  const unsigned kbps = kKbps[p[2] >> 4];
  if (kbps == 0 || (p[2] & 0x0C) != 0 || (p[3] & 3) == 2) return 0;
  return 144000u * kbps / 44100u + ((p[2] >> 1) & 1u);
}

void CheckMp3(const std::vector<std::uint8_t>& in, const CRepairPlan& plan, const std::vector<std::uint8_t>& out) {
  if (plan.mp3Frames == 0 || out.empty() || out.size() > in.size()) __builtin_trap();
  if (plan.soundBytes != out.size()) __builtin_trap();
  if (std::memcmp(out.data(), in.data(), out.size()) != 0) __builtin_trap();
  if (plan.unchanged != (out.size() == in.size() ? 1 : 0)) __builtin_trap();
  // Frame after frame from the first byte (or the end of the writer's tag)
  // up to the cut, and after the cut no frame that would fit.
  std::size_t at = Id3TagLength(out.data(), out.size());
  std::uint64_t frames = 0;
  while (at < out.size()) {
    const std::size_t length = out.size() - at >= 4 ? FrameLength(&out[at]) : 0;
    if (length == 0 || length > out.size() - at) __builtin_trap();
    at += length;
    ++frames;
  }
  if (frames != plan.mp3Frames) __builtin_trap();
  if (in.size() - at >= 4) {
    const std::size_t next = FrameLength(&in[at]);
    if (next != 0 && next <= in.size() - at) __builtin_trap();
  }
}

void CheckFlac(const std::vector<std::uint8_t>& in, const CRepairPlan& plan, const std::vector<std::uint8_t>& out) {
  if (out.size() < 42 || out.size() > in.size() || plan.soundBytes > out.size()) __builtin_trap();
  // Bytes 21 (its low half) to 25 hold the length; nothing else changes.
  if (std::memcmp(out.data(), in.data(), 21) != 0 || (out[21] & 0xF0) != (in[21] & 0xF0) ||
      std::memcmp(out.data() + 26, in.data() + 26, out.size() - 26) != 0)
    __builtin_trap();
  const std::uint64_t stated = (std::uint64_t{out[21]} & 0x0F) << 32 | std::uint64_t{out[22]} << 24 |
                               std::uint64_t{out[23]} << 16 | std::uint64_t{out[24]} << 8 | out[25];
  if (stated != plan.flacSamples) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> in(data, data + size);
  CRepairPlan plan;
  if (!PlanRecordingRepair(in.data(), in.size(), &plan)) {
    // Nothing to repair: the in-place repairs refuse it too and change nothing.
    std::vector<std::uint8_t> copy = in;
    if (IdentifyRecording(in.data(), in.size()) == RecordingKind::kWav && RepairWavBytes(&copy)) __builtin_trap();
    if (IdentifyRecording(in.data(), in.size()) == RecordingKind::kMp3 && RepairMp3Bytes(&copy)) __builtin_trap();
    if (IdentifyRecording(in.data(), in.size()) == RecordingKind::kFlac && RepairFlacBytes(&copy)) __builtin_trap();
    if (copy != in) __builtin_trap();
    return 0;
  }
  if (plan.kind != IdentifyRecording(in.data(), in.size())) __builtin_trap();

  std::vector<std::uint8_t> out = in;
  if (!ApplyRepairPlan(plan, &out)) __builtin_trap();
  if (plan.unchanged && out != in) __builtin_trap();
  if (plan.length != out.size()) __builtin_trap();

  // The in-place repair of the right kind does the same.
  std::vector<std::uint8_t> inPlace = in;
  const int repaired = plan.kind == RecordingKind::kWav    ? RepairWavBytes(&inPlace)
                       : plan.kind == RecordingKind::kFlac ? RepairFlacBytes(&inPlace)
                                                           : RepairMp3Bytes(&inPlace);
  if (!repaired || inPlace != out) __builtin_trap();

  if (plan.kind == RecordingKind::kWav)
    CheckWav(in, plan, out);
  else if (plan.kind == RecordingKind::kMp3)
    CheckMp3(in, plan, out);
  else if (plan.kind == RecordingKind::kFlac)
    CheckFlac(in, plan, out);
  else
    __builtin_trap();

  // A repaired file needs no further repair and keeps its sound.
  CRepairPlan again;
  if (!PlanRecordingRepair(out.data(), out.size(), &again)) __builtin_trap();
  if (plan.kind == RecordingKind::kFlac && !again.unchanged) {
    // The one exception: a FLAC file whose last frame ends in zero bytes that
    // its checksum also holds before reads, once it is the last, like a frame
    // followed by the zeros a crash leaves; the second repair cuts them, and
    // a third finds nothing to do.
    if (again.length >= out.size() || again.flacSamples != plan.flacSamples) __builtin_trap();
    for (std::size_t i = static_cast<std::size_t>(again.length); i < out.size(); ++i)
      if (out[i] != 0) __builtin_trap();
    std::vector<std::uint8_t> cut = out;
    if (!ApplyRepairPlan(again, &cut)) __builtin_trap();
    CRepairPlan third;
    if (!PlanRecordingRepair(cut.data(), cut.size(), &third) || !third.unchanged) __builtin_trap();
    return 0;
  }
  if (!again.unchanged || again.kind != plan.kind || again.soundBytes != plan.soundBytes ||
      again.mp3Frames != plan.mp3Frames || again.flacSamples != plan.flacSamples || again.length != out.size())
    __builtin_trap();
  std::vector<std::uint8_t> twice = out;
  if (!ApplyRepairPlan(again, &twice) || twice != out) __builtin_trap();
  return 0;
}
