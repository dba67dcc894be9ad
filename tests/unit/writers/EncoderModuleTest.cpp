// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder module's own contract, driven through its nine entries: what
// it accepts, what it checks before encoding, how it pulls its input and how
// it reports a failed write. Also the loader's refusal of anything but a full path.

#include "Mp3TestSupport.h"
#include "encoder/MpgeApi.h"
#include "platform/system/DynamicLibrary.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "writers/Recovery.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <bit>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace mp3test;

// The input side of the contract: how often and for how much it is asked.
int g_pulls = 0;
// Counts the pulls that ask for anything but one whole frame. The callback gets no context
// argument, so it reports through globals, which SetUp clears.
std::int32_t g_badCounts = 0;

// count is in bytes: a sample pair of 16-bit stereo takes 4. Each pull starts the tone where the
// one before it ended, so the encoder hears one unbroken sound, and since the result is 0 each
// time, that sound has no end.
std::int32_t TonePull(void* destination, std::int32_t count) {
  if (count != kMpgeFrameSamples * 4) ++g_badCounts;
  auto pcm = Tone(static_cast<std::int64_t>(g_pulls) * kMpgeFrameSamples, kMpgeFrameSamples);
  // Copies the smaller of the request and the samples at hand, so a wrong count cannot read past
  // pcm; g_badCounts still records it.
  std::memcpy(destination, pcm.data(),
              static_cast<std::size_t>(count) < pcm.size() * 2 ? static_cast<std::size_t>(count) : pcm.size() * 2);
  ++g_pulls;
  return 0;
}

// The -1 stands for no stated length; bits, rate and channels follow in that order.
const MPGE_InputDescriptor kInput = {TonePull, -1, 16, 44100, 2};

// Loads the module and looks up its nine entries by name. A missing library or entry shows in
// Complete(), which must hold before an entry is called. One run goes through Configure, detect,
// any number of frame calls, close and end, in that order.
struct Module {
  // The cast requires no more than two pointer types of the same size; that the name and the type
  // belong together is up to the caller.
  template <typename Fn>
  Fn Entry(const char* name) {
    return std::bit_cast<Fn>(loader.GetProcAddress(handle, name));
  }
  Module() : handle(loader.LoadLibrary(TOLLISK_MODULE_PATH)) {
    init = Entry<MPGE_initializeWork_t>("MPGE_initializeWork");
    set = Entry<MPGE_setConfigure_t>("MPGE_setConfigure");
    get = Entry<MPGE_getConfigure_t>("MPGE_getConfigure");
    detect = Entry<MPGE_detectConfigure_t>("MPGE_detectConfigure");
    frame = Entry<MPGE_processFrame_t>("MPGE_processFrame");
    close = Entry<MPGE_closeCoder_t>("MPGE_closeCoder");
    end = Entry<MPGE_endCoder_t>("MPGE_endCoder");
    version = Entry<MPGE_getVersion_t>("MPGE_getVersion");
    states = Entry<MPGE_getUnitStates_t>("MPGE_getUnitStates");
  }
  // Once the library is unloaded, the entry pointers no longer point at code.
  ~Module() {
    if (handle != nullptr) loader.FreeLibrary(handle);
  }
  bool Complete() const { return handle && init && set && get && detect && frame && close && end && version && states; }
  std::int32_t State() {
    // Preset, so a call that stores nothing shows up as -1.
    std::int32_t s = -1;
    states(&s);
    return s;
  }
  // Initialises and sends a whole, valid configuration.
  std::int32_t Configure(const std::string& output, const MPGE_InputDescriptor& input = kInput) {
    if (init() != 0) return 1;
    // Using | rather than || makes all four calls run and keeps a nonzero result from any of them.
    // Items are checked one at a time here; whether they fit together is left to detect.
    return set(MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK, &input) | set(MPGE_ITEM_OUTPUT, 0, output.c_str()) |
           set(MPGE_ITEM_MODE, 1, nullptr) | set(MPGE_ITEM_BITRATE, 128, nullptr);
  }

  // Must stay before handle: members are initialised in the order of declaration, and handle is
  // set by calling loader.
  CDynamicLibrary loader;
  LibraryHandle handle;
  MPGE_initializeWork_t init;
  MPGE_setConfigure_t set;
  MPGE_getConfigure_t get;
  MPGE_detectConfigure_t detect;
  MPGE_processFrame_t frame;
  MPGE_closeCoder_t close;
  MPGE_endCoder_t end;
  MPGE_getVersion_t version;
  MPGE_getUnitStates_t states;
};

class EncoderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can call these
    // entries without checking each pointer.
    ASSERT_TRUE(m.Complete());
    // The counters are global and would otherwise carry over from the test before.
    g_pulls = 0;
    g_badCounts = 0;
  }
  Module m;
  CTempDir dir;
};

TEST_F(EncoderModuleTest, SetConfigureTakesKnownItemsAndRefusesTheRest) {
  EXPECT_NE(m.set(MPGE_ITEM_MODE, 1, nullptr), 0) << "before initialisation";
  ASSERT_EQ(m.init(), 0);
  struct Case {
    std::int32_t item, value;
    const void* extra;
    bool accepted;
  };
  const Case cases[] = {
      {MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK, &kInput, true},
      {MPGE_ITEM_INPUT, 1, &kInput, false},
      {MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK, nullptr, false},
      {MPGE_ITEM_OUTPUT, 0, "/tmp/x.mp3", true},
      {MPGE_ITEM_OUTPUT, 0, nullptr, false},
      {MPGE_ITEM_OUTPUT, 0, "", false},
      {MPGE_ITEM_MODE, 4, nullptr, true},
      {MPGE_ITEM_MODE, 5, nullptr, false},
      {MPGE_ITEM_MODE, -1, nullptr, false},
      {MPGE_ITEM_BITRATE, 0, nullptr, false},
      {MPGE_ITEM_EMPHASIS, 3, nullptr, true},
      {MPGE_ITEM_EMPHASIS, 2, nullptr, false},
      {MPGE_ITEM_PSYCHO, 2, nullptr, false},
      {MPGE_ITEM_LOWPASS, -1, nullptr, false},
      {MPGE_ITEM_VBR, 9, nullptr, true},
      {MPGE_ITEM_VBR, 10, nullptr, false},
      {0, 0, nullptr, false},
      {5, 0, nullptr, false},
      {19, 0, nullptr, false},
  };
  // The cases act on one configuration in turn, so each item ends with the last value accepted for
  // it.
  for (const Case& c : cases)
    EXPECT_EQ(m.set(c.item, c.value, c.extra) == 0, c.accepted) << "item " << c.item << " value " << c.value;

  // What was accepted reads back; a refused value left the item as it was.
  struct Back {
    std::int32_t item, value;
  };
  // The mode stays 4 although 5 and -1 were tried after it. Bitrate, PSYCHO and LOWPASS had no
  // accepted value, so their 128, 1 and 0 are what init set.
  for (Back b :
       {Back{MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK}, Back{MPGE_ITEM_MODE, 4}, Back{MPGE_ITEM_BITRATE, 128},
        Back{MPGE_ITEM_EMPHASIS, 3}, Back{MPGE_ITEM_PSYCHO, 1}, Back{MPGE_ITEM_LOWPASS, 0}, Back{MPGE_ITEM_VBR, 9}}) {
    // No item expects this value, so a get that stores nothing fails the comparison.
    std::int32_t v = -100;
    EXPECT_EQ(m.get(b.item, &v), 0) << b.item;
    EXPECT_EQ(v, b.value) << b.item;
  }
  EXPECT_NE(m.end(), 0);  // nothing was encoded
}

