// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 writer against a fake encoder module: the order of the Open steps,
// each way Open can fail and what Close then releases, the staging arithmetic
// and its limits, and the staging area between two recordings.

#include "FakeEncoderLibrary.h"
#include "support/FakeUserDialogs.h"
#include "support/FileLock.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CMp3File.h"
#include "writers/Mp3Options.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr std::uint32_t kBlock = 44100;
const std::vector<std::string> kOpenCalls7 = {"initializeWork", "setConfigure 1", "setConfigure 2",
                                              "setConfigure 3", "setConfigure 4", "setConfigure 17",
                                              "setConfigure 8", "setConfigure 9", "detectConfigure"};
const std::vector<std::string> kCloseCalls = {"closeCoder", "endCoder", "wait 500", "free"};

// A block whose bytes tell where in the stream they came from.
std::vector<unsigned char> Block(std::uint32_t index, std::uint32_t bytes = kBlock) {
  std::vector<unsigned char> b(bytes);
  for (std::uint32_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>((index * 131 + i * 7 + i / 251) & 0xff);
  return b;
}

class Mp3WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeEncoderScript();
    g_stagedBytes = 0;
    g_frameBytes = 0;
  }

  std::unique_ptr<CMp3File> MakeWriter(std::unique_ptr<IOutputFile> file = nullptr) {
    auto w = std::make_unique<CMp3File>(
        &dialogs, &library, [](std::uint32_t ms) { g_fake.log.push_back("wait " + std::to_string(ms)); },
        std::move(file));
    w->SetModulePath("/opt/test/encoder.so");
    // A clock that stands still unless a test moves it: no flush falls due.
    w->SetMonotonicClock([this] { return now; });
    return w;
  }

  // The log from the given position on.
  std::vector<std::string> LogFrom(std::size_t from) const {
    return {g_fake.log.begin() + static_cast<std::ptrdiff_t>(std::min(from, g_fake.log.size())), g_fake.log.end()};
  }

  CTempDir dir;
  CFakeUserDialogs dialogs;
  CFakeEncoderLibrary library;
  std::uint64_t now = 0;
};

