// The default recording directory: the program's folder when a file can be
// created there, else the music folder (created), else home.

#include "platform/system/RecorderFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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

TEST(RecorderFiles, SameFileComparesTheFilesNotTheTexts) {
  CTempDir dir;
  QFile(QString::fromStdString(dir.File("a"))).open(QIODevice::WriteOnly);
  QFile(QString::fromStdString(dir.File("b"))).open(QIODevice::WriteOnly);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.Path() + "//./a"), 1);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.File("b")), 0);
  EXPECT_EQ(IsSameFile(dir.File("a"), dir.File("missing")), 0);
}

}  // namespace
