// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineStates.h"

namespace engine {

using TS = TakeState;
using TE = TakeEvent;
// A take runs none, preparing, recording, draining, syncing, closed, naming and back to none. The
// drain is entered straight from kRecording or by way of kEnding. Neither kPreparing nor
// kCatchingUp has a kDrain row, so Fire returns 0 for a stop there and the take stays as it is;
// from kCatchingUp only kCaughtUp leads out.
const Transition<TakeState, TakeEvent> kTakeTable[13] = {
    {TS::kNone, TE::kPress, TS::kPreparing},
    {TS::kPreparing, TE::kOpened, TS::kRecording},
    {TS::kPreparing, TE::kNotOpened, TS::kNone},
    {TS::kRecording, TE::kCatchUp, TS::kCatchingUp},
    {TS::kCatchingUp, TE::kCaughtUp, TS::kRecording},
    {TS::kRecording, TE::kStepEnds, TS::kEnding},
    {TS::kRecording, TE::kDrain, TS::kDraining},
    {TS::kEnding, TE::kDrain, TS::kDraining},
    {TS::kDraining, TE::kDrained, TS::kSyncing},
    {TS::kSyncing, TE::kSynced, TS::kClosed},
    {TS::kClosed, TE::kName, TS::kNaming},
    {TS::kNaming, TE::kReleased, TS::kNone},
    // The window goes with the take closed and unnamed: it is discarded, to the trash.
    {TS::kClosed, TE::kReleased, TS::kNone},
};

using CS = CaptureState;
using CE = CaptureEvent;
// kReplace has rows only from kOff and kReplacing, so a running or waiting capture has to fire
// kStopped first: on, off, replacing, off, then on again with kStarted. kInArrival accepts
// kHandled alone, which keeps a stop from being taken in the middle of a block.
const Transition<CaptureState, CaptureEvent> kCaptureTable[11] = {
    {CS::kOff, CE::kStarted, CS::kOn},
    {CS::kOn, CE::kArrived, CS::kInArrival},
    {CS::kInArrival, CE::kHandled, CS::kOn},
    {CS::kOn, CE::kStopped, CS::kOff},
    // Capture is stopped first, so its buffers come back before the new ring is installed.
    {CS::kOff, CE::kReplace, CS::kReplacing},
    // Asked again before the first replacement was installed: the later one wins.
    {CS::kReplacing, CE::kReplace, CS::kReplacing},
    {CS::kReplacing, CE::kInstalled, CS::kOff},
    // No server yet (a session that starts its programs before its sound
    // server): the start is tried again until one answers, or capture stops.
    {CS::kOff, CE::kNoServer, CS::kWaiting},
    {CS::kWaiting, CE::kNoServer, CS::kWaiting},
    {CS::kWaiting, CE::kStarted, CS::kOn},
    {CS::kWaiting, CE::kStopped, CS::kOff},
};

using PS = PastState;
using PE = PastEvent;
// The table holds no queue length, so the caller picks the event: kQueued is refused while
// writing, kJoined while idle. Two saves give kQueued, kJoined, kDone, kEmptied. The rows that
// stay in kWriting still matter, because Fire returns 1 for them and 0 for a refusal.
const Transition<PastState, PastEvent> kPastTable[4] = {
    {PS::kIdle, PE::kQueued, PS::kWriting},
    {PS::kWriting, PE::kJoined, PS::kWriting},
    {PS::kWriting, PE::kDone, PS::kWriting},
    {PS::kWriting, PE::kEmptied, PS::kIdle},
};

// kLastRan leaves kWaiting however many posts came before, so it may be fired only when the
// caller's count reaches zero.
const Transition<BehindState, BehindEvent> kBehindTable[3] = {
    {BehindState::kNone, BehindEvent::kPosted, BehindState::kWaiting},
    {BehindState::kWaiting, BehindEvent::kPosted, BehindState::kWaiting},
    {BehindState::kWaiting, BehindEvent::kLastRan, BehindState::kNone},
};

// Unlike kPosted above, a second kAsked while waiting is refused: one split is pending at a time.
const Transition<SplitState, SplitEvent> kSplitTable[3] = {
    {SplitState::kNone, SplitEvent::kAsked, SplitState::kWaiting},
    {SplitState::kWaiting, SplitEvent::kSplit, SplitState::kNone},
    {SplitState::kWaiting, SplitEvent::kDropped, SplitState::kNone},
};

using LS = LifeState;
using LE = LifeEvent;
// Both orders of kEndAsked and kEnded meet in kEndedOnRequest, which no row leaves; only a plain
// kEnded can open again. The count must match the rows: a spare zeroed row would read as kOpen,
// kOpened, kOpen and make an event accepted that is now refused.
const Transition<LifeState, LifeEvent> kLifeTable[5] = {
    {LS::kOpen, LE::kEndAsked, LS::kEndRequested},
    {LS::kOpen, LE::kEnded, LS::kEnded},
    {LS::kEndRequested, LE::kEnded, LS::kEndedOnRequest},
    {LS::kEnded, LE::kEndAsked, LS::kEndedOnRequest},
    {LS::kEnded, LE::kOpened, LS::kOpen},
};

// The names the docs' tables use, in the order of each enum.
namespace {
constexpr const char* kTakeStates[] = {"none",       "preparing", "recording", "catching-up", "ending",
                                       "draining",   "syncing",   "closed",    "naming"};
constexpr const char* kTakeEvents[] = {"press",     "opened",  "not-opened", "catch-up", "caught-up", "step-ends",
                                       "drain",     "drained", "synced",     "name",     "released"};
constexpr const char* kCaptureStates[] = {"off", "on", "in-arrival", "replacing", "waiting"};
constexpr const char* kCaptureEvents[] = {"started", "arrived", "handled", "stopped", "replace", "installed", "no-server"};
constexpr const char* kPastStates[] = {"idle", "writing"};
constexpr const char* kPastEvents[] = {"queued", "joined", "done", "emptied"};
constexpr const char* kBehindStates[] = {"none", "waiting"};
constexpr const char* kBehindEvents[] = {"posted", "last-ran"};
constexpr const char* kLifeStates[] = {"open", "end-requested", "ended", "ended-on-request"};
constexpr const char* kLifeEvents[] = {"opened", "end-asked", "ended"};
constexpr const char* kSplitStates[] = {"none", "waiting"};
constexpr const char* kSplitEvents[] = {"asked", "split", "dropped"};

template <class E, std::size_t N>
const char* NameIn(const char* const (&names)[N], E value) {
  const auto i = static_cast<std::size_t>(value);
  // N comes from the array's initializers, so an enumerator appended without a name yields "?"
  // instead of a read past the end. One inserted in the middle shifts the later names unnoticed.
  return i < N ? names[i] : "?";
}
}  // namespace

const char* Name(TakeState state) { return NameIn(kTakeStates, state); }
const char* Name(TakeEvent event) { return NameIn(kTakeEvents, event); }
const char* Name(CaptureState state) { return NameIn(kCaptureStates, state); }
const char* Name(CaptureEvent event) { return NameIn(kCaptureEvents, event); }
const char* Name(PastState state) { return NameIn(kPastStates, state); }
const char* Name(PastEvent event) { return NameIn(kPastEvents, event); }
const char* Name(BehindState state) { return NameIn(kBehindStates, state); }
const char* Name(BehindEvent event) { return NameIn(kBehindEvents, event); }
const char* Name(LifeState state) { return NameIn(kLifeStates, state); }
const char* Name(LifeEvent event) { return NameIn(kLifeEvents, event); }
const char* Name(SplitState state) { return NameIn(kSplitStates, state); }
const char* Name(SplitEvent event) { return NameIn(kSplitEvents, event); }

// This list is kept by hand beside kTakeTable: the three states are those with a row for kPress,
// kDrain and kName respectively, apart from kEnding, whose drain is already due. A change to those
// rows needs a look here too.
bool RecordTakenIn(TakeState state) {
  return state == TS::kNone || state == TS::kRecording || state == TS::kClosed;
}

}  // namespace engine
