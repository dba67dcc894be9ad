// SPDX-License-Identifier: GPL-3.0-or-later
// The walk of the state tables: every row is taken by a real engine, brought
// into the row's state through its interface and sent the row's event the way
// the program sends it; every pair no row names is refused. And the nested
// cases the tables keep apart: a Record that meets a drain, a stop found
// inside an arrival, a save asked for while one is written, a replacement
// asked twice.

#include "EngineFixture.h"

#include <QTimer>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace enginetest {
namespace {

using engine::BehindEvent;
using engine::BehindState;
using engine::CaptureEvent;
using engine::CaptureState;
using engine::LifeEvent;
using engine::LifeState;
using engine::PastEvent;
using engine::PastState;
using engine::TakeEvent;
using engine::TakeState;

template <class E>
constexpr int Count();
template <> constexpr int Count<TakeState>() { return static_cast<int>(TakeState::kNaming) + 1; }
template <> constexpr int Count<TakeEvent>() { return static_cast<int>(TakeEvent::kReleased) + 1; }
template <> constexpr int Count<CaptureState>() { return static_cast<int>(CaptureState::kWaiting) + 1; }
template <> constexpr int Count<CaptureEvent>() { return static_cast<int>(CaptureEvent::kNoServer) + 1; }
template <> constexpr int Count<PastState>() { return static_cast<int>(PastState::kWriting) + 1; }
template <> constexpr int Count<PastEvent>() { return static_cast<int>(PastEvent::kEmptied) + 1; }
template <> constexpr int Count<BehindState>() { return static_cast<int>(BehindState::kWaiting) + 1; }
template <> constexpr int Count<BehindEvent>() { return static_cast<int>(BehindEvent::kLastRan) + 1; }
template <> constexpr int Count<LifeState>() { return static_cast<int>(LifeState::kEndedOnRequest) + 1; }
template <> constexpr int Count<LifeEvent>() { return static_cast<int>(LifeEvent::kEnded) + 1; }
template <> constexpr int Count<engine::SplitState>() { return static_cast<int>(engine::SplitState::kWaiting) + 1; }
template <> constexpr int Count<engine::SplitEvent>() { return static_cast<int>(engine::SplitEvent::kDropped) + 1; }

// The events that lead from `start` to each state the table reaches.
template <class S, class E, std::size_t N>
std::map<S, std::vector<E>> Paths(const engine::Transition<S, E> (&table)[N], S start) {
  std::map<S, std::vector<E>> paths{{start, {}}};
  std::deque<S> pending{start};
  while (!pending.empty()) {
    const S s = pending.front();
    pending.pop_front();
    for (const auto& row : table)
      if (row.from == s && paths.emplace(row.to, paths[s]).second) {
        paths[row.to].push_back(row.event);
        pending.push_back(row.to);
      }
  }
  return paths;
}

// Over one table: no two rows for one state and event, every state reached
// from the start, and every pair no row names refused with the state kept.
template <class S, class E, std::size_t N>
void ExpectOnlyTheRowsAreTaken(const engine::Transition<S, E> (&table)[N], S start) {
  using Machine = engine::CStateMachine<S, E, N>;
  const std::map<S, std::vector<E>> paths = Paths(table, start);
  std::set<std::pair<S, E>> rows;
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << engine::Name(row.from) << " --" << engine::Name(row.event) << "-->");
    EXPECT_TRUE(rows.emplace(row.from, row.event).second) << "two rows for one state and event";
  }
  for (int si = 0; si < Count<S>(); ++si) {
    const auto s = static_cast<S>(si);
    SCOPED_TRACE(engine::Name(s));
    ASSERT_TRUE(paths.count(s)) << "no way into this state";
    for (int ei = 0; ei < Count<E>(); ++ei) {
      const auto e = static_cast<E>(ei);
      SCOPED_TRACE(engine::Name(e));
      // Into the state the way the program gets there: event by event from the start.
      Machine m(table, start);
      for (const E step : paths.at(s)) ASSERT_EQ(m.Fire(step), 1);
      ASSERT_EQ(m.State(), s);
      const bool named = rows.count({s, e}) != 0;
      EXPECT_EQ(m.Accepts(e), named);
      const int fired = m.Fire(e);
      EXPECT_EQ(fired, named ? 1 : 0);
      if (!named) {
        EXPECT_EQ(m.State(), s) << "a refused event leaves the state";
      }
    }
  }
}

