// The writer base: its temporary file, its open flag and what outlives it.

#include "support/TempDir.h"
#include "writers/CSoundFile.h"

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

}  // namespace