TEST_F(EncoderModuleTest, DetectConfigureRefusesAnIncompleteOrForeignConfiguration) {
  const std::string out = dir.File("out.mp3");
  const auto input = [](std::int32_t bits, std::int32_t rate, std::int32_t channels) {
    return MPGE_InputDescriptor{TonePull, -1, bits, rate, channels};
  };
  struct Case {
    const char* name;
    // Returns 0 when each single item was accepted, so the refusal that follows comes from detect
    // and not from set.
    std::function<std::int32_t()> configure;
  };
  const MPGE_InputDescriptor rate22050 = input(16, 22050, 2), mono = input(16, 44100, 1), bits8 = input(8, 44100, 2);
  const MPGE_InputDescriptor noCallback = {nullptr, -1, 16, 44100, 2}, sized = {TonePull, 1000, 16, 44100, 2};
  const Case cases[] = {
      {"bitrate MPEG-1 Layer III lacks", [&] { return m.Configure(out) | m.set(MPGE_ITEM_BITRATE, 100, nullptr); }},
      {"no output file", [&] { return m.init() | m.set(MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK, &kInput); }},
      {"no input", [&] { return m.init() | m.set(MPGE_ITEM_OUTPUT, 0, out.c_str()); }},
      {"22050 Hz input", [&] { return m.Configure(out, rate22050); }},
      {"mono input", [&] { return m.Configure(out, mono); }},
      {"8-bit input", [&] { return m.Configure(out, bits8); }},
      {"no callback", [&] { return m.Configure(out, noCallback); }},
      {"a stated length", [&] { return m.Configure(out, sized); }},
      {"output folder missing", [&] { return m.Configure(dir.File("absent/out.mp3")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.configure(), 0);
    EXPECT_NE(m.detect(), 0);
    EXPECT_EQ(m.State(), MPGE_STATE_CONFIGURING);
    // No frame is encoded before a successful detect, and the callback is not asked for input
    // either.
    EXPECT_NE(m.frame(), 0);
    EXPECT_EQ(g_pulls, 0);
    // The end reports an error, as nothing was encoded, but it still takes the module back to
    // NONE, so the next case can initialise it again.
    EXPECT_NE(m.end(), 0);
    EXPECT_EQ(m.State(), MPGE_STATE_NONE);
  }
  // None of the refused configurations may create the output file.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out)));
}

// The state goes from NONE to CONFIGURING with the configuration, to READY with detect, to FLUSHED
// with close and back to NONE with end.
TEST_F(EncoderModuleTest, ARunPullsOneFramePerCallAndRewritesItsFirstFrameWithTheTag) {
  // The output exists with older, longer content: it is truncated.
  const std::string out = dir.File("out.mp3");
  {
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(400000, 'x'));
  }
  // Nothing of the run reaches the terminal.
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string console = dir.File("console.txt");
  std::FILE* capture = std::fopen(console.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  // Redirecting descriptors 1 and 2 catches output by any route, stdio or direct writes. The
  // flushes before it keep earlier test output out of the capture.
  const int savedOut = dup(1), savedErr = dup(2);
  dup2(fileno(capture), 1);
  dup2(fileno(capture), 2);

  EXPECT_EQ(m.State(), MPGE_STATE_NONE);
  ASSERT_EQ(m.Configure(out), 0);
  EXPECT_EQ(m.State(), MPGE_STATE_CONFIGURING);
  ASSERT_EQ(m.detect(), 0);
  EXPECT_EQ(m.State(), MPGE_STATE_READY);
  EXPECT_NE(m.set(MPGE_ITEM_BITRATE, 192, nullptr), 0) << "items are fixed once checked";
  for (int i = 0; i < 200; ++i) ASSERT_EQ(m.frame(), 0);
  EXPECT_EQ(g_pulls, 200);
  EXPECT_EQ(g_badCounts, 0);
  EXPECT_EQ(m.close(), 0);
  EXPECT_EQ(m.State(), MPGE_STATE_FLUSHED);
  EXPECT_EQ(m.end(), 0);
  EXPECT_EQ(m.State(), MPGE_STATE_NONE);

  // Text still in the buffers must go to the capture before the descriptors are switched back, or
  // it would reach the terminal unnoticed.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  // This is the POSIX close for the saved descriptors, not the module's entry.
  close(savedOut);
  close(savedErr);
  std::fclose(capture);
  EXPECT_EQ(ReadAll(console).size(), 0);

  const QByteArray data = ReadAll(out);
  // At 128 kbit/s and 44100 Hz a frame is 144 * 128000 / 44100 = 417.96 bytes on average, so 417
  // or 418. The bound for 200 frames is 86000 bytes, far below the 400000 of the old content.
  EXPECT_LT(data.size(), 200 * 420 + 2000);
  EXPECT_FALSE(data.contains("xxxx"));
  const FrameHeader first = ParseHeader(data, 0);
  ASSERT_TRUE(first.valid);
  // LAME marks a constant-bitrate file with Info, where a variable one carries Xing.
  EXPECT_TRUE(data.left(first.length).contains("Info"));

  std::int32_t version = 0;
  char text[128] = {};
  EXPECT_EQ(m.version(&version, text, sizeof text), 0);
  EXPECT_EQ(version, 0x0100);
  EXPECT_NE(std::string(text).find("LAME"), std::string::npos);
}

// On Linux /dev/full can be opened, so detect succeeds, but writing to it fails as on a full disk.
TEST_F(EncoderModuleTest, AFailedWriteIsReportedByTheFrameAndByTheEnd) {
  ASSERT_EQ(m.Configure("/dev/full"), 0);
  ASSERT_EQ(m.detect(), 0);
  int failedAt = -1;
  // Output is buffered, so the failure may appear some frames late; 2000 frames bound the wait.
  for (int i = 0; i < 2000 && failedAt < 0; ++i)
    if (m.frame() != 0) failedAt = i;
  EXPECT_GE(failedAt, 0);
  // The result is not checked here: what counts is that end still reports the error afterwards.
  m.close();
  EXPECT_NE(m.end(), 0);
  EXPECT_EQ(m.State(), MPGE_STATE_NONE);
}

// The disk fills while a take is written: the file keeps every frame that
// reached it whole and ends there, however the refused write cut the last one.
TEST_F(EncoderModuleTest, AWriteTheDiskTakesOnlyInPartLeavesTheFileEndingOnAWholeFrame) {
  struct Case {
    const char* what;
    // The most bytes the output file may reach.
    rlim_t room;
    int flushEvery;  // frames between the writer's flushes; 0: none
  };
  const Case cases[] = {
      {"the buffer's second write cut short", 100000, 0},
      {"a flush cut short", 20000, 10},
      {"not even the first frame fits", 300, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.File("full.mp3");
    // This entry is not among the nine that Complete() covers, so it is checked on its own.
    const auto flush = m.Entry<MPGE_flushOutput_t>(kMpgeFlushEntryName);
    ASSERT_NE(flush, nullptr);
    const int result = WithFileSizeLimit(c.room, [&] {
      // 99 cannot be confused with the results 0 to 3 built below.
      if (m.Configure(out) != 0 || m.detect() != 0) return 99;
      int refused = 0;
      // Counting from 1 puts the first flush after the tenth frame, and the loop stops at the
      // first refusal.
      for (int i = 1; i <= 2000 && !refused; ++i)
        refused = m.frame() != 0 || (c.flushEvery > 0 && i % c.flushEvery == 0 && flush() != 0);
      (void)m.close();
      return (refused ? 1 : 0) | (m.end() != 0 ? 2 : 0);
    });
    EXPECT_EQ(result, 3) << "1: a frame or flush failed, 2: the end reported it";
    const QByteArray data = ReadAll(out);
    ASSERT_LE(static_cast<rlim_t>(data.size()), c.room);
    // 418 bytes is the longest frame at this bitrate. With room for 300, not one whole frame fits,
    // so the file must be empty.
    if (c.room < 418) {
      EXPECT_EQ(data.size(), 0);
      continue;
    }
    // With a room of 100000, at least 99583 bytes must remain.
    EXPECT_GT(static_cast<rlim_t>(data.size()), c.room - 418) << "no more than the part of one frame is lost";
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    CRepairPlan plan;
    ASSERT_EQ(PlanMp3Repair(bytes.data(), bytes.size(), &plan), 1);
    // The repair plan leaves the file as it is, so it found no part of a frame to cut from the
    // end.
    EXPECT_EQ(plan.unchanged, 1) << "ends on a whole frame: " << plan.length << " of " << bytes.size() << " bytes";
  }
}

TEST(DynamicLibraryTest, LoadsByFullPathOnlyEvenFromTheModulesOwnFolder) {
  CDynamicLibrary loader;
  const QFileInfo module(TOLLISK_MODULE_PATH);
  const std::string cwd = QDir::currentPath().toStdString();
  // The module now lies in the current folder, so the two refusals below come from the form of the
  // path and not from a missing file.
  ASSERT_TRUE(QDir::setCurrent(module.absolutePath()));
  const std::string name = module.fileName().toStdString();
  EXPECT_EQ(loader.LoadLibrary(name), nullptr);
  EXPECT_EQ(loader.LoadLibrary("./" + name), nullptr);
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  QDir::setCurrent(QString::fromStdString(cwd));

  LibraryHandle h = loader.LoadLibrary(TOLLISK_MODULE_PATH);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(loader.GetProcAddress(h, "MPGE_processFrame"), nullptr);
  EXPECT_EQ(loader.GetProcAddress(h, "MPGE_absent"), nullptr);
  // Success is 1 here, unlike the module's own entries, which return 0.
  EXPECT_EQ(loader.FreeLibrary(h), 1);
}

}  // namespace