TEST(EngineTables, EveryStateIsReachedAndEveryPairNoRowNamesIsRefused) {
  ExpectOnlyTheRowsAreTaken(engine::kTakeTable, TakeState::kNone);
  ExpectOnlyTheRowsAreTaken(engine::kCaptureTable, CaptureState::kOff);
  ExpectOnlyTheRowsAreTaken(engine::kPastTable, PastState::kIdle);
  ExpectOnlyTheRowsAreTaken(engine::kBehindTable, BehindState::kNone);
  ExpectOnlyTheRowsAreTaken(engine::kLifeTable, LifeState::kOpen);
  ExpectOnlyTheRowsAreTaken(engine::kSplitTable, engine::SplitState::kNone);
}

// The window owns its life's machine: each row, reached from kOpen by the
// events the window fires, leads where the row says.
TEST(EngineTables, TheWindowsLifeTakesEachRowFromItsOpening) {
  const auto paths = Paths(engine::kLifeTable, LifeState::kOpen);
  for (const auto& row : engine::kLifeTable) {
    SCOPED_TRACE(testing::Message() << engine::Name(row.from) << " --" << engine::Name(row.event) << "-->");
    engine::CLifeMachine life(engine::kLifeTable, LifeState::kOpen);
    for (const LifeEvent step : paths.at(row.from)) ASSERT_EQ(life.Fire(step), 1);
    ASSERT_EQ(life.State(), row.from);
    EXPECT_EQ(life.Fire(row.event), 1);
    EXPECT_EQ(life.State(), row.to);
  }
}

// What a walk saw: the state just before the event and just after it.
template <class S>
struct Seen {
  S from;
  S to;
};

// A row no walk takes: the test says so (a new row needs its walk).
template <class S, class E>
Seen<S> NoWalk(S from, E event) {
  ADD_FAILURE() << "no walk for " << engine::Name(from) << " --" << engine::Name(event) << "-->";
  return {from, from};
}

class EngineStates : public EngineTest {
 protected:
  // A take recording on a wrapped 10-second ring, its 32 blocks of past still to be written.
  CFakeTake* Recording() {
    Start(10);
    Arrive(50);
    return Record(Fake());
  }
  // A one-minute take on a full 60-second ring: its past, 9 .. 240, puts 232
  // blocks on its clock, so the eighth arrival completes the minute with most
  // of the past still to be drained.
  CFakeTake* RecordingTheLastMinute() {
    Start(60);
    host.limitMinutes = 1;
    Arrive(240);
    return Record(Fake());
  }
  // The take's state inside its first write once `armed`, and inside its sync.
  void WatchTake(CFakeTake* take, bool* armed, TakeState* inWrite, TakeState* inSync) {
    take->onWrite = [this, armed, inWrite] {
      if (*armed) {
        *inWrite = engine->Take();
        *armed = false;
      }
    };
    take->output->onSync = [this, inSync] {
      *inSync = engine->Take();
      return 1;
    };
  }

  Seen<TakeState> WalkTake(TakeState from, TakeEvent event);
  Seen<CaptureState> WalkCapture(CaptureState from, CaptureEvent event);
  Seen<PastState> WalkPast(PastState from, PastEvent event);
  Seen<BehindState> WalkBehind(BehindState from, BehindEvent event);
};