TEST(Mp3OptionsTest, MapsEveryStoredIndexAndFallsBackOutsideTheChoices) {
  struct Case {
    std::int32_t (*map)(std::int32_t);
    std::int32_t index, value;
  };
  const Case cases[] = {
      {Mp3ChannelTypeToMode, 0, 1},  {Mp3ChannelTypeToMode, 1, 0}, {Mp3ChannelTypeToMode, 2, 2},
      {Mp3ChannelTypeToMode, 3, 3},  {Mp3ChannelTypeToMode, 4, 4}, {Mp3ChannelTypeToMode, 5, 1},
      {Mp3ChannelTypeToMode, -1, 1}, {Mp3BitRateToKbps, 0, 32},    {Mp3BitRateToKbps, 5, 80},
      {Mp3BitRateToKbps, 8, 128},    {Mp3BitRateToKbps, 9, 160},   {Mp3BitRateToKbps, 13, 320},
      {Mp3BitRateToKbps, 14, 128},   {Mp3BitRateToKbps, -1, 128},  {Mp3EmphasisToCode, 0, 0},
      {Mp3EmphasisToCode, 1, 1},     {Mp3EmphasisToCode, 2, 3},    {Mp3EmphasisToCode, 3, 0},
      {Mp3EmphasisToCode, -7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.map(c.index), c.value) << "index " << c.index;
  const std::int32_t all[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (std::int32_t i = 0; i < 14; ++i) EXPECT_EQ(Mp3BitRateToKbps(i), all[i]);
}

TEST_F(Mp3WriterTest, OpenLooksUpAllEntriesThenSendsTheItemsInOrder) {
  struct Case {
    std::int32_t vbr;
    std::vector<std::int32_t> items, values;
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 17, 8, 9}, {2, 0, 3, 256, 3, 0, 1}},
      {1, {1, 2, 3, 4, 17, 8, 9, 18}, {2, 0, 3, 256, 3, 0, 1, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vbr " + std::to_string(c.vbr));
    SetUp();
    library.lookups.clear();
    auto w = MakeWriter();
    w->SetEncoderOptions(3, 256, 3, 0, 1, c.vbr, 7);
    ASSERT_EQ(w->Open(dir.Path()), 1);
    EXPECT_EQ(w->IsOpen(), 1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(library.loadedPath, "/opt/test/encoder.so");
    std::vector<std::string> lookups(std::begin(kMpgeEntryNames), std::end(kMpgeEntryNames));
    lookups.push_back(kMpgeFlushEntryName);  // optional, after the nine
    EXPECT_EQ(library.lookups, lookups);
    EXPECT_EQ(g_fake.items, c.items);
    EXPECT_EQ(g_fake.values, c.values);
    EXPECT_EQ(g_fake.log.back(), "detectConfigure");
    // The input is the capture format through the writer's callback, an open-ended stream.
    EXPECT_EQ(g_fake.input.callback, &EncoderInputCallback);
    EXPECT_EQ(g_fake.input.totalLength, -1);
    EXPECT_EQ(g_fake.input.bitsPerSample, 16);
    EXPECT_EQ(g_fake.input.samplesPerSecond, 44100);
    EXPECT_EQ(g_fake.input.channels, 2);
    EXPECT_EQ(g_fake.outputPath, w->GetFileName());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(w->GetFileName())));

    const std::size_t mark = g_fake.log.size();
    EXPECT_EQ(w->Close(), 1);
    EXPECT_EQ(LogFrom(mark), kCloseCalls);
    EXPECT_EQ(w->IsOpen(), 0);
    EXPECT_EQ(w->Close(), 1);  // a second Close finds nothing to release
    EXPECT_EQ(LogFrom(mark), kCloseCalls);
  }
}

TEST_F(Mp3WriterTest, EveryFailedOpenWarnsAndCloseReleasesOnlyWhatOpenTook) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> openCalls;   // after the load
    std::vector<std::string> closeCalls;  // what the following Close does
  };
  std::vector<Case> cases;
  cases.push_back({"library missing", [&] { library.loadFails = true; }, {}, {}});
  for (const char* entry : kMpgeEntryNames)
    cases.push_back({std::string(entry) + " missing", [&, entry] { library.missing = {entry}; }, {}, {"free"}});
  cases.push_back({"initialisation refused", [] { g_fake.initResult = 1; }, {"initializeWork"}, kCloseCalls});
  const std::int32_t items[] = {1, 2, 3, 4, 17, 8, 9, 18};
  for (int i = 0; i < 8; ++i) {
    std::vector<std::string> calls;
    if (items[i] == 18) {
      calls.assign(kOpenCalls7.begin(), kOpenCalls7.end() - 1);
      calls.push_back("setConfigure 18");
    } else {
      calls.assign(kOpenCalls7.begin(), kOpenCalls7.begin() + 2 + i);
    }
    cases.push_back({"item " + std::to_string(items[i]) + " refused", [item = items[i]] { g_fake.failItem = item; },
                     calls, kCloseCalls});
  }
  {
    std::vector<std::string> calls(kOpenCalls7.begin(), kOpenCalls7.end() - 1);
    calls.push_back("setConfigure 18");
    calls.push_back("detectConfigure");
    cases.push_back({"detection refused", [] { g_fake.detectResult = 1; }, calls, kCloseCalls});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    library = CFakeEncoderLibrary();
    dialogs.boxes.clear();
    c.arrange();
    auto w = MakeWriter();
    w->SetEncoderOptions(1, 128, 0, 1, 0, 1, 2);
    EXPECT_EQ(w->Open(dir.Path()), 0);
    EXPECT_EQ(w->IsOpen(), 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "There was a problem initializing GoGo.Dll.  You may need to download this DLL from the Corvane web "
              "site (https://corvane.example).");
    EXPECT_EQ(dialogs.boxes[0].caption, "");
    EXPECT_EQ(dialogs.boxes[0].type, MB_ICONWARNING | MB_OK);
    if (!library.loadFails) {
      // The optional flush entry is looked up only once all nine are there.
      EXPECT_EQ(library.lookups.size(), library.missing.empty() ? 10u : 9u);
    }
    EXPECT_EQ(LogFrom(1), c.openCalls);
    // The temporary file it made is gone again: no empty psu….tmp stays.
    EXPECT_EQ(w->GetFileName(), "");
    EXPECT_TRUE(dir.Entries().isEmpty()) << dir.Entries().join(", ").toStdString();
    // A failed Open never reaches the encoder through Write.
    auto block = Block(0);
    EXPECT_EQ(w->Write(block.data(), kBlock), 0);
    EXPECT_EQ(g_fake.frames, 0);

    const std::size_t mark = g_fake.log.size();
    EXPECT_EQ(w->Close(), 1);
    EXPECT_EQ(LogFrom(mark), c.closeCalls);
    EXPECT_EQ(w->Close(), 1);
    EXPECT_EQ(LogFrom(mark), c.closeCalls);
  }
}

