// SPDX-License-Identifier: GPL-3.0-or-later
#include "past/PastSegment.h"

#include <FLAC/stream_decoder.h>

#include <charconv>
#include <cstring>

namespace {

// Splits "a-b-c…" + suffix into its numbers; 1 when there are exactly `count`.
int SplitNumbers(const std::string& name, const char* suffix, std::int64_t* numbers, int count) {
  const std::size_t tail = std::strlen(suffix);
  // A name that is nothing but the suffix is refused here, so at least one character is left to
  // parse.
  if (name.size() <= tail || name.compare(name.size() - tail, tail, suffix) != 0) return 0;
  const char* p = name.data();
  const char* end = name.data() + name.size() - tail;
  for (int i = 0; i < count; ++i) {
    // from_chars stops at the first character that is not part of a number:
    // "1000-48000-2880000-1.flac" gives 1000, 48000, 2880000 and 1, each read ending at a dash or
    // at the suffix.
    const auto [next, ec] = std::from_chars(p, end, numbers[i]);
    // from_chars accepts a leading minus, so a negative value has to be refused separately; a
    // number too large for 64 bits already fails through ec.
    if (ec != std::errc() || numbers[i] < 0) return 0;
    p = next;
    if (i + 1 < count) {
      if (p == end || *p != '-') return 0;
      ++p;
    }
  }
  // Anything left over, such as one number too many, makes the name foreign.
  return p == end ? 1 : 0;
}

// The state the libFLAC callbacks share through their client pointer. DecodeSegment fills it by
// position, so the order of the members matters.
struct CDecodeState {
  const unsigned char* bytes;
  std::size_t n;
  std::size_t at = 0;
  std::uint64_t from;
  std::uint64_t count;
  std::vector<std::int16_t>* out;
  CSegmentDecode found;
  bool broken = false;
};

FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  auto* s = static_cast<CDecodeState*>(client);
  const std::size_t left = s->n - s->at;
  if (left == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  const std::size_t take = left < *bytes ? left : *bytes;
  std::memcpy(buffer, s->bytes + s->at, take);
  s->at += take;
  *bytes = take;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC works out its decode position from this offset, less what it has buffered and not used
// yet. Without this callback OnWrite could not learn wholeBytes.
FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<CDecodeState*>(client)->at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                       const FLAC__int32* const channels[], void* client) {
  auto* s = static_cast<CDecodeState*>(client);
  // After an error the next frame is refused, so found keeps the state of the last good frame
  // before the damage.
  if (s->broken || frame->header.channels != 2 || frame->header.bits_per_sample != 16)
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // Frames are numbered by counting from the start of the stream, which holds because decoding
  // runs forward from the first byte and never seeks.
  const std::uint64_t first = s->found.frames;
  const std::uint32_t blocksize = frame->header.blocksize;
  if (s->out != nullptr) {
    // With from 5000, count 1000 and blocks of 4096, the first block gives nothing, the second
    // (4096 to 8191) gives 5000 to 5999, and decoding then stops.
    const std::uint64_t end = s->from + s->count;
    for (std::uint32_t i = 0; i < blocksize; ++i) {
      const std::uint64_t k = first + i;
      if (k < s->from || k >= end) continue;
      s->out->push_back(static_cast<std::int16_t>(channels[0][i]));
      s->out->push_back(static_cast<std::int16_t>(channels[1][i]));
    }
  }
  s->found.frames += blocksize;
  FLAC__uint64 position = 0;
  // The position is now just behind this frame, so the last successful call leaves the end of the
  // last whole frame.
  if (FLAC__stream_decoder_get_decode_position(decoder, &position)) s->found.wholeBytes = position;
  // Past what was asked for there is nothing more to decode, unless the
  // caller counts the whole stream.
  if (s->out != nullptr && s->count != UINT64_MAX && s->found.frames >= s->from + s->count)
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// An error does not stop libFLAC by itself: it looks for the next frame. The flag makes OnWrite
// end the decoding there.
void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<CDecodeState*>(client)->broken = true;
}

}  // namespace

std::string FinishedSegmentName(const CPastSegment& s) {
  return std::to_string(s.startMs) + "-" + std::to_string(s.rate) + "-" + std::to_string(s.frames) + "-" +
         (s.follows ? "1" : "0") + ".flac";
}

std::string OpenSegmentName(const CPastSegment& s) {
  return std::to_string(s.startMs) + "-" + std::to_string(s.rate) + "-" + (s.follows ? "1" : "0") + ".open";
}

int ParseFinishedSegmentName(const std::string& name, CPastSegment* segment) {
  std::int64_t n[4] = {};
  // The upper bound keeps the rate within 32 bits, and a rate of 0 is refused because times are
  // worked out by dividing by it. On failure *segment is left untouched.
  if (!SplitNumbers(name, ".flac", n, 4) || n[1] == 0 || n[1] > 1000000 || n[3] > 1) return 0;
  segment->startMs = n[0];
  segment->rate = static_cast<std::uint32_t>(n[1]);
  segment->frames = static_cast<std::uint64_t>(n[2]);
  segment->follows = n[3] == 1;
  return 1;
}

int ParseOpenSegmentName(const std::string& name, CPastSegment* segment) {
  std::int64_t n[3] = {};
  // The same limits as for a finished name, but with three numbers: the frame count is not in an
  // open name and is set to 0.
  if (!SplitNumbers(name, ".open", n, 3) || n[1] == 0 || n[1] > 1000000 || n[2] > 1) return 0;
  segment->startMs = n[0];
  segment->rate = static_cast<std::uint32_t>(n[1]);
  segment->frames = 0;
  segment->follows = n[2] == 1;
  return 1;
}

int DecodeSegment(const unsigned char* bytes, std::size_t n, std::uint64_t from, std::uint64_t count,
                  std::vector<std::int16_t>* out, CSegmentDecode* found) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) return 0;
  CDecodeState state{bytes, n, 0, from, count, out, {}, false};
  // No seek, length or end-of-file callback is given, so the stream is read strictly forward.
  const bool init = FLAC__stream_decoder_init_stream(decoder, OnRead, nullptr, OnTell, nullptr, nullptr, OnWrite,
                                                     nullptr, OnError, &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  const bool read = init && FLAC__stream_decoder_process_until_end_of_metadata(decoder);
  // The result is dropped because OnWrite aborts on purpose once the wanted frames are out. How
  // far it came is told by found.
  if (read) (void)FLAC__stream_decoder_process_until_end_of_stream(decoder);
  FLAC__stream_decoder_delete(decoder);
  if (found != nullptr) *found = state.found;
  // 1 means only that the metadata was read; damage further on shows as fewer frames in found.
  return read ? 1 : 0;
}