Seen<TakeState> EngineStates::WalkTake(TakeState from, TakeEvent event) {
  using TS = TakeState;
  using TE = TakeEvent;
  const auto is = [&](TS s, TE e) { return from == s && event == e; };
  TS before = TS::kNone, after = TS::kNone, inWrite = TS::kNone, inSync = TS::kNone;
  bool armed = false;
  if (is(TS::kNone, TE::kPress)) {
    Start(10);
    before = engine->Take();
    EXPECT_EQ(engine->BeginTake(), 1);
    return {before, engine->Take()};
  }
  if (is(TS::kPreparing, TE::kOpened)) {
    Start(10);
    (void)engine->BeginTake();
    before = engine->Take();
    EXPECT_EQ(engine->StartTake(Fake()), 1);
    return {before, engine->Take()};
  }
  if (is(TS::kPreparing, TE::kNotOpened)) {
    // No writer, one that could not open, one made for the other rate: each
    // leaves no take, and Record may be pressed again.
    std::unique_ptr<CFakeTake> closed = std::make_unique<CFakeTake>(Block());
    std::unique_ptr<CSoundFile> writers[] = {nullptr, std::move(closed), Fake(OtherBlock())};
    Start(10);
    for (auto& writer : writers) {
      EXPECT_EQ(engine->BeginTake(), 1);
      before = engine->Take();
      EXPECT_EQ(engine->StartTake(std::move(writer)), 0);
      after = engine->Take();
      if (after != TS::kNone || before != TS::kPreparing) break;
    }
    EXPECT_EQ(engine->TakeFile(), nullptr);
    return {before, after};
  }
  if (is(TS::kRecording, TE::kCatchUp) || is(TS::kCatchingUp, TE::kCaughtUp)) {
    CFakeTake* take = Recording();
    WatchTake(take, &armed, &inWrite, &inSync);
    before = engine->Take();
    armed = true;
    EXPECT_EQ(engine->CatchUpTake(), 1);
    EXPECT_EQ(take->blocks, Seq(19, 50));
    return event == TE::kCatchUp ? Seen<TS>{before, inWrite} : Seen<TS>{inWrite, engine->Take()};
  }
  if (is(TS::kRecording, TE::kStepEnds) || is(TS::kEnding, TE::kDrain)) {
    CFakeTake* take = RecordingTheLastMinute();
    WatchTake(take, &armed, &inWrite, &inSync);
    TS inArrival = TS::kNone, inHandled = TS::kNone;
    host.onArrived = [&] {
      if (engine->ElapsedBlocks() == 239) inArrival = engine->Take();
    };
    host.onHandled = [&] {
      if (engine->Take() == TS::kEnding) {
        inHandled = TS::kEnding;
        armed = true;  // the next write is the drain's
      }
    };
    Arrive(8);
    EXPECT_EQ(host.ended.size(), 1u);
    EXPECT_EQ(take->blocks, Seq(9, seq - 1));
    return event == TE::kStepEnds ? Seen<TS>{inArrival, inHandled} : Seen<TS>{inHandled, inWrite};
  }
  if (is(TS::kRecording, TE::kDrain) || is(TS::kDraining, TE::kDrained) || is(TS::kSyncing, TE::kSynced)) {
    CFakeTake* take = Recording();
    WatchTake(take, &armed, &inWrite, &inSync);
    before = engine->Take();
    armed = true;
    EXPECT_EQ(engine->StopTake(), 1);
    after = engine->Take();
    if (event == TE::kDrain) return {before, inWrite};
    return event == TE::kDrained ? Seen<TS>{inWrite, inSync} : Seen<TS>{inSync, after};
  }
  if (is(TS::kClosed, TE::kName) || is(TS::kNaming, TE::kReleased) || is(TS::kClosed, TE::kReleased)) {
    (void)Recording();
    EXPECT_EQ(engine->StopTake(), 1);
    if (from == TS::kClosed && event == TE::kReleased) {
      // The window goes with the take unnamed.
      before = engine->Take();
      EXPECT_NE(engine->ReleaseTake(), nullptr);
      return {before, engine->Take()};
    }
    before = engine->Take();
    EXPECT_EQ(engine->NameTake(), 1);
    if (event == TE::kName) return {before, engine->Take()};
    before = engine->Take();
    EXPECT_NE(engine->ReleaseTake(), nullptr);
    return {before, engine->Take()};
  }
  return NoWalk(from, event);
}