TEST_F(Mp3WriterTest, OpenInAMissingDirectoryFailsWithoutWarningOrLoading) {
  auto w = MakeWriter();
  EXPECT_EQ(w->Open(dir.File("absent")), 0);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(g_fake.log.empty());
  EXPECT_EQ(w->GetFileName(), "");
  EXPECT_EQ(w->Close(), 1);
  EXPECT_TRUE(g_fake.log.empty());
}

TEST_F(Mp3WriterTest, WritesStageBlocksAndFeedTheEncoderWholePulls) {
  // With a pull of 4608 one block after an empty staging area makes nine
  // frames and leaves 2628 bytes; other pull sizes keep the same rule.
  struct Case {
    std::int32_t pull;
    int firstFrames;
    std::int32_t firstStaged;
  };
  const Case cases[] = {{4608, 9, 2628}, {44100, 1, 0}, {1000, 44, 100}, {30000, 1, 14100}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pull " + std::to_string(c.pull));
    SetUp();
    g_fake.pullBytes = c.pull;
    auto w = MakeWriter();
    ASSERT_EQ(w->Open(dir.Path()), 1);
    std::vector<unsigned char> stream;
    for (std::uint32_t i = 0; i < 12; ++i) {
      auto block = Block(i);
      stream.insert(stream.end(), block.begin(), block.end());
      ASSERT_EQ(w->Write(block.data(), kBlock), 1);
      if (i == 0) {
        EXPECT_EQ(g_fake.frames, c.firstFrames);
        EXPECT_EQ(g_stagedBytes, c.firstStaged);
        EXPECT_EQ(g_frameBytes, c.pull);
      }
      EXPECT_LT(g_stagedBytes, g_frameBytes);
      EXPECT_EQ(static_cast<std::size_t>(g_fake.frames) * static_cast<std::size_t>(c.pull) +
                    static_cast<std::size_t>(g_stagedBytes),
                stream.size());
    }
    // The encoder received the stream in order, every byte once, and what is
    // staged is the stream's tail.
    ASSERT_EQ(g_fake.pulled.size(), stream.size() - static_cast<std::size_t>(g_stagedBytes));
    EXPECT_TRUE(std::equal(g_fake.pulled.begin(), g_fake.pulled.end(), stream.begin()));
    EXPECT_EQ(
        std::memcmp(g_stagingBuffer, stream.data() + g_fake.pulled.size(), static_cast<std::size_t>(g_stagedBytes)), 0);
    EXPECT_EQ(w->Close(), 1);
  }
}

TEST_F(Mp3WriterTest, EveryIntervalTheEncodedFramesReachTheFileAndItIsSynced) {
  auto spy = std::make_unique<CFaultyFile>();
  CFaultyFile* file = spy.get();
  auto w = MakeWriter(std::move(spy));
  ASSERT_EQ(w->Open(dir.Path()), 1);
  EXPECT_FALSE(LockIsFree(w->GetFileName())) << "the temporary file is held while the encoder writes it";
  const std::uint64_t times[] = {1000, 4999, 5000, 7000, 10000};
  // The first block's frames at once, then once an interval.
  const int expected[] = {1, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    now = times[i];
    ASSERT_EQ(w->Write(Block(static_cast<std::uint32_t>(i)).data(), kBlock), 1);
    EXPECT_EQ(g_fake.flushes, expected[i]) << "at " << now;
    EXPECT_EQ(file->syncs, expected[i]);
  }
  // Frames the encoder cannot hand to the file are lost: the write fails.
  g_fake.flushResult = 1;
  now = 15000;
  EXPECT_EQ(w->Write(Block(5).data(), kBlock), 0);
  EXPECT_EQ(file->syncs, 3);
  EXPECT_EQ(w->Close(), 1);
  EXPECT_TRUE(LockIsFree(w->GetFileName()));
  EXPECT_EQ(file->IsOpen(), 0);

  // A disk that takes nothing: the take's first block fails, long before an
  // update would have found it out.
  g_fake.flushResult = 1;
  now = 0;
  auto next = MakeWriter();
  ASSERT_EQ(next->Open(dir.Path()), 1);
  now = 250;
  EXPECT_EQ(next->Write(Block(0).data(), kBlock), 0);
  EXPECT_EQ(next->Close(), 1);
}

