// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FileOps.h"
#include "platform/system/PosixFile.h"

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileOps, UniqueFilesAreNewEmptyAndPrefixed) {
  CTempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string path;
    ASSERT_EQ(CreateUniqueFile(dir.Path(), "psu", &path), 1);
    EXPECT_EQ(path.rfind(dir.Path() + "/psu", 0), 0u) << path;
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 0);
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 50u);
  std::string path = "unchanged";
  EXPECT_EQ(CreateUniqueFile(dir.File("missing"), "psu", &path), 0);
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(CreateUniqueFile("", "psu", &path), 0);
}

TEST(FileOps, MoveNeverReplacesAndCopyHonoursItsFlag) {
  CTempDir dir;
  const auto a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
  Write(a, "alpha");
  Write(b, "beta");
  EXPECT_EQ(MoveFileNoReplace(a, b), 0);
  EXPECT_EQ(Read(b), "beta");
  EXPECT_EQ(Read(a), "alpha");
  EXPECT_EQ(MoveFileNoReplace(a, c), 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(a)));
  EXPECT_EQ(Read(c), "alpha");
  EXPECT_EQ(MoveFileNoReplace(c, dir.File("no/such/dir")), 0);

  EXPECT_EQ(CopyFile(c, b, 1), 0);
  EXPECT_EQ(Read(b), "beta");
  EXPECT_EQ(CopyFile(c, b, 0), 1);
  EXPECT_EQ(Read(b), "alpha");
  EXPECT_EQ(CopyFile(dir.File("missing"), b, 0), 0);
  EXPECT_EQ(Read(b), "alpha");
  EXPECT_EQ(dir.Entries().size(), 2);  // no temporary copy left behind

  EXPECT_EQ(DeleteFile(b), 1);
  EXPECT_EQ(DeleteFile(b), 0);
}

// A copy cut short by a full disk reports failure, and neither kind of copy
// leaves a partial file: the no-replace copy removes its target, the replacing
// copy leaves the old file as it was. (The save paths delete the recording's
// temporary file only after a copy that reported success.)
TEST(FileOps, ACopyCutShortByAFullDiskFailsAndLeavesNoPartialFile) {
  CTempDir dir;
  const auto source = dir.File("psu0001.tmp"), fresh = dir.File("fresh.wav"), old = dir.File("old.wav");
  Write(source, std::string(300000, 'r'));
  Write(old, "the old take");
  const int result = WithFileSizeLimit(100000, [&] {
    int bits = 0;
    if (CopyFile(source, fresh, 1) != 0) bits |= 1;
    if (CopyFile(source, old, 0) != 0) bits |= 2;
    return bits;
  });
  EXPECT_EQ(result, 0) << "1: the no-replace copy, 2: the replacing copy reported success";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh))) << "no partial target";
  EXPECT_EQ(Read(old), "the old take");
  EXPECT_EQ(Read(source).size(), 300000u) << "the source is untouched";
  EXPECT_EQ(dir.Entries().size(), 2) << dir.Entries().join(", ").toStdString();

  // The same copies with room to spare succeed in the same setting.
  EXPECT_EQ(WithFileSizeLimit(1000000, [&] { return CopyFile(source, fresh, 1) + CopyFile(source, old, 0) * 2; }), 3);
  EXPECT_EQ(Read(fresh).size(), 300000u);
  EXPECT_EQ(Read(old).size(), 300000u);
}

// Replacing keeps what the user set on the file: its permission bits, its
// owner where this process may set it, and a symbolic link stays a link to
// the file that now has the new contents.
TEST(FileOps, AReplacingCopyKeepsModeOwnerAndSymbolicLinks) {
  CTempDir dir;
  const auto source = dir.File("psu0002.tmp"), target = dir.File("take.wav"), link = dir.File("link.wav");
  Write(source, "new take");
  Write(target, "old take");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 4321, 4321), 0);
  }
  ASSERT_EQ(::symlink("take.wav", link.c_str()), 0);

  ASSERT_EQ(CopyFile(source, link, 0), 1);
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  EXPECT_EQ(Read(target), "new take");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }

  // A link to a file not there yet: the file is made where it points.
  const auto dangling = dir.File("later.wav");
  ASSERT_EQ(::symlink("made.wav", dangling.c_str()), 0);
  ASSERT_EQ(CopyFile(source, dangling, 0), 1);
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(dir.File("made.wav")), "new take");
  EXPECT_EQ(dir.Entries().size(), 5) << "no temporary copy left: " << dir.Entries().join(", ").toStdString();
}

}  // namespace

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

}  // namespace

// Bytes put in front of a file that is being written: the file system moves
// the rest where it can (a whole number of its blocks), a copy does it
// elsewhere (tmpfs, or any other length); the rest follows unchanged, and the
// next write goes to the end. Where the disk has no room the file stays.
TEST(PosixFile, BytesInsertedAtTheStartPrecedeTheFileOnEveryFileSystemAndAFullDiskLeavesItAsItWas) {
  CTempDir disk;
  QTemporaryDir memory(QStringLiteral("/dev/shm/tollisk-test-XXXXXX"));
  std::vector<std::string> folders = {disk.Path()};
  if (memory.isValid()) folders.push_back(memory.path().toStdString());
  const std::string body = Pattern(3 * 1024 * 1024 + 5);  // more than one piece of the copy
  for (const std::string& folder : folders)
    for (const std::size_t n : {std::size_t{10}, std::size_t{4096}, std::size_t{8192}}) {
      SCOPED_TRACE(testing::Message() << folder << ", " << n << " bytes");
      CPosixFile file;
      std::string path;
      ASSERT_EQ(file.CreateUnique(folder, "psu", &path), 1);
      ASSERT_EQ(file.Write(body.data(), body.size()), body.size());
      const std::string front = Pattern(n + 3).substr(3);
      ASSERT_EQ(file.InsertAtStart(front.data(), front.size()), 1);
      ASSERT_EQ(file.Write("end", 3), 3u);
      ASSERT_EQ(file.Close(), 1);
      const std::string all = Read(path);
      ASSERT_EQ(all.size(), n + body.size() + 3);
      EXPECT_TRUE(all.compare(0, n, front) == 0);
      EXPECT_TRUE(all.compare(n, body.size(), body) == 0);
      EXPECT_EQ(all.substr(n + body.size()), "end");
    }
  // A disk that holds no more than the file: the copy finds no room for the
  // length, and the file keeps what it had. (A size limit is no full disk to
  // the file system's own move, which needs no room beyond the new blocks.)
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    CPosixFile file;
    std::string path;
    ASSERT_EQ(file.CreateUnique(folder, "psu", &path), 1);
    ASSERT_EQ(file.Write(body.data(), body.size()), body.size());
    const std::string front(10, 'x');
    EXPECT_EQ(WithFileSizeLimit(body.size() + 5, [&] { return file.InsertAtStart(front.data(), front.size()); }), 0);
    EXPECT_TRUE(Read(path) == body);
  }
}