Seen<CaptureState> EngineStates::WalkCapture(CaptureState from, CaptureEvent event) {
  using CS = CaptureState;
  using CE = CaptureEvent;
  const auto is = [&](CS s, CE e) { return from == s && event == e; };
  const auto fresh = [&] { Create(10); };
  // Its start finds no sound server `times` times in a row.
  const auto waiting = [&](int times) {
    fresh();
    plainDevice.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER, times);
    EXPECT_EQ(engine->StartCapture(), 0);
    EXPECT_EQ(host.waiting, 1);
    EXPECT_TRUE(host.started.empty()) << "no failure is told";
  };
  if (is(CS::kOff, CE::kStarted)) {
    fresh();
    const CS before = engine->Capture();
    EXPECT_EQ(engine->StartCapture(), 1);
    return {before, engine->Capture()};
  }
  if (is(CS::kOff, CE::kNoServer)) {
    fresh();
    plainDevice.FailStep(CSimulatedWaveIn::kOpen, WAVERR_NOSERVER);
    const CS before = engine->Capture();
    EXPECT_EQ(engine->StartCapture(), 0);
    EXPECT_EQ(host.waiting, 1);
    EXPECT_EQ(engine->ServerRetryMs(), 100u);
    return {before, engine->Capture()};
  }
  if (is(CS::kWaiting, CE::kNoServer)) {
    // The try after the first wait finds none either: the next wait is twice as long.
    waiting(2);
    const CS before = engine->Capture();
    const int opens = plainDevice.Calls(CSimulatedWaveIn::kOpen);
    EXPECT_TRUE(WaitUntil([&] { return plainDevice.Calls(CSimulatedWaveIn::kOpen) > opens; }));
    EXPECT_EQ(engine->ServerRetryMs(), 200u);
    EXPECT_EQ(host.waiting, 1) << "told once";
    return {before, engine->Capture()};
  }
  if (is(CS::kWaiting, CE::kStarted)) {
    // The server answers the next try: capture starts on the ring, its past beginning there.
    waiting(1);
    const CS before = engine->Capture();
    EXPECT_TRUE(WaitUntil([&] { return engine->Capture() == CS::kOn; }));
    EXPECT_EQ(host.started, std::vector<int>{1});
    EXPECT_EQ(engine->ServerRetryMs(), 0u);
    Arrive(2);
    EXPECT_EQ(engine->BufferedBlocks(), 2u);
    return {before, engine->Capture()};
  }
  if (is(CS::kWaiting, CE::kStopped)) {
    // Stopped while waiting (the window ends): no try is left scheduled.
    waiting(1000);
    const CS before = engine->Capture();
    EXPECT_EQ(engine->StopCapture(), 0) << "no device was open";
    EXPECT_EQ(engine->ServerRetryMs(), 0u);
    EXPECT_FALSE(engine->WaitingForServer());
    plainDevice.FailStep(CSimulatedWaveIn::kOpen, 0);  // the device opens again for the walks after
    return {before, engine->Capture()};
  }
  if (is(CS::kOn, CE::kArrived) || is(CS::kInArrival, CE::kHandled)) {
    Start(10);
    const CS before = engine->Capture();
    CS inArrival = CS::kOff, inHandled = CS::kOff;
    host.onArrived = [&] { inArrival = engine->Capture(); };
    host.onHandled = [&] { inHandled = engine->Capture(); };
    Arrive(1);
    return event == CE::kArrived ? Seen<CS>{before, inArrival} : Seen<CS>{inArrival, inHandled};
  }
  if (is(CS::kOn, CE::kStopped)) {
    Start(10);
    const CS before = engine->Capture();
    EXPECT_EQ(engine->StopCapture(), 1);
    EXPECT_FALSE(plainDevice.IsOpen());
    return {before, engine->Capture()};
  }
  if (is(CS::kOff, CE::kReplace)) {
    // ReplaceRing stops capture itself before it asks; stopped before or not, the walk is the same.
    Start(10);
    Arrive(3);
    (void)engine->StopCapture();
    const CS before = engine->Capture();
    EXPECT_EQ(engine->ReplaceRing(AllocateRing(20), 20), 1);
    const CS after = engine->Capture();
    EXPECT_TRUE(PumpUntil([&] { return engine->Capture() == CS::kOn; }));
    EXPECT_EQ(engine->Blocks(), 80u);
    return {before, after};
  }
  if (is(CS::kReplacing, CE::kReplace)) {
    // Asked twice before the first is installed: the later ring wins, and the
    // one in between is let go (each installed in turn).
    Start(10);
    Arrive(3);
    EXPECT_EQ(engine->ReplaceRing(AllocateRing(20), 20), 1);
    const CS before = engine->Capture();
    char* second = AllocateRing(15);
    EXPECT_EQ(engine->ReplaceRing(second, 15), 1);
    const CS after = engine->Capture();
    EXPECT_TRUE(PumpUntil([&] { return engine->Ring() == second && engine->Capture() == CS::kOn; }));
    EXPECT_EQ(engine->Ring(), second);
    EXPECT_EQ(engine->BufferSeconds(), 15u);
    EXPECT_EQ(engine->Blocks(), 60u);
    EXPECT_EQ(engine->Capture(), CS::kOn);
    EXPECT_EQ(plainDevice.QueuedCount(), 8u);
    for (const WAVEHDR* h : plainDevice.Queue()) {
      EXPECT_GE(h->lpData, second);
      EXPECT_LT(h->lpData, second + ring::RingBytes(15));
    }
    Arrive(2);
    EXPECT_EQ(engine->BufferedBlocks(), 2u);
    return {before, after};
  }
  if (is(CS::kReplacing, CE::kInstalled)) {
    // Installed, capture stays off when the device will not open on it.
    Start(10);
    char* next = AllocateRing(20);
    EXPECT_EQ(engine->ReplaceRing(next, 20), 1);
    const CS before = engine->Capture();
    plainDevice.FailStep(CSimulatedWaveIn::kOpen);
    EXPECT_TRUE(PumpUntil([&] { return host.started.size() == 2; }));
    EXPECT_EQ(host.started.back(), 0);
    EXPECT_EQ(engine->Ring(), next);
    return {before, engine->Capture()};
  }
  return NoWalk(from, event);
}

