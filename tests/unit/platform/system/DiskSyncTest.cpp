// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that cannot bring data to stable storage: every copy and every sync
// of a recording's file that depends on it reports the failure, and a failure
// of an earlier sync is not forgotten by the one before the file is named.

#include "platform/system/FileOps.h"
#include "platform/system/PosixFile.h"

#include "support/TempDir.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// How many of the next syncs of each kind fail (-1: all); the rest reach the disk.
std::atomic<int> g_fileSyncsToFail{0};
std::atomic<int> g_dataSyncsToFail{0};
std::atomic<int> g_dataSyncs{0};

int FailingSync(int fd, DiskSync kind) {
  if (kind == DiskSync::kData) ++g_dataSyncs;
  std::atomic<int>& toFail = kind == DiskSync::kFile ? g_fileSyncsToFail : g_dataSyncsToFail;
  int left = toFail.load();
  while (left != 0 && !toFail.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
  }
  if (left != 0) {
    errno = EIO;
    return -1;
  }
  return kind == DiskSync::kData ? ::fdatasync(fd) : ::fsync(fd);
}

class DiskSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fileSyncsToFail = 0;
    g_dataSyncsToFail = 0;
    g_dataSyncs = 0;
    m_previous = SetDiskSyncCall(FailingSync);
  }
  void TearDown() override { (void)SetDiskSyncCall(m_previous); }

  // A held recording with some bytes in it.
  void Hold(CPosixFile* file) {
    std::string path;
    ASSERT_EQ(file->CreateUnique(dir.Path(), "psu", &path), 1);
    ASSERT_EQ(file->Write("sound", 5), 5u);
  }

  CTempDir dir;
  CTempDir rescue;

 private:
  DiskSyncCall m_previous = nullptr;
};

TEST_F(DiskSyncTest, ACopyThatCannotReachTheDiskFailsAndLeavesNothing) {
  const std::string source = dir.File("take.wav"), fresh = dir.File("fresh.wav"), old = dir.File("old.wav");
  std::ofstream(source) << "the take";
  std::ofstream(old) << "the old take";
  g_fileSyncsToFail = -1;
  EXPECT_EQ(CopyFile(source, fresh, 1), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh)));
  EXPECT_EQ(CopyFile(source, old, 0), 0);
  std::ifstream in(old);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old take");
  EXPECT_EQ(dir.Entries().size(), 2) << dir.Entries().join(", ").toStdString();

  // A held file whose folder went: its copy is not offered as safe.
  CPosixFile held;
  Hold(&held);
  std::string copy;
  EXPECT_EQ(held.CopyHeldInto(rescue.Path(), "psu", &copy), 0);
  EXPECT_TRUE(rescue.Entries().isEmpty()) << rescue.Entries().join(", ").toStdString();
  g_fileSyncsToFail = 0;
  EXPECT_EQ(held.CopyHeldInto(rescue.Path(), "psu", &copy), 1);
  EXPECT_EQ(rescue.Entries().size(), 1);
}

TEST_F(DiskSyncTest, TheSyncBeforeNamingFailsWhenItOrAnyEarlierSyncOfTheFileFailed) {
  struct Case {
    const char* what;
    int failFirst;        // data syncs that fail from the start
    int updates;          // StartSync calls before Close
    bool waitBetween;     // each update's sync done before the next update
    bool syncedAtNaming;  // what SyncHeld reports
  };
  const Case cases[] = {
      {"no failure", 0, 2, true, true},
      {"the sync before naming fails", -1, 0, false, false},
      {"an update's sync failed, not yet reported", 1, 1, false, false},
      {"an update's sync failed, still running at the next update", 1, 2, false, false},
      {"an update's sync failed, reported to the next update", 1, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_dataSyncsToFail = c.failFirst;
    CPosixFile file;
    Hold(&file);
    for (int i = 0; i < c.updates; ++i) {
      // The helper thread takes syncs in order: once one of its own is done,
      // so is the update's.
      if (i > 0 && c.waitBetween) (void)file.SyncHeld({});
      const int started = file.StartSync();
      if (i > 0 && c.waitBetween) {
        EXPECT_EQ(started, c.failFirst == 0 ? 1 : 0) << "the update hears of it";
      }
    }
    ASSERT_EQ(file.Close(), 1);
    EXPECT_EQ(file.SyncHeld({}), c.syncedAtNaming ? 1 : 0);
    EXPECT_GE(g_dataSyncs.load(), 1);
    g_dataSyncs = 0;
    // A new file starts with a clean record.
    g_dataSyncsToFail = 0;
    CPosixFile next;
    Hold(&next);
    (void)next.StartSync();
    ASSERT_EQ(next.Close(), 1);
    EXPECT_EQ(next.SyncHeld({}), 1);
  }
}

}  // namespace
