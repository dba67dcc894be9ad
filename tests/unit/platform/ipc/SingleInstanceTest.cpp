// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/SingleInstance.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the single-instance lock and the choice of the per-user runtime folder against temporary
// folders. The lock tests compare what Create returns while another object holds the lock, after
// its release, after the holding process ended, and where the folder is unusable. The runtime
// folder tests set XDG_RUNTIME_DIR and TMPDIR before each call of GetUserRuntimeFolder, so the
// named folder and the fallback both lie inside temporary folders.
TEST(SingleInstanceTest, SecondLockFailsWhileTheFirstIsHeld) {
  CTempDir dir;
  CSingleInstanceLock first(dir.Path());
  ASSERT_EQ(first.Create(), CSingleInstanceLock::kAcquired);
  EXPECT_TRUE(first.IsHeld());
  {
    CSingleInstanceLock second(dir.Path());
    EXPECT_EQ(second.Create(), CSingleInstanceLock::kHeldElsewhere);
    EXPECT_FALSE(second.IsHeld());
  }
  EXPECT_TRUE(first.IsHeld()) << "a failed second lock leaves the first alone";
  first.Release();
  CSingleInstanceLock third(dir.Path());
  EXPECT_EQ(third.Create(), CSingleInstanceLock::kAcquired);
}

TEST(SingleInstanceTest, StaleLockOfACrashedInstanceIsTakenOver) {
  CTempDir dir;
  const QString path = QString::fromStdString(CSingleInstanceLock::LockPath(dir.Path()));
  // A lock file as a real lock writes it, but naming a process that has ended.
  QByteArray contents;
  {
    // QLockFile also records the host, and judges a PID only for a lock from this host, so a real
    // lock supplies the text. It must be read inside this block, because the destructor removes
    // the file.
    QLockFile model(path);
    ASSERT_TRUE(model.tryLock(0));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    contents = f.readAll();
  }
  // The PID of a process that has ended (and been reaped).
  QProcess ended;
  ended.start(QStringLiteral("/bin/true"), {});
  ASSERT_TRUE(ended.waitForStarted(5000));
  const qint64 deadPid = ended.processId();
  // Waiting also reaps the child; until then its PID would still name a process.
  ASSERT_TRUE(ended.waitForFinished(5000));
  const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
  // The newline makes sure the whole PID matched: 123 is not taken for the start of 1234. Only the
  // digits are then replaced, so "123\n" becomes, say, "4567\n".
  ASSERT_TRUE(contents.startsWith(pid + '\n'));
  contents.replace(0, pid.size(), QByteArray::number(deadPid));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
  }

  CSingleInstanceLock lock(dir.Path());
  EXPECT_EQ(lock.Create(), CSingleInstanceLock::kAcquired);
}

TEST(SingleInstanceTest, NoUsableFolderFails) {
  CTempDir dir;
  QFile plain(QString::fromStdString(dir.File("not-a-folder")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (const std::string& folder : {std::string(), dir.File("missing"), dir.File("not-a-folder")}) {
    CSingleInstanceLock lock(folder);
    // An empty name, a missing folder and a plain file must each give kFailed, not kHeldElsewhere,
    // which would claim another instance is running.
    EXPECT_EQ(lock.Create(), CSingleInstanceLock::kFailed) << folder;
  }
}

TEST(SingleInstanceTest, RuntimeFolderFromTheEnvironmentOrAPrivateFallback) {
  CTempDir xdg, tmp;
  {
    const QByteArray value = QByteArray::fromStdString(xdg.Path());
    ScopedEnv env("XDG_RUNTIME_DIR", value.constData());
    EXPECT_EQ(GetUserRuntimeFolder(), xdg.Path());
  }
  const QByteArray tmpValue = QByteArray::fromStdString(tmp.Path());
  ScopedEnv tmpEnv("TMPDIR", tmpValue.constData());
  const std::string fallback = tmp.File("tollisk-" + std::to_string(::getuid()));
  struct stat st {};
  {
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(GetUserRuntimeFolder(), fallback);
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Left open to others: closed again. A link in its place: refused.
    ::chmod(fallback.c_str(), 0755);
    // The folder now exists with mode 0755, so this call takes the path for an existing folder and
    // must tighten it to 0700.
    EXPECT_EQ(GetUserRuntimeFolder(), fallback);
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::rmdir(fallback.c_str());
    // The name has to be free, or symlink fails. The target is the folder accepted at the start of
    // this test, so the refusal is due to the link itself.
    ASSERT_EQ(::symlink(xdg.Path().c_str(), fallback.c_str()), 0);
    EXPECT_EQ(GetUserRuntimeFolder(), "");
  }
  {
    const QByteArray missing = QByteArray::fromStdString(xdg.File("gone"));
    ScopedEnv env("XDG_RUNTIME_DIR", missing.constData());
    // The link from the block above is still in place, so the empty result shows that the fallback
    // was tried.
    EXPECT_EQ(GetUserRuntimeFolder(), "") << "a named folder that is missing falls back (here: the link, refused)";
  }
  ::unlink(fallback.c_str());
}

TEST(SingleInstanceTest, ARuntimeFolderFromTheEnvironmentThatIsNotTheUsersPrivateOneIsPassedOver) {
  CTempDir xdg, tmp;
  const QByteArray tmpValue = QByteArray::fromStdString(tmp.Path());
  ScopedEnv tmpEnv("TMPDIR", tmpValue.constData());
  const std::string fallback = tmp.File("tollisk-" + std::to_string(::getuid()));
  const std::string named = xdg.File("run");
  const QByteArray value = QByteArray::fromStdString(named);
  ScopedEnv env("XDG_RUNTIME_DIR", value.constData());
  const struct {
    const char* what;
    mode_t mode;
    bool someoneElses;
    bool used;
  } cases[] = {
      {"0700, the user's own", 0700, false, true},
      {"open to the group and others", 0755, false, false},
      {"writable by everyone, as /tmp", 01777, false, false},
      {"readable by the group", 0740, false, false},
      {"not even the owner may write", 0500, false, false},
      {"0700 but another user's", 0700, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Skipped before mkdir, so no folder is left for the next round to trip over.
    if (c.someoneElses && ::getuid() != 0) continue;  // only root can give a folder away
    ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask: under 022, 01777 would lose its write bits for others.
    // chmod sets it exactly.
    ASSERT_EQ(::chmod(named.c_str(), c.mode), 0);
    if (c.someoneElses) {
      ASSERT_EQ(::chown(named.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(GetUserRuntimeFolder(), c.used ? named : fallback);
    struct stat st {};
    ASSERT_EQ(::stat(named.c_str(), &st), 0);
    // The mask keeps the sticky bit, so 01777 is compared whole; 0777 would drop it.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the session's folder is not changed";
    ASSERT_EQ(::rmdir(named.c_str()), 0);
  }
  ::rmdir(fallback.c_str());
}

}  // namespace