Seen<PastState> EngineStates::WalkPast(PastState from, PastEvent event) {
  using PS = PastState;
  using PE = PastEvent;
  Start(10);
  Arrive(50);  // wrapped: the save is written in two runs, with a slice between
  engine->SetFlushSliceMs(0);
  const PS idle = engine->Past();
  PS inFirst = PS::kIdle, joinedBefore = PS::kIdle, joinedAfter = PS::kIdle, firstDone = PS::kIdle,
     lastDone = PS::kWriting;
  int queued = -1;
  const bool two = !(from == PS::kIdle && event == PE::kQueued) && !(event == PE::kEmptied);
  auto first = Fake();
  CFakeTake* raw = first.get();
  first->onWrite = [&] {
    if (raw->writes != 1) return;
    inFirst = engine->Past();
    if (!two) return;
    // Asked for again, handled between the first save's slices.
    QMetaObject::invokeMethod(engine.get(), [&] {
      joinedBefore = engine->Past();
      std::uint32_t start = 0;
      EXPECT_EQ(engine->PastStart(&start), 1);
      queued = engine->QueuePast(Fake(), start, [&](const CRecorderEngine::CPastWritten&) { lastDone = engine->Past(); });
      joinedAfter = engine->Past();
    }, Qt::QueuedConnection);
  };
  std::uint32_t start = 0;
  EXPECT_EQ(engine->PastStart(&start), 1);
  EXPECT_EQ(engine->QueuePast(std::move(first), start,
                              [&](const CRecorderEngine::CPastWritten&) {
                                firstDone = engine->Past();
                                if (!two) lastDone = firstDone;
                              }),
            1);
  EXPECT_EQ(engine->Past(), PS::kIdle);
  if (two) {
    EXPECT_EQ(queued, 0) << "queued behind the one being written";
  }
  if (from == PS::kIdle && event == PE::kQueued) return {idle, inFirst};
  if (event == PE::kJoined) return {joinedBefore, joinedAfter};
  if (event == PE::kDone) return {inFirst, firstDone};
  if (event == PE::kEmptied) return {inFirst, lastDone};
  return NoWalk(from, event);
}

