// SPDX-License-Identifier: GPL-3.0-or-later
// The default recording directory: the program's folder when it is the user's
// own, no bin folder, and a file can be created there; else the music folder
// (created), else home.

#include "platform/system/RecorderFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A path no one can create files under, root included: its parent is a file.
std::string PathThroughAFile(const CTempDir& dir) {
  QFile f(QString::fromStdString(dir.File("file")));
  if (f.open(QIODevice::WriteOnly)) f.write("x");
  return dir.File("file") + "/sub";
}

TEST(RecordingDirectory, ProgramFolderMusicFolderThenHome) {
  CTempDir program, music, home;
  const std::string blocked = PathThroughAFile(program);

  EXPECT_EQ(ChooseRecordingDirectory(program.Path(), music.Path(), home.Path()), program.Path());
  EXPECT_EQ(program.Entries(), QStringList{"file"});  // the probe is gone

  const std::string newMusic = music.File("Music");
  EXPECT_EQ(ChooseRecordingDirectory(blocked, newMusic, home.Path()), newMusic);
  EXPECT_TRUE(QDir(QString::fromStdString(newMusic)).exists());
  EXPECT_TRUE(QDir(QString::fromStdString(newMusic)).isEmpty());

  EXPECT_EQ(ChooseRecordingDirectory(blocked, blocked + "/Music", home.Path()), home.Path());
  EXPECT_EQ(ChooseRecordingDirectory(blocked, "", home.Path()), home.Path());
  EXPECT_EQ(ChooseRecordingDirectory("", "", home.Path()), home.Path());
}

// A program's folder that is a bin folder or not the user's is never where
// recordings go, writable or not (root writes anywhere; ~/.local/bin is the user's).
TEST(RecordingDirectory, ABinFolderOrAnotherUsersFolderIsSkipped) {
  CTempDir root, music, home;
  const std::string bin = root.File("bin"), sbin = root.File("sbin"), theirs = root.File("theirs");
  for (const std::string& d : {bin, sbin, theirs}) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(d)));
  // Another user's folder: as root, one given away; otherwise /tmp, the system's.
  std::string notMine = "/tmp";
  if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0) notMine = theirs;
  for (const std::string& program : {bin, sbin, notMine}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(ChooseRecordingDirectory(program, music.Path(), home.Path()), music.Path());
  }
  EXPECT_TRUE(QDir(QString::fromStdString(bin)).isEmpty()) << "not even probed";
  const std::string own = root.File("tollisk-3.4");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(own)));
  EXPECT_EQ(ChooseRecordingDirectory(own, music.Path(), home.Path()), own) << "a folder of its own still serves";
}

TEST(RecorderFiles, SameFileComparesTheFilesNotTheTexts) {
  CTempDir dir;
  QFile(QString::fromStdString(dir.File("a"))).open(QIODevice::WriteOnly);
  QFile(QString::fromStdString(dir.File("b"))).open(QIODevice::WriteOnly);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.Path() + "//./a"), 1);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.File("b")), 0);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.File("missing")), 0);
}

}  // namespace
