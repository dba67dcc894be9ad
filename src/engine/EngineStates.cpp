// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineStates.h"

namespace engine {

using TS = TakeState;
using TE = TakeEvent;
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
const Transition<CaptureState, CaptureEvent> kCaptureTable[8] = {
    {CS::kOff, CE::kStarted, CS::kOn},
    {CS::kOn, CE::kArrived, CS::kInArrival},
    {CS::kInArrival, CE::kHandled, CS::kOn},
    {CS::kOn, CE::kStopped, CS::kOff},
    {CS::kOn, CE::kReplace, CS::kReplacing},
    {CS::kOff, CE::kReplace, CS::kReplacing},
    // Asked again before the first replacement was installed: the later one wins.
    {CS::kReplacing, CE::kReplace, CS::kReplacing},
    {CS::kReplacing, CE::kInstalled, CS::kOff},
};

using PS = PastState;
using PE = PastEvent;
const Transition<PastState, PastEvent> kPastTable[4] = {
    {PS::kIdle, PE::kQueued, PS::kWriting},
    {PS::kWriting, PE::kJoined, PS::kWriting},
    {PS::kWriting, PE::kDone, PS::kWriting},
    {PS::kWriting, PE::kEmptied, PS::kIdle},
};

const Transition<BehindState, BehindEvent> kBehindTable[3] = {
    {BehindState::kNone, BehindEvent::kPosted, BehindState::kWaiting},
    {BehindState::kWaiting, BehindEvent::kPosted, BehindState::kWaiting},
    {BehindState::kWaiting, BehindEvent::kLastRan, BehindState::kNone},
};

using LS = LifeState;
using LE = LifeEvent;
const Transition<LifeState, LifeEvent> kLifeTable[5] = {
    {LS::kOpen, LE::kEndAsked, LS::kEndRequested},
    {LS::kOpen, LE::kEnded, LS::kEnded},
    {LS::kEndRequested, LE::kEnded, LS::kEndedOnRequest},
    {LS::kEnded, LE::kEndAsked, LS::kEndedOnRequest},
    {LS::kEnded, LE::kOpened, LS::kOpen},
};

const char* Name(TakeState state) {
  switch (state) {
    case TS::kNone: return "none";
    case TS::kPreparing: return "preparing";
    case TS::kRecording: return "recording";
    case TS::kCatchingUp: return "catching-up";
    case TS::kEnding: return "ending";
    case TS::kDraining: return "draining";
    case TS::kSyncing: return "syncing";
    case TS::kClosed: return "closed";
    case TS::kNaming: return "naming";
  }
  return "?";
}

const char* Name(CaptureState state) {
  switch (state) {
    case CS::kOff: return "off";
    case CS::kOn: return "on";
    case CS::kInArrival: return "in-arrival";
    case CS::kReplacing: return "replacing";
  }
  return "?";
}

const char* Name(PastState state) { return state == PS::kIdle ? "idle" : "writing"; }

const char* Name(LifeState state) {
  switch (state) {
    case LS::kOpen: return "open";
    case LS::kEndRequested: return "end-requested";
    case LS::kEnded: return "ended";
    case LS::kEndedOnRequest: return "ended-on-request";
  }
  return "?";
}

const char* Name(BehindState state) { return state == BehindState::kNone ? "none" : "waiting"; }

const char* Name(TakeEvent event) {
  switch (event) {
    case TE::kPress: return "press";
    case TE::kOpened: return "opened";
    case TE::kNotOpened: return "not-opened";
    case TE::kCatchUp: return "catch-up";
    case TE::kCaughtUp: return "caught-up";
    case TE::kStepEnds: return "step-ends";
    case TE::kDrain: return "drain";
    case TE::kDrained: return "drained";
    case TE::kSynced: return "synced";
    case TE::kName: return "name";
    case TE::kReleased: return "released";
  }
  return "?";
}

const char* Name(CaptureEvent event) {
  switch (event) {
    case CE::kStarted: return "started";
    case CE::kArrived: return "arrived";
    case CE::kHandled: return "handled";
    case CE::kStopped: return "stopped";
    case CE::kReplace: return "replace";
    case CE::kInstalled: return "installed";
  }
  return "?";
}

const char* Name(PastEvent event) {
  switch (event) {
    case PE::kQueued: return "queued";
    case PE::kJoined: return "joined";
    case PE::kDone: return "done";
    case PE::kEmptied: return "emptied";
  }
  return "?";
}

const char* Name(BehindEvent event) { return event == BehindEvent::kPosted ? "posted" : "last-ran"; }

const char* Name(LifeEvent event) {
  switch (event) {
    case LE::kOpened: return "opened";
    case LE::kEndAsked: return "end-asked";
    case LE::kEnded: return "ended";
  }
  return "?";
}

bool RecordTakenIn(TakeState state) {
  return state == TS::kNone || state == TS::kRecording || state == TS::kClosed;
}

}  // namespace engine