Seen<BehindState> EngineStates::WalkBehind(BehindState from, BehindEvent event) {
  using BS = BehindState;
  const auto state = [this] { return engine->BehindPending() ? BS::kWaiting : BS::kNone; };
  // Idle, the device keeps blocks back in batches: three wait unposted.
  Start(10, true);
  for (int i = 0; i < 3; ++i) EXPECT_NE(ReturnOne(), nullptr);
  EXPECT_EQ(batchingDevice.WaitingBuffers(), 3u);
  const BS none = state();
  EXPECT_TRUE(engine->RunBehindWaitingCapture(7));
  const BS posted = state();
  if (from == BS::kNone && event == BehindEvent::kPosted) {
    EXPECT_TRUE(PumpUntil([&] { return host.behind.size() == 1; }));
    return {none, posted};
  }
  if (from == BS::kWaiting && event == BehindEvent::kLastRan) {
    EXPECT_TRUE(PumpUntil([&] { return host.behind.size() == 1; }));
    EXPECT_EQ(host.handledAtBehind, std::vector<int>{3}) << "behind every block heard before it";
    return {posted, state()};
  }
  if (from == BS::kWaiting && event == BehindEvent::kPosted) {
    // Batches again before the first ran (a take let go): a second action
    // waits behind what is kept back then, and the machine waits for both.
    engine->UpdateCaptureBatch();
    for (int i = 0; i < 2; ++i) EXPECT_NE(ReturnOne(), nullptr);
    const BS before = state();
    EXPECT_TRUE(engine->RunBehindWaitingCapture(8));
    const BS after = state();
    std::vector<BS> whenRun;
    host.onBehind = [&] { whenRun.push_back(state()); };
    EXPECT_TRUE(PumpUntil([&] { return host.behind.size() == 2; }));
    EXPECT_EQ(whenRun, (std::vector<BS>{BS::kWaiting, BS::kNone})) << "the first to run leaves the second waiting";
    EXPECT_EQ(host.behind, (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(host.handledAtBehind, (std::vector<int>{3, 5}));
    return {before, after};
  }
  return NoWalk(from, event);
}

// Each row of the table walked: the engine seen in the row's state, then in the one it names.
template <class S, class E, std::size_t N, class Walk>
void ExpectEveryRowWalked(const char* machine, const engine::Transition<S, E> (&table)[N], Walk walk) {
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << machine << ": " << engine::Name(row.from) << " --" << engine::Name(row.event)
                                    << "-->");
    const Seen<S> seen = walk(row.from, row.event);
    EXPECT_STREQ(engine::Name(seen.from), engine::Name(row.from));
    EXPECT_STREQ(engine::Name(seen.to), engine::Name(row.to));
  }
}

