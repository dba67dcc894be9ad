// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One timeline over the past on disk and the ring: pieces of sound, oldest
// first, each with the wall-clock time of its first sample. A piece that
// follows the one before it (at the same rate) goes on from it sample for
// sample, so its place is counted in samples from the first piece of its run,
// never from its own clock time: a stretch across the seam between two
// segments, or between the disk and the ring, has no sample twice and none
// missing. Between runs lies a gap (the program did not run, or capture broke
// off): a stretch across it says how long it was and never fills it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct CTimelinePiece {
  std::int64_t startMs = 0;
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  bool follows = false;
};

// Frames from .. from+count-1 of one piece.
struct CTimelineCut {
  std::size_t piece = 0;
  std::uint64_t from = 0;
  std::uint64_t count = 0;
};

struct CTimelinePlan {
  std::vector<CTimelineCut> cuts;  // oldest first
  std::uint64_t frames = 0;        // of all cuts
  std::int64_t gapMs = 0;          // time in the stretch with no sound
};

// The last `frames` of the timeline's time at `rate` up to nowMs: sound where
// there is some, and the gaps between runs counted as the time they took.
// Pieces at another rate count as gaps. Time after the newest sound is a gap
// too once it is longer than a device's hand-over may keep sound back
// (kTrailingGapMs): the program has just started, or capture stopped.
inline constexpr std::int64_t kTrailingGapMs = 3000;
CTimelinePlan PlanLastSeconds(const std::vector<CTimelinePiece>& pieces, std::uint32_t rate, std::uint64_t frames,
                              std::int64_t nowMs);
// The sound between fromMs and toMs of the wall clock.
CTimelinePlan PlanStretch(const std::vector<CTimelinePiece>& pieces, std::uint32_t rate, std::int64_t fromMs,
                          std::int64_t toMs);

// What the timeline holds: its first and last moment with sound, and the
// time between them when nothing was heard (the gaps between runs).
struct CTimelineSpan {
  bool any = false;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  std::int64_t gapMs = 0;
};
CTimelineSpan SpanOf(const std::vector<CTimelinePiece>& pieces);

// A stretch of the local clock as a user gives it, From and To as seconds of
// the day (0 to 86399), read as /s HH:MM[:SS]-HH:MM[:SS] reads it: a To
// before its From runs across midnight (up to kMaxClockStretchSeconds; a
// longer one is a To before its From), and a stretch that would begin later
// than nowMs is yesterday's. kNothingHeld: it does not meet what `held` spans.
enum class ClockStretchVerdict { kTaken, kSameTime, kToBeforeFrom, kNothingHeld };
struct CClockStretch {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
};
ClockStretchVerdict ClockStretchOf(std::uint32_t fromSecond, std::uint32_t toSecond, std::int64_t nowMs,
                                   const CTimelineSpan& held, CClockStretch* stretch);