TEST_F(Mp3WriterTest, ARefusedFrameFailsTheWriteAndTheBlockOfferedAgainIsNotStagedTwice) {
  g_fake.refuseFromFrame = 3;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(dir.Path()), 1);
  auto first = Block(0);
  EXPECT_EQ(w->Write(first.data(), kBlock), 0);
  EXPECT_EQ(w->IsOpen(), 1);
  EXPECT_EQ(g_fake.frames, 3);
  // What the encoder took is gone; the rest stays staged.
  EXPECT_EQ(g_stagedBytes, 44100 - 2 * 4608);
  EXPECT_EQ(std::memcmp(g_stagingBuffer, first.data() + 2 * 4608, static_cast<std::size_t>(g_stagedBytes)), 0);

  // The owner writes its pending blocks before closing, starting with the one
  // that failed: it is not staged again, and the encoder is asked once more.
  EXPECT_EQ(w->Write(first.data(), kBlock), 0);
  EXPECT_EQ(g_stagedBytes, 44100 - 2 * 4608);
  EXPECT_EQ(g_fake.frames, 4);
  EXPECT_EQ(w->Write(first.data(), kBlock), 0);
  EXPECT_EQ(g_stagedBytes, 44100 - 2 * 4608);
  EXPECT_EQ(g_fake.frames, 5);

  const std::size_t mark = g_fake.log.size();
  EXPECT_EQ(w->Close(), 1);
  EXPECT_EQ(LogFrom(mark), kCloseCalls);
}

// An encoder that refuses one frame: the owner offers the failed block again
// and goes on. Every byte of the input reaches the encoder exactly once, in
// order, whether the refused frame took its input first or not.
TEST_F(Mp3WriterTest, AfterARefusedFrameEveryByteReachesTheEncoderOnce) {
  for (const bool pulled : {false, true}) {
    SCOPED_TRACE(pulled ? "the refused frame took its input" : "the refused frame took nothing");
    SetUp();
    g_fake.refuseOnlyFrame = 14;  // inside the second block
    g_fake.pullBeforeRefusing = pulled;
    auto w = MakeWriter();
    ASSERT_EQ(w->Open(dir.Path()), 1);
    std::vector<unsigned char> stream;
    int failures = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {  // 1.5 s of sound
      auto block = Block(i);
      stream.insert(stream.end(), block.begin(), block.end());
      // As the ring does: a block that failed is offered again.
      while (w->Write(block.data(), kBlock) == 0) ASSERT_LT(++failures, 2);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(g_fake.pulled.size() + static_cast<std::size_t>(g_stagedBytes), stream.size())
        << "each of the " << stream.size() << " bytes once";
    EXPECT_TRUE(std::equal(g_fake.pulled.begin(), g_fake.pulled.end(), stream.begin()));
    EXPECT_EQ(w->Close(), 1);
  }
}

TEST_F(Mp3WriterTest, AnEncoderThatTakesNoInputFailsTheWriteInsteadOfHanging) {
  g_fake.pullNothing = true;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(dir.Path()), 1);
  auto block = Block(0);
  EXPECT_EQ(w->Write(block.data(), kBlock), 0);
  EXPECT_EQ(g_fake.frames, 1);
  EXPECT_EQ(g_stagedBytes, 44100);
  EXPECT_EQ(w->Close(), 1);
}

