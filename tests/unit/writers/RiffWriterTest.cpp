// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/RiffWriter.h"

#include "support/TempDir.h"
#include "support/WavTestFiles.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

CRiffChunk Chunk(const char* id, std::uint32_t size = 0) {
  CRiffChunk c;
  std::memcpy(c.id, id, 4);
  c.size = size;
  return c;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A new file in dir, open in file, at *path.
void CreateIn(IOutputFile& file, const CTempDir& dir, std::string* path) {
  ASSERT_EQ(file.CreateUnique(dir.Path(), "t", path), 1);
}

// A "TEST" form with one open "data" chunk: 20 bytes, data from offset 20.
void BeginDataChunk(CRiffWriter& w, IOutputFile& file, const CTempDir& dir, std::string* path, CRiffChunk* riff,
                    CRiffChunk* data) {
  CreateIn(file, dir, path);
  ASSERT_EQ(w.Start(), 1);
  std::memcpy(riff->formType, "TEST", 4);
  *data = Chunk("data");
  ASSERT_EQ(w.CreateRiff(riff), 1);
  ASSERT_EQ(w.CreateChunk(data), 1);
}

void FinishDataChunk(CRiffWriter& w, CRiffChunk* riff, CRiffChunk* data) {
  ASSERT_EQ(w.Ascend(data), 1);
  ASSERT_EQ(w.Ascend(riff), 1);
  ASSERT_EQ(w.Close(), 1);
}

TEST(RiffWriter, NestedChunksGetTheirSizesAndPadBytes) {
  CTempDir dir;
  CPosixFile file;
  CRiffWriter w(file);
  std::string path;
  CreateIn(file, dir, &path);
  ASSERT_EQ(w.Start(), 1);
  CRiffChunk riff;
  std::memcpy(riff.formType, "TEST", 4);
  auto a = Chunk("aaaa", 3), b = Chunk("bbbb"), c = Chunk("cccc");
  ASSERT_EQ(w.CreateRiff(&riff), 1);
  ASSERT_EQ(w.CreateChunk(&a), 1);
  ASSERT_EQ(w.Write("xyz", 3), 1);
  ASSERT_EQ(w.Ascend(&a), 1);  // size already right; odd, so padded
  ASSERT_EQ(w.CreateChunk(&b), 1);
  ASSERT_EQ(w.CreateChunk(&c), 1);
  ASSERT_EQ(w.Write("q", 1), 1);
  EXPECT_EQ(w.Ascend(&b), 0);  // c is still open
  ASSERT_EQ(w.Ascend(&c), 1);
  ASSERT_EQ(w.Ascend(&b), 1);
  ASSERT_EQ(w.Ascend(&riff), 1);
  EXPECT_EQ(w.Ascend(&riff), 0);
  ASSERT_EQ(w.Close(), 1);
  using namespace std::string_literals;
  const auto expected = Bytes(
      "RIFF\x22\0\0\0TEST"s
      "aaaa\x03\0\0\0xyz\0"s
      "bbbb\x0A\0\0\0"s
      "cccc\x01\0\0\0q\0"s);
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(RiffWriter, LimitCountsThePadBytesStillOwed) {
  CTempDir dir;
  CPosixFile file;
  // RIFF size = 4 (form) + 8 (chunk header) + data + pad: room for seven data
  // bytes, but not for the pad byte seven would need.
  CRiffWriter w(file, 4 + 8 + 7);
  CRiffChunk riff, d;
  std::string path;
  BeginDataChunk(w, file, dir, &path, &riff, &d);
  ASSERT_EQ(w.Write("abcd", 4), 1);
  EXPECT_EQ(w.Write("ef", 2), 1);
  EXPECT_EQ(w.Write("g", 1), 0);  // 7 bytes would need a pad: 20 > 19
  const auto before = w.Position();
  EXPECT_EQ(w.Write("gh", 2), 0);
  EXPECT_EQ(w.Position(), before);
  FinishDataChunk(w, &riff, &d);
  const auto f = ReadBytes(path);
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(Le32(f, 4), 18u);
  EXPECT_EQ(Le32(f, 16), 6u);
}

TEST(RiffWriter, FailedWriteCutsItsPartialTail) {
  CTempDir dir;
  CFaultyFile file;
  CRiffWriter w(file);
  CRiffChunk riff, d;
  std::string path;
  BeginDataChunk(w, file, dir, &path, &riff, &d);
  ASSERT_EQ(w.Flush(), 1);
  const std::vector<std::uint8_t> big(10000, 7);
  file.failOnWrite = file.writes;
  file.partialBytes = 4097;  // the file took part of the piece, then refused
  EXPECT_EQ(w.Write(big.data(), big.size()), 0);
  EXPECT_EQ(ReadBytes(path).size(), 20u);
  EXPECT_EQ(w.Position(), 20u);
  file.failOnWrite = -1;
  FinishDataChunk(w, &riff, &d);
  const auto f = ReadBytes(path);
  ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(Le32(f, 4), 12u);
  EXPECT_EQ(Le32(f, 16), 0u);
}

TEST(RiffWriter, UpdatedSizesDescribeTheFileAsItStandsAndCloseStillFinishesIt) {
  CTempDir dir;
  CFaultyFile file;
  CRiffWriter w(file);
  CRiffChunk riff, d;
  std::string path;
  BeginDataChunk(w, file, dir, &path, &riff, &d);
  ASSERT_EQ(w.Write("abc", 3), 1);  // staged, not yet in the file
  ASSERT_EQ(w.UpdateOpenSizes(), 1);
  auto f = ReadBytes(path);
  ASSERT_EQ(f.size(), 23u);
  EXPECT_EQ(Le32(f, 4), 15u);  // the file's length - 8, no pad byte yet
  EXPECT_EQ(Le32(f, 16), 3u);
  EXPECT_EQ(w.Position(), 23u);
  ASSERT_EQ(w.Write("de", 2), 1);  // goes on after the data, not over the sizes
  ASSERT_EQ(w.UpdateOpenSizes(), 1);
  ASSERT_EQ(w.Write("f", 1), 1);
  FinishDataChunk(w, &riff, &d);
  f = ReadBytes(path);
  using namespace std::string_literals;
  EXPECT_EQ(f, Bytes("RIFF\x12\0\0\0TESTdata\x06\0\0\0abcdef"s));
}

}  // namespace
