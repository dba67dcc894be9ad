// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One segment of the past on disk: about a minute of capture sound as FLAC,
// named after the wall-clock time of its first sample. A finished segment is
// "<start ms>-<rate>-<frames>-<follows>.flac"; one being written is
// "<start ms>-<rate>-<follows>.open", and an .open file found at start was cut
// off by a crash. `follows`: it goes on from the segment before it without a
// gap (it was cut for its length, not by a break in capture).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CPastSegment {
  std::string path;
  std::int64_t startMs = 0;
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  bool follows = false;
  std::int64_t EndMs() const { return rate == 0 ? startMs : startMs + static_cast<std::int64_t>(frames * 1000 / rate); }
};

std::string FinishedSegmentName(const CPastSegment& segment);
std::string OpenSegmentName(const CPastSegment& segment);
// 1 when the name is a finished segment's (path and bytes are left as they are).
int ParseFinishedSegmentName(const std::string& name, CPastSegment* segment);
int ParseOpenSegmentName(const std::string& name, CPastSegment* segment);

// What DecodeSegment found: the sample frames of its whole frames, and where
// the last whole frame ends (a frame whose checksum fails, and everything
// after it, is not kept: the cut a crash leaves).
struct CSegmentDecode {
  std::uint64_t frames = 0;
  std::uint64_t wholeBytes = 0;
};
// Decodes a segment's bytes (16-bit stereo FLAC) and appends the interleaved
// samples of frames from .. from+count-1 to *out (out may be null: only the
// count). 1 when the stream could be read from its start.
int DecodeSegment(const unsigned char* bytes, std::size_t n, std::uint64_t from, std::uint64_t count,
                  std::vector<std::int16_t>* out, CSegmentDecode* found);
