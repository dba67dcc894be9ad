#include "platform/system/FileOps.h"

#include "support/TempDir.h"

#include <QFile>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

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

}  // namespace
