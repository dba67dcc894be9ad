// SPDX-License-Identifier: GPL-3.0-or-later
#include "past/PastTimeline.h"

#include "platform/system/PastFolder.h"

#include <algorithm>

namespace {

// A run of pieces that go on from each other: first .. last, its start the
// first's clock time, its frames counted across all of them.
struct CRun {
  // Indexes into the pieces, both ends included.
  std::size_t first = 0;
  std::size_t last = 0;
  std::int64_t startMs = 0;
  std::uint32_t rate = 0;
  std::uint64_t frames = 0;
  // Counted from the samples, so the clock times of later pieces have no say: two pieces of
  // 2880000 frames at 48000 end 120000 ms after the start.
  std::int64_t EndMs() const { return rate == 0 ? startMs : startMs + static_cast<std::int64_t>(frames * 1000 / rate); }
};

std::vector<CRun> Runs(const std::vector<CTimelinePiece>& pieces) {
  std::vector<CRun> runs;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const CTimelinePiece& p = pieces[i];
    // A skipped piece still takes up its index, so the piece behind it fails the last + 1 test
    // below and begins a new run even when it follows.
    if (p.frames == 0 || p.rate == 0) continue;
    if (!runs.empty() && p.follows && runs.back().last + 1 == i && runs.back().rate == p.rate) {
      runs.back().last = i;
      runs.back().frames += p.frames;
      continue;
    }
    runs.push_back(CRun{i, i, p.startMs, p.rate, p.frames});
  }
  return runs;
}

// Frames a .. b-1 of a run, as cuts of its pieces.
void CutRun(const std::vector<CTimelinePiece>& pieces, const CRun& run, std::uint64_t a, std::uint64_t b,
            CTimelinePlan* plan) {
  // Where piece i begins, in frames from the start of the run.
  std::uint64_t offset = 0;
  for (std::size_t i = run.first; i <= run.last; ++i) {
    const std::uint64_t frames = pieces[i].frames;
    // The part of a .. b that falls in this piece. With pieces of 100 and 50 frames, a 80 and b
    // 120 give 20 frames from 80 of the first and 20 from 0 of the second.
    const std::uint64_t from = std::max(a, offset);
    const std::uint64_t to = std::min(b, offset + frames);
    if (from < to) {
      plan->cuts.push_back(CTimelineCut{i, from - offset, to - from});
      plan->frames += to - from;
    }
    offset += frames;
  }
}

}  // namespace

CTimelinePlan PlanLastSeconds(const std::vector<CTimelinePiece>& pieces, std::uint32_t rate, std::uint64_t frames,
                              std::int64_t nowMs) {
  CTimelinePlan plan;
  const std::vector<CRun> runs = Runs(pieces);
  if (rate == 0) return plan;
  // The time still to be filled, in frames at `rate`; sound and gaps both draw on it.
  std::uint64_t left = frames;
  // Newest first; each run's share is put in front of the later ones'.
  std::vector<std::pair<std::size_t, std::uint64_t>> taken;  // run, frames from its end
  std::int64_t gapFrames = 0;
  if (!runs.empty() && nowMs - runs.back().EndMs() > kTrailingGapMs) {
    // Ten seconds of silence at 48000 use up 480000 frames, or all that is left if that is less.
    const std::uint64_t after = std::min(left, static_cast<std::uint64_t>(nowMs - runs.back().EndMs()) * rate / 1000);
    left -= after;
    gapFrames += static_cast<std::int64_t>(after);
  }
  for (std::size_t k = runs.size(); k-- > 0 && left > 0;) {
    const CRun& run = runs[k];
    if (run.rate == rate) {
      const std::uint64_t take = std::min(left, run.frames);
      taken.emplace_back(k, take);
      left -= take;
    } else {
      // Another rate's sound is not this file's: its time is a gap.
      const std::uint64_t span = std::min(left, run.frames * rate / run.rate);
      left -= span;
      gapFrames += static_cast<std::int64_t>(span);
    }
    // Before the oldest run there is nothing to measure a gap against, so that time is not counted
    // in gapMs.
    if (k == 0 || left == 0) break;
    // When the clock was set back, a run can start before the one ahead of it ends. Without the 0
    // the negative gap would turn into a huge unsigned number.
    const std::int64_t gapMs = std::max<std::int64_t>(0, run.startMs - runs[k - 1].EndMs());
    const std::uint64_t gap = std::min(left, static_cast<std::uint64_t>(gapMs) * rate / 1000);
    left -= gap;
    gapFrames += static_cast<std::int64_t>(gap);
  }
  // taken is newest first, so walking it backwards puts the cuts oldest first.
  for (std::size_t i = taken.size(); i-- > 0;) {
    const CRun& run = runs[taken[i].first];
    CutRun(pieces, run, run.frames - taken[i].second, run.frames, &plan);
  }
  // Asked for 60 s, with a newest run of 20 s ending now, 10 s of gap and a long run before it,
  // the plan holds 50 s of sound and a gapMs of 10000.
  plan.gapMs = gapFrames * 1000 / rate;
  return plan;
}

