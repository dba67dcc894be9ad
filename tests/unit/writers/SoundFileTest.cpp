// SPDX-License-Identifier: GPL-3.0-or-later
// The writer base: its temporary file, its open flag and what outlives it.

#include "support/FileLock.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CSoundFile.h"
#include "writers/CWavFile.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The smallest concrete writer: the base's behaviour and nothing else.
class CBareSoundFile : public CSoundFile {
 public:
  const char* GetDescription() const override { return "Bare"; }
  const char* GetFilterPattern() const override { return "*.bare"; }
  const char* GetExtension() const override { return "bare"; }
};

QFileInfo Info(const std::string& path) { return QFileInfo(QString::fromStdString(path)); }

TEST(SoundFile, NewWriterHasNoFileAndRefusesWrites) {
  CBareSoundFile writer;
  EXPECT_EQ(writer.IsOpen(), 0);
  EXPECT_TRUE(writer.GetFileName().empty());
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(writer.Write(data, 4), 0);
}

TEST(SoundFile, TwoWritersGetTwoDistinctEmptyPsuFiles) {
  CTempDir dir;
  CBareSoundFile first, second;
  ASSERT_EQ(first.Open(dir.Path()), 1);
  ASSERT_EQ(second.Open(dir.Path()), 1);
  EXPECT_NE(first.GetFileName(), second.GetFileName());
  for (const CSoundFile* w : {static_cast<const CSoundFile*>(&first), static_cast<const CSoundFile*>(&second)}) {
    const QFileInfo info = Info(w->GetFileName());
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("psu"))) << w->GetFileName();
    EXPECT_EQ(info.absolutePath().toStdString(), Info(dir.Path()).absoluteFilePath().toStdString());
    EXPECT_EQ(w->IsOpen(), 1);
  }
  EXPECT_EQ(dir.Entries().size(), 2);
}

TEST(SoundFile, AfterCloseThePathStaysAndWritesAreRefused) {
  CTempDir dir;
  CBareSoundFile writer;
  ASSERT_EQ(writer.Open(dir.Path()), 1);
  const std::string path = writer.GetFileName();
  const char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(writer.Write(data, 4), 1);  // accepted by the base, which writes nothing itself
  EXPECT_EQ(writer.Close(), 1);
  EXPECT_EQ(writer.IsOpen(), 0);
  EXPECT_EQ(writer.GetFileName(), path);
  EXPECT_EQ(writer.Write(data, 4), 0);
  EXPECT_EQ(Info(path).size(), 0);
}

TEST(SoundFile, OpenInAMissingDirectoryFailsAndLeavesNoPath) {
  CTempDir dir;
  for (const std::string& missing : {dir.File("absent"), dir.File("absent/deeper"), std::string()}) {
    CBareSoundFile writer;
    EXPECT_EQ(writer.Open(missing), 0) << missing;
    EXPECT_EQ(writer.IsOpen(), 0);
    EXPECT_TRUE(writer.GetFileName().empty());
    EXPECT_EQ(writer.Close(), 1);  // closing after a failed open is allowed
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(SoundFile, DestroyingAWriterLeavesItsFile) {
  CTempDir dir;
  std::string openPath, closedPath;
  {
    auto open = std::make_unique<CBareSoundFile>();
    ASSERT_EQ(open->Open(dir.Path()), 1);
    openPath = open->GetFileName();
    auto closed = std::make_unique<CBareSoundFile>();
    ASSERT_EQ(closed->Open(dir.Path()), 1);
    closedPath = closed->GetFileName();
    closed->Close();
  }
  EXPECT_TRUE(Info(openPath).exists());
  EXPECT_TRUE(Info(closedPath).exists());
}

// What becomes of a finished recording's folder between its Close and its
// naming, and where the writer then finds the file.
struct FolderFate {
  const char* name;
  bool rename;          // the folder is renamed
  bool remove;          // the folder is removed with the file in it
  bool rescueExists;    // the folder a removed file is copied into exists
  int place;            // CSoundFile::Place
  const char* foundIn;  // the folder the file is found in: "rec", "rec.moved", "rescue"; "" none
};

TEST(SoundFile, AClosedFileIsJudgedAndFoundByItsDescriptorWhateverBecameOfItsFolder) {
  const FolderFate fates[] = {
      {"left alone", false, false, true, CSoundFile::kInPlace, "rec"},
      {"renamed", true, false, true, CSoundFile::kMoved, "rec.moved"},
      {"removed", false, true, true, CSoundFile::kRescued, "rescue"},
      {"renamed, then removed", true, true, true, CSoundFile::kRescued, "rescue"},
      {"removed, no folder to copy into", false, true, false, CSoundFile::kNowhere, ""},
  };
  for (const FolderFate& f : fates) {
    SCOPED_TRACE(f.name);
    CTempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("rec"))));
    if (f.rescueExists) {
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("rescue"))));
    }
    CWavFile writer;
    ASSERT_EQ(writer.Open(dir.File("rec")), 1);
    const std::string made = writer.GetFileName();
    for (int b = 0; b < 3; ++b) ASSERT_EQ(writer.Write(NumberedBlock(b).data(), 44100), 1);
    ASSERT_EQ(writer.Close(), 1);
    EXPECT_TRUE(LockIsFree(made)) << "a closed recording is nobody's";

    std::string folder = dir.File("rec");
    if (f.rename) {
      ASSERT_TRUE(QDir().rename(QString::fromStdString(folder), QString::fromStdString(dir.File("rec.moved"))));
      folder = dir.File("rec.moved");
    }
    if (f.remove) {
      ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
    }
    // The length comes from the file itself, not from a name that may be gone.
    EXPECT_EQ(writer.FileBytes(), kWavHeaderBytes + 3 * 44100);
    // Brought to the disk wherever it is, the caller's thread kept turning.
    int turns = 0;
    EXPECT_EQ(writer.SyncFile([&] { ++turns; }), 1);
    EXPECT_GE(turns, 1);

    EXPECT_EQ(writer.FindFile(dir.File("rescue")), f.place);
    if (*f.foundIn == 0) {
      EXPECT_EQ(writer.GetFileName(), made) << "no new name to give";
      continue;
    }
    const QFileInfo found(QString::fromStdString(writer.GetFileName()));
    EXPECT_EQ(found.absolutePath(), QFileInfo(QString::fromStdString(dir.File(f.foundIn))).absoluteFilePath());
    EXPECT_TRUE(found.fileName().startsWith(QStringLiteral("psu")));
    const std::vector<std::uint8_t> bytes = ReadBytes(writer.GetFileName());
    ASSERT_EQ(ConsistentDataLength(bytes), 3 * 44100) << "the whole finished file";
    EXPECT_TRUE(std::equal(bytes.begin() + kWavHeaderBytes + 2 * 44100, bytes.end(), NumberedBlock(2).begin()));
    EXPECT_TRUE(LockIsFree(writer.GetFileName()));
    // Found once, it stays found: the copy is the file held from now on.
    EXPECT_EQ(writer.FindFile(dir.File("rescue")), CSoundFile::kInPlace);
    EXPECT_EQ(QDir(QString::fromStdString(dir.File(f.foundIn))).entryList(QDir::Files).size(), 1);
  }
}

}  // namespace