TEST_F(Mp3WriterTest, AFailedEndFailsCloseAfterTheLibraryIsUnloaded) {
  g_fake.endResult = 1;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(dir.Path()), 1);
  const std::size_t mark = g_fake.log.size();
  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(LogFrom(mark), kCloseCalls);
  EXPECT_EQ(w->IsOpen(), 0);
  EXPECT_FALSE(w->GetFileName().empty());
  EXPECT_EQ(w->Close(), 1);
  EXPECT_EQ(LogFrom(mark), kCloseCalls);
}

TEST_F(Mp3WriterTest, TheNextRecordingDoesNotInheritTheLastOnesTail) {
  auto first = MakeWriter();
  ASSERT_EQ(first->Open(dir.Path()), 1);
  auto a = Block(1);
  ASSERT_EQ(first->Write(a.data(), kBlock), 1);
  ASSERT_EQ(g_stagedBytes, 2628);
  ASSERT_EQ(first->Close(), 1);

  g_fake.pulled.clear();
  g_fake.frames = 0;
  auto second = MakeWriter();
  ASSERT_EQ(second->Open(dir.Path()), 1);
  auto b = Block(2);
  ASSERT_EQ(second->Write(b.data(), kBlock), 1);
  // The pull size learnt by the first recording holds, and the second file
  // begins with its own sound.
  EXPECT_EQ(g_fake.frames, 9);
  EXPECT_EQ(g_stagedBytes, 2628);
  ASSERT_EQ(g_fake.pulled.size(), 9u * 4608u);
  EXPECT_TRUE(std::equal(g_fake.pulled.begin(), g_fake.pulled.end(), b.begin()));
  EXPECT_EQ(second->Close(), 1);
}

TEST_F(Mp3WriterTest, TheCallbackNeverReadsPastTheStagedBytes) {
  // Requests it must ignore.
  g_stagedBytes = 100;
  unsigned char out[8] = {};
  struct Ignored {
    void* destination;
    std::int32_t count;
  };
  for (Ignored c : {Ignored{nullptr, 0}, Ignored{out, 0}, Ignored{nullptr, 4608}, Ignored{out, -4}}) {
    EXPECT_EQ(EncoderInputCallback(c.destination, c.count), 0);
    EXPECT_EQ(g_stagedBytes, 100);
    EXPECT_EQ(g_frameBytes, 0);
  }

  // Asked for more than is staged: the staged bytes, then silence, and the
  // count stops at 0; whatever lies beyond the staged bytes is never handed over.
  std::memset(g_stagingBuffer, 0xEE, sizeof g_stagingBuffer);
  for (int i = 0; i < 100; ++i) g_stagingBuffer[i] = static_cast<unsigned char>(i + 1);
  std::vector<unsigned char> frame(4608, 0x55);
  EXPECT_EQ(EncoderInputCallback(frame.data(), 4608), 0);
  EXPECT_EQ(g_stagedBytes, 0);
  EXPECT_EQ(g_frameBytes, 4608);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(frame[static_cast<std::size_t>(i)], i + 1);
  EXPECT_TRUE(std::all_of(frame.begin() + 100, frame.end(), [](unsigned char v) { return v == 0; }));
  EXPECT_EQ(EncoderInputCallback(frame.data(), 4608), 0);
  EXPECT_EQ(g_stagedBytes, 0);
}

TEST_F(Mp3WriterTest, TheDefaultModuleIsTheOneInTheProgramsLibraryFolder) {
  const std::string path = DefaultEncoderModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  const std::string tail = std::string("/" TOLLISK_MODULE_SUBDIR "/") + TOLLISK_ENCODER_MODULE_FILE;
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_EQ(path.find("/../"), std::string::npos);

  CMp3File w(&dialogs, &library, [](std::uint32_t) {});
  ASSERT_EQ(w.Open(dir.Path()), 1);
  EXPECT_EQ(library.loadedPath, path);
  w.Close();
}

TEST(DynamicLibraryTest, RefusesAnythingButAnAbsolutePath) {
  CDynamicLibrary loader;
  for (const char* name : {"", "libc.so.6", "./libc.so.6", "lib/libc.so.6"})
    EXPECT_EQ(loader.LoadLibrary(name), nullptr) << name;
  EXPECT_EQ(loader.GetProcAddress(nullptr, "malloc"), nullptr);
  EXPECT_EQ(loader.FreeLibrary(nullptr), 0);
}

}  // namespace
