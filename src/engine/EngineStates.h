// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The states of the recording engine and the window, and every transition
// between them, as tables. Nested event loops (a drain's slices, a dialog
// opened while a take starts or is named, a save of the past) let requests
// arrive in the middle of another one; whether such a request is taken,
// refused or left to wait is read from these tables, not from flags spread
// over the code. docs/ARCHITECTURE.md shows the same tables.
//
// A machine refuses an event its table has no row for: Fire returns 0 and
// the state stays, and the caller treats the request as not taken.

#include <cstddef>
#include <cstdint>

namespace engine {

// The take: the file that Record starts, from the press to its name.
enum class TakeState : std::uint8_t {
  kNone,        // no take; Record starts one
  kPreparing,   // Record was pressed: the writer is being made (its warning box may be up)
  kRecording,   // the writer is open; every arrival writes to it
  kCatchingUp,  // still recording, but the rest of the ring is written now (before the ring is replaced)
  kEnding,      // the recording step found the automatic stop or a failed write during an arrival;
                // the drain starts once that arrival has been handled
  kDraining,    // the final drain: the rest of the ring goes to the file, in slices
  kSyncing,     // the file is closed and goes to the disk before it is named
  kClosed,      // on the disk, unnamed: the window names it next
  kNaming,      // the window names it (Save As, the automatic name, the trash)
};

enum class TakeEvent : std::uint8_t {
  kPress,       // Record with no take
  kOpened,      // the writer opened on the ring's past
  kNotOpened,   // no writer, a writer of another rate, or it could not open
  kCatchUp,     // write what the ring holds now, and record on
  kCaughtUp,
  kStepEnds,    // the automatic stop or a failed write, found inside an arrival
  kDrain,       // stop: write the rest and close
  kDrained,     // the drain is over and the file closed (written or failed)
  kSynced,      // the sync is over (done or failed)
  kName,
  kReleased,    // the window has named or discarded the file and lets it go
};

// Capture: the device and the ring it fills.
enum class CaptureState : std::uint8_t {
  kOff,        // no device open
  kOn,         // buffers cycle through the ring
  kInArrival,  // a block is being handled; the ring is not in order until it is
  kReplacing,  // stopped; a new ring (or the same at another rate) is installed once the stop's buffers are by
  kWaiting,    // no sound server answered the start: it is tried again with growing waits
};

enum class CaptureEvent : std::uint8_t {
  kStarted,
  kArrived,
  kHandled,
  kStopped,
  kReplace,
  kInstalled,  // the ring is in place; capture is started on it next (kStarted) or stays off
  kNoServer,   // a start found no sound server (and nothing else to open)
};

// The saves of the past: a queue of readers; the first is written.
enum class PastState : std::uint8_t {
  kIdle,
  kWriting,  // the first save is written in slices; others asked meanwhile wait their turn
};

enum class PastEvent : std::uint8_t {
  kQueued,   // the first save of an empty queue
  kJoined,   // another save joins while one is written
  kDone,     // a save ended and others wait
  kEmptied,  // the last save ended
};

// An action that waits behind the blocks the device kept (Record, a save of the past).
// Each posted action is counted; the machine leaves kWaiting when the last has run.
enum class BehindState : std::uint8_t { kNone, kWaiting };
enum class BehindEvent : std::uint8_t { kPosted, kLastRan };

// A split of the take's file: its end is fixed, the next file is being made.
enum class SplitState : std::uint8_t {
  kNone,
  kWaiting,  // the take's file ends at the split point; the next file begins there once it is handed over
};
enum class SplitEvent : std::uint8_t {
  kAsked,    // Split, or the take's file has its minutes
  kSplit,    // the next file records from the split point
  kDropped,  // the take ended, caught up or had no next file first: the file it has holds on
};

// The window's life.
enum class LifeState : std::uint8_t {
  kOpen,
  kEndRequested,    // a signal or the session manager asked; the take in hand is saved, then the window ends
  kEnded,           // the window's loop is told to end (closed, or the automatic stop of /a)
  kEndedOnRequest,  // ended, and asked to end: code beneath a dialog's loop takes the ending's way
};
enum class LifeEvent : std::uint8_t { kOpened, kEndAsked, kEnded };

template <class S, class E>
struct Transition {
  S from;
  E event;
  S to;
};

// One machine over one table.
template <class S, class E, std::size_t N>
class CStateMachine {
 public:
  constexpr explicit CStateMachine(const Transition<S, E> (&table)[N], S start) : m_table(&table[0]), m_state(start) {}
  S State() const { return m_state; }
  // Whether the table has a row for the event in the current state.
  bool Accepts(E event) const { return Find(m_state, event) != nullptr; }
  // Takes the row's transition: 1, or 0 when the table has none (the state stays).
  int Fire(E event) {
    const Transition<S, E>* row = Find(m_state, event);
    if (row == nullptr) return 0;
    m_state = row->to;
    return 1;
  }
  const Transition<S, E>* begin() const { return m_table; }
  const Transition<S, E>* end() const { return m_table + N; }

 private:
  const Transition<S, E>* Find(S state, E event) const {
    for (const Transition<S, E>& row : *this)
      if (row.from == state && row.event == event) return &row;
    return nullptr;
  }
  const Transition<S, E>* m_table;
  S m_state;
};

extern const Transition<TakeState, TakeEvent> kTakeTable[13];
extern const Transition<CaptureState, CaptureEvent> kCaptureTable[11];
extern const Transition<PastState, PastEvent> kPastTable[4];
extern const Transition<BehindState, BehindEvent> kBehindTable[3];
extern const Transition<LifeState, LifeEvent> kLifeTable[5];
extern const Transition<SplitState, SplitEvent> kSplitTable[3];

using CTakeMachine = CStateMachine<TakeState, TakeEvent, 13>;
using CCaptureMachine = CStateMachine<CaptureState, CaptureEvent, 11>;
using CPastMachine = CStateMachine<PastState, PastEvent, 4>;
using CBehindMachine = CStateMachine<BehindState, BehindEvent, 3>;
using CLifeMachine = CStateMachine<LifeState, LifeEvent, 5>;
using CSplitMachine = CStateMachine<SplitState, SplitEvent, 3>;

const char* Name(TakeState state);
const char* Name(CaptureState state);
const char* Name(PastState state);
const char* Name(LifeState state);
const char* Name(BehindState state);
const char* Name(SplitState state);
const char* Name(TakeEvent event);
const char* Name(CaptureEvent event);
const char* Name(PastEvent event);
const char* Name(BehindEvent event);
const char* Name(LifeEvent event);
const char* Name(SplitEvent event);

// Record pressed in this state of the take: taken (a start, a stop, or the
// naming of a take the automatic stop ended), or ignored because the take is
// already being started, written out or named.
bool RecordTakenIn(TakeState state);

}  // namespace engine
