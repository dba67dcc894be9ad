// SPDX-License-Identifier: GPL-3.0-or-later
// The take through the engine's interface alone: record, stop, the automatic
// stop, the final drain in slices while capture goes on, and failed writes.

#include "EngineFixture.h"

#include <algorithm>
#include <iterator>

namespace enginetest {
namespace {

using engine::TakeState;

using EngineTake = EngineTest;

// A take begins with everything the ring holds and goes on with every block
// that arrives; the stop's drain writes all of it up to the stop, whether the
// ring had filled, wrapped, or turned over many times during the take.
TEST_P(EngineTake, ATakeBeginsWithTheRingsPastAndTheStopWritesEverythingUpToIt) {
  struct Case {
    const char* name;
    int before;  // arrivals before Record
    int during;  // arrivals while it records
  } cases[] = {
      {"nothing held yet", 0, 6},
      {"a ring not yet full", 5, 20},
      {"a wrapped ring", 50, 20},
      {"a take longer than the ring, many times over", 50, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(10);  // 40 blocks, 32 of them sound once full
    Arrive(c.before);
    const std::vector<int> past = RingNow();
    auto* wav = Record(Wav());
    EXPECT_EQ(engine->ElapsedBlocks(), past.size()) << "the take's clock starts with the past it holds";
    const std::string path = wav->GetFileName();
    Arrive(c.during);
    ASSERT_EQ(host.steps.size(), static_cast<std::size_t>(c.during));
    EXPECT_EQ(host.steps.back(), past.size() + c.during);
    int stopped = 0;
    std::unique_ptr<CSoundFile> file = Stop(&stopped);
    EXPECT_EQ(stopped, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(engine->Take(), TakeState::kNone);
    EXPECT_TRUE(host.ended.empty()) << "a stop the user asked for is no ending of the step";
    EXPECT_EQ(Seqs(path), Seq(past.empty() ? 1 : past.front(), seq));
    EXPECT_EQ(dev->TouchedWhileQueued(), 0);
  }
}

// TakeLimitMinutes reached: the step that completes the minute ends the take
// before the block that has just arrived, drains it once that arrival is
// handled, and tells the host; later arrivals go nowhere.
TEST_P(EngineTake, TheAutomaticStopEndsTheTakeBeforeTheBlockThatCompletesTheMinute) {
  Start(10);
  host.limitMinutes = 1;
  Arrive(50);
  const std::vector<int> past = RingNow();  // 19 .. 50
  auto* wav = Record(Wav());
  const std::string path = wav->GetFileName();
  // The clock holds the 32 blocks of the past; the 208th arrival makes 240.
  Arrive(207);
  ASSERT_TRUE(host.ended.empty());
  EXPECT_EQ(engine->Take(), TakeState::kRecording);
  Arrive(1);
  ASSERT_EQ(host.ended.size(), 1u);
  EXPECT_EQ(host.ended[0].how, CRecorderEngine::kStopAutomatic);
  EXPECT_EQ(host.ended[0].drained, 1);
  EXPECT_EQ(host.ended[0].minutes, 1u);
  EXPECT_EQ(host.ended[0].handledBefore, host.handled) << "told after the arrival was handled";
  EXPECT_EQ(engine->Take(), TakeState::kClosed);
  // 239 blocks: the past and every arrival but the one that completed the minute.
  EXPECT_EQ(Seqs(path), Seq(past.front(), seq - 1));
  Arrive(5);
  EXPECT_EQ(Seqs(path), Seq(past.front(), seq - 6)) << "nothing reaches a closed take";
  // The window's stop then finds it closed and names it.
  int stopped = 0;
  EXPECT_NE(Stop(&stopped), nullptr);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(host.ended.size(), 1u);
}

// The drain writes in slices and lets the arrivals in between. Capture aims
// the returning buffers at the drain's unwritten blocks from the first one
// on: each such block is written before capture reuses it, and nothing that
// arrived after the stop reaches the file.
TEST_P(EngineTake, TheDrainInSlicesWritesEveryBlockBeforeCaptureReusesItAndNothingAfterTheStop) {
  Start(30);  // 120 blocks, 112 of sound
  Arrive(230);
  bool draining = false;
  int budget = 100;
  int duringDrain = 0;
  auto* wav = Record(Wav([&] {
    if (!draining) return;
    const int before = budget;
    ReturnQueued(&budget);
    duringDrain += before - budget;
  }));
  const std::string path = wav->GetFileName();
  engine->SetFlushSliceMs(0);
  const int stopAt = seq;
  draining = true;
  int stopped = 0;
  std::unique_ptr<CSoundFile> file = Stop(&stopped);
  draining = false;
  EXPECT_EQ(stopped, 1);
  EXPECT_GT(duringDrain, 16) << "the buffers came round onto blocks still to be written";
  EXPECT_GT(host.handled, 230 + 16) << "and were handled during the drain";
  EXPECT_EQ(Seqs(path), Seq(119, stopAt));
  EXPECT_EQ(dev->TouchedWhileQueued(), 0);
  // Capture goes on unharmed: the next take begins with the ring as it is now.
  PumpUntil([&] { return host.handled == seq; });
  Arrive(3);
  const std::vector<int> next = RingNow();
  auto* again = Record(Wav());
  const std::string nextPath = again->GetFileName();
  Arrive(2);
  (void)Stop();
  EXPECT_EQ(Seqs(nextPath), Seq(next.front(), seq));
}

// A write that fails in the recording step ends the take (kStopFailed); the
// drain tries the block once more, so a failure that passes costs nothing,
// and one that stays (a full disk) leaves the blocks before it.
TEST_P(EngineTake, AFailedWriteInTheStepEndsTheTakeAndTheDrainKeepsWhatTheDiskTakes) {
  struct Case {
    const char* name;
    int failFrom, failOnly;
    int drained;
  } cases[] = {
      {"the disk is full from the fifth write", 5, 0, 0},
      {"only the fifth write fails", 0, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(10);
    Arrive(50);
    auto* take = Record(Fake());
    take->failFrom = c.failFrom;
    take->failOnly = c.failOnly;
    // Two writes a step: the third arrival's step meets the failure.
    Arrive(3);
    ASSERT_EQ(host.ended.size(), 1u);
    EXPECT_EQ(host.ended[0].how, CRecorderEngine::kStopFailed);
    EXPECT_EQ(host.ended[0].drained, c.drained);
    EXPECT_EQ(engine->Take(), TakeState::kClosed);
    EXPECT_EQ(take->closes, 1);
    // The take ends before the arrival whose step failed.
    EXPECT_EQ(take->blocks, c.drained ? Seq(19, seq - 1) : Seq(19, 22));
    Arrive(2);
    EXPECT_EQ(take->blocks, c.drained ? Seq(19, seq - 3) : Seq(19, 22));
    EXPECT_NE(Stop(), nullptr);
  }
}

// The very first write of a take on a full ring fails: its oldest block is
// the one capture takes next, and the arrival hands that block back to the
// device before the drain tries the take's blocks once more. The drain must
// not read it then (the device may be filling it): the take loses that one
// block, and holds nothing the device put there and nothing out of order.
TEST_P(EngineTake, TheDrainAfterAFailedStepReadsNoBlockTheDeviceHoldsAgain) {
  Start(10);
  Arrive(50);  // full: 19 .. 50, the oldest right behind the eight buffers
  auto* take = Record(Fake());
  take->failOnly = 1;
  take->onWrite = [&] {
    if (take->writes != 2) return;
    // The capture thread fills every queued buffer meanwhile, the one aimed
    // at the take's oldest block last (1000 .. 1007).
    std::vector<std::int16_t> sound(std::size_t{Block() / 2} * 8);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>(1000 + i / (Block() / 2));
    dev->Deliver(sound.data(), sound.size() * 2);
  };
  Arrive(1);
  ASSERT_EQ(host.ended.size(), 1u);
  EXPECT_EQ(host.ended[0].how, CRecorderEngine::kStopFailed);
  EXPECT_EQ(host.ended[0].drained, 1) << "the disk takes the rest";
  EXPECT_EQ(take->blocks, Seq(20, 50));
  EXPECT_NE(Stop(), nullptr);
}

// A write that fails in the stop's drain ends it there: the stop reports it,
// the blocks before it stay, and nothing is written after it, also while
// capture writes ahead of its buffers between the slices.
TEST_P(EngineTake, AFailedWriteInTheDrainEndsItWhereItFailed) {
  for (const bool arrivalsBetween : {false, true}) {
    SCOPED_TRACE(arrivalsBetween ? "with arrivals between the slices" : "in one go");
    Start(30);
    Arrive(230);
    int budget = 60;
    bool draining = false;
    auto* take = Record(Fake());
    take->onWrite = [&] {
      if (draining && arrivalsBetween) ReturnQueued(&budget);
    };
    take->failFrom = 31;
    engine->SetFlushSliceMs(0);
    draining = true;
    int stopped = 1;
    const std::unique_ptr<CSoundFile> file = Stop(&stopped);
    draining = false;
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(host.ended.empty());
    EXPECT_EQ(take->blocks, Seq(119, 148));
    EXPECT_EQ(take->closes, 1);
    EXPECT_EQ(dev->TouchedWhileQueued(), 0);
    if (arrivalsBetween) {
      EXPECT_GT(host.handled, 230);
    }
  }
}

// Writing a take's pending blocks before the ring goes (a new ring size while
// a take runs) lets the arrivals in between as the drain does; those blocks
// belong to the take as well, and the take on the new ring goes on after them.
TEST_P(EngineTake, ATakeThatRunsWhileTheRingIsReplacedLosesNoBlockThatArrived) {
  Start(30);
  Arrive(230);
  bool catchingUp = false;
  int budget = 40;
  auto* wav = Record(Wav([&] {
    if (catchingUp) ReturnQueued(&budget);
  }));
  const std::string path = wav->GetFileName();
  engine->SetFlushSliceMs(0);
  catchingUp = true;
  ASSERT_EQ(engine->ReplaceRing(AllocateRing(10), 10), 1);
  catchingUp = false;
  ASSERT_TRUE(PumpUntil([&] { return engine->Capture() == engine::CaptureState::kOn; }));
  EXPECT_EQ(engine->Blocks(), 40u);
  EXPECT_GT(host.handled, 230) << "blocks arrived while the take caught up";
  Arrive(6);
  (void)Stop();
  // Every block the engine took in from the take's first one on, in order;
  // only those the stop of capture handed back unheard are missing.
  std::vector<int> heard;
  for (const int s : host.arrivedSeqs)
    if (s >= 119) heard.push_back(s);
  const std::vector<int> written = Seqs(path);
  std::vector<int> missing;
  std::set_difference(heard.begin(), heard.end(), written.begin(), written.end(), std::back_inserter(missing));
  EXPECT_EQ(missing, std::vector<int>{}) << written.size() << " blocks written of " << heard.size() << " heard";
  EXPECT_EQ(written, heard);
}

// The engine's program runs with no window system at all: a core
// application, no platform plugin named, no display to reach.
TEST(EngineProgram, RunsWithoutAWindowSystem) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;
}

TOLLISK_ENGINE_AT_BOTH_RATES(EngineTake);

}  // namespace
}  // namespace enginetest