CTimelinePlan PlanStretch(const std::vector<CTimelinePiece>& pieces, std::uint32_t rate, std::int64_t fromMs,
                          std::int64_t toMs) {
  CTimelinePlan plan;
  if (rate == 0 || toMs <= fromMs) return plan;
  // The frame of the run at a clock time, held between 0 and the run's length. A run wholly
  // outside the stretch gets the same value for both ends and adds no cut.
  const auto at = [rate](const CRun& run, std::int64_t ms) {
    const std::int64_t into = std::max<std::int64_t>(0, ms - run.startMs);
    return std::min<std::uint64_t>(run.frames, static_cast<std::uint64_t>(into) * rate / 1000);
  };
  for (const CRun& run : Runs(pieces)) {
    if (run.rate != rate) continue;
    const std::uint64_t a = at(run, fromMs);
    const std::uint64_t b = at(run, toMs);
    if (a < b) CutRun(pieces, run, a, b, &plan);
  }
  const std::int64_t heard = static_cast<std::int64_t>(plan.frames * 1000 / rate);
  // What is not heard is gap, including sound at another rate. Runs that overlap on the clock can
  // hold more sound than the stretch has time, hence the 0.
  plan.gapMs = std::max<std::int64_t>(0, (toMs - fromMs) - heard);
  return plan;
}

CTimelineSpan SpanOf(const std::vector<CTimelinePiece>& pieces) {
  CTimelineSpan span;
  for (const CRun& run : Runs(pieces)) {
    // Measured from the latest end so far, so overlapping runs add no gap.
    if (span.any && run.startMs > span.toMs) span.gapMs += run.startMs - span.toMs;
    if (!span.any) span.fromMs = run.startMs;
    span.toMs = span.any ? std::max(span.toMs, run.EndMs()) : run.EndMs();
    span.any = true;
  }
  return span;
}

ClockStretchVerdict ClockStretchOf(std::uint32_t fromSecond, std::uint32_t toSecond, std::int64_t nowMs,
                                   const CTimelineSpan& held, CClockStretch* stretch) {
  const std::uint32_t seconds = ClockStretchSeconds(fromSecond, toSecond);
  if (seconds == 0) return ClockStretchVerdict::kSameTime;
  if (seconds > kMaxClockStretchSeconds) return ClockStretchVerdict::kToBeforeFrom;
  // Filled in before the test against held, so the times are also there with kNothingHeld; the two
  // verdicts above leave *stretch alone.
  stretch->fromMs = LocalClockTimeMs(fromSecond, nowMs);
  // Counted on from the start instead of converted from toSecond, so an end after midnight needs
  // no case of its own.
  stretch->toMs = stretch->fromMs + std::int64_t{seconds} * 1000;
  // Stretches that only touch the held span at one end do not meet it.
  if (!held.any || stretch->toMs <= held.fromMs || stretch->fromMs >= held.toMs) return ClockStretchVerdict::kNothingHeld;
  return ClockStretchVerdict::kTaken;
}
