// SPDX-License-Identifier: GPL-3.0-or-later
// The home trash: a file moves in with a .trashinfo that records where it
// was, a taken name gets a number, and a trash that cannot be made leaves the
// file where it is.

#include "platform/system/Trash.h"

#include "support/PrivateTrash.h"
#include "support/TempDir.h"

#include <QDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Trash, FilesMoveInWithTheirOriginalPlaceAndTakenNamesGetANumber) {
  CPrivateTrash trash;
  CTempDir dir;
  const std::string name = "Tollisk Monday January 05 14_30 100%.wav";
  for (int i = 0; i < 3; ++i) {
    Write(dir.File(name), "take " + std::to_string(i));
    ASSERT_EQ(MoveToTrash(dir.File(name)), 1) << i;
    EXPECT_TRUE(dir.Entries().isEmpty());
  }
  EXPECT_EQ(trash.Files(),
            (QStringList{"Tollisk Monday January 05 14_30 100% 2.wav", "Tollisk Monday January 05 14_30 100% 3.wav",
                         "Tollisk Monday January 05 14_30 100%.wav"}));
  EXPECT_EQ(trash.Infos().size(), 3);
  EXPECT_EQ(Read(trash.File(name)), "take 0");
  EXPECT_EQ(Read(trash.File("Tollisk Monday January 05 14_30 100% 3.wav")), "take 2");
  // Spaces and the percent sign are encoded in the record and decode to the path.
  EXPECT_EQ(trash.OriginalPath(name), dir.File(name));
  EXPECT_EQ(trash.OriginalPath("Tollisk Monday January 05 14_30 100% 2.wav"), dir.File(name));
}

// A trash that other programs keep half: a file with no record of it, or a
// record whose file is gone. The name goes to the next number, and no record
// is left behind for a name the file did not get.
TEST(Trash, ANameTakenOnOneSideOfTheTrashGoesToTheNextNumberAndLeavesNoStrayRecord) {
  struct Case {
    const char* name;
    const char* takenIn;  // "files" or "info"
    QStringList files, infos;
  };
  const Case cases[] = {
      {"a file without its record", "files", {"take 2.wav", "take.wav"}, {"take 2.wav.trashinfo"}},
      {"a record without its file", "info", {"take 2.wav"}, {"take 2.wav.trashinfo", "take.wav.trashinfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrivateTrash trash;
    CTempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(trash.Trash() + "/files")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(trash.Trash() + "/info")));
    const std::string taken = std::string(c.takenIn) == "files" ? "/files/take.wav" : "/info/take.wav.trashinfo";
    Write(trash.Trash() + taken, "theirs");
    Write(dir.File("take.wav"), "ours");
    ASSERT_EQ(MoveToTrash(dir.File("take.wav")), 1);
    EXPECT_EQ(trash.Files(), c.files);
    EXPECT_EQ(trash.Infos(), c.infos);
    EXPECT_EQ(Read(trash.File("take 2.wav")), "ours");
    EXPECT_EQ(trash.OriginalPath("take 2.wav"), dir.File("take.wav"));
    EXPECT_EQ(Read(trash.Trash() + taken), "theirs");
  }
}

TEST(Trash, NoTrashLeavesTheFileWhereItIs) {
  CTempDir dir;
  Write(dir.File("psu0001.tmp"), "take");
  {
    CPrivateTrash trash;
    trash.Broken();
    EXPECT_EQ(MoveToTrash(dir.File("psu0001.tmp")), 0);
  }
  EXPECT_EQ(MoveToTrash(dir.File("missing.wav")), 0);
  EXPECT_EQ(MoveToTrash("relative.wav"), 0);
  EXPECT_EQ(Read(dir.File("psu0001.tmp")), "take");
  EXPECT_EQ(dir.Entries(), QStringList{"psu0001.tmp"}) << "nothing made beside it";
}

}  // namespace