// Every row of every engine table, taken by a real engine.
TEST_P(EngineStates, EveryRowIsTakenByTheEngineAsTheProgramTakesIt) {
  ExpectEveryRowWalked("take", engine::kTakeTable, [this](TakeState s, TakeEvent e) { return WalkTake(s, e); });
  ExpectEveryRowWalked("capture", engine::kCaptureTable,
                       [this](CaptureState s, CaptureEvent e) { return WalkCapture(s, e); });
  ExpectEveryRowWalked("past", engine::kPastTable, [this](PastState s, PastEvent e) { return WalkPast(s, e); });
  ExpectEveryRowWalked("behind", engine::kBehindTable, [this](BehindState s, BehindEvent e) { return WalkBehind(s, e); });
}

// A Record pressed while the take catches up, drains or syncs (from their
// nested loops) is refused and leaves the take as it was; each goes on to its end.
TEST_P(EngineStates, ARecordThatMeetsADrainIsRefused) {
  std::vector<std::pair<TakeState, int>> pressed;  // the state met; BeginTake's answer, -1 when not tried
  const auto press = [&] {
    const TakeState met = engine->Take();
    pressed.emplace_back(met, engine::RecordTakenIn(met) ? engine->BeginTake() : -1);
    EXPECT_EQ(engine->Take(), met);
  };
  const auto pressDuring = [&](CFakeTake* take) {
    take->onWrite = [&, take] {
      if (take->writes == 1) QMetaObject::invokeMethod(engine.get(), press, Qt::QueuedConnection);
    };
    take->output->onSync = [&] {
      press();
      return 1;
    };
  };
  // Written in two runs (the ring has wrapped), with the window let in between.
  CFakeTake* take = Recording();
  engine->SetFlushSliceMs(0);
  pressDuring(take);
  EXPECT_EQ(engine->CatchUpTake(), 1);
  EXPECT_EQ(take->blocks, Seq(19, 50));
  (void)Stop();
  take = Recording();
  engine->SetFlushSliceMs(0);
  pressDuring(take);
  EXPECT_EQ(engine->StopTake(), 1);
  ASSERT_EQ(pressed.size(), 4u);
  EXPECT_EQ(pressed[0].first, TakeState::kCatchingUp);
  EXPECT_EQ(pressed[1].first, TakeState::kSyncing) << "the first take's stop";
  EXPECT_EQ(pressed[2].first, TakeState::kDraining);
  EXPECT_EQ(pressed[3].first, TakeState::kSyncing);
  for (const auto& [met, answer] : pressed) EXPECT_EQ(answer, -1) << engine::Name(met);
  EXPECT_EQ(engine->Take(), TakeState::kClosed);
  EXPECT_EQ(take->blocks, Seq(19, 50));
}

// The step finds the automatic stop inside an arrival: the take is kEnding
// while that arrival is handled, its buffer goes back to the device, and only
// then does the drain begin, outside the arrival.
TEST_P(EngineStates, AStopFoundInsideAnArrivalDrainsOnlyOnceTheArrivalIsHandled) {
  CFakeTake* take = RecordingTheLastMinute();
  int writesAtStep = -1, writesAtHandled = -1;
  std::size_t queuedAtHandled = 0;
  CaptureState captureInDrain = CaptureState::kInArrival;
  host.onStep = [&] { writesAtStep = take->writes; };
  host.onHandled = [&] {
    if (engine->Take() != TakeState::kEnding) return;
    writesAtHandled = take->writes;
    queuedAtHandled = plainDevice.QueuedCount();
    take->onWrite = [&] { captureInDrain = engine->Capture(); };
  };
  Arrive(8);
  ASSERT_EQ(host.ended.size(), 1u);
  EXPECT_EQ(writesAtHandled, writesAtStep) << "the step's own writes only";
  EXPECT_EQ(queuedAtHandled, 8u) << "the buffer is back with the device before the drain";
  EXPECT_EQ(captureInDrain, CaptureState::kOn) << "the drain runs outside the arrival";
  EXPECT_EQ(take->blocks, Seq(9, seq - 1));
}

TOLLISK_ENGINE_AT_BOTH_RATES(EngineStates);

}  // namespace
}  // namespace enginetest
