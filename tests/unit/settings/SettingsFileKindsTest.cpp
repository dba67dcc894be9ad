// SPDX-License-Identifier: GPL-3.0-or-later
// What sits at the settings path: a FIFO, a device, a folder, an oversized
// file or a link that leads nowhere it can be examined is neither read (it
// would block, never end or eat memory) nor written over; a regular file,
// also behind a symbolic link, is the store.

#include "settings/SettingsStore.h"
#include "support/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A settings file holding TrayStyle=2, padded with comment lines to `size` bytes.
QByteArray PaddedSettings(qsizetype size) {
  QByteArray bytes = "[General]\nTrayStyle=2\n";
  while (bytes.size() < size) {
    const qsizetype line = std::min<qsizetype>(1000, size - bytes.size());
    bytes += line > 1 ? ";" + QByteArray(line - 2, 'x') + "\n" : QByteArray("\n");
  }
  return bytes;
}

// Seconds that call took. A FIFO at fifo is opened for writing and closed
// again every 200 ms after the first second, so that a call blocked in
// opening or reading it comes back (and the test fails instead of hanging).
double SecondsTaken(const std::string& fifo, const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (int tick = 0; !done; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (tick < 5) continue;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  call();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  done = true;
  release.join();
  return took.count();
}

// The kind of thing at path, and where a link there points.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + QFileInfo(QString::fromStdString(path)).symLinkTarget().toStdString();
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISREG(st.st_mode)) return "file of " + std::to_string(st.st_size) + " bytes";
  return "other";
}

TEST(SettingsFileKinds, WhatIsNotASmallRegularFileReadsAsAbsentAtOnceAndIsNeverWritten) {
  constexpr qsizetype kMiB = 1 << 20;
  const struct Kind {
    const char* what;
    std::function<void(const CSettingsFolder&)> make;
  } kinds[] = {
      {"a FIFO", [](const CSettingsFolder& f) { ASSERT_EQ(::mkfifo(f.IniPath().c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const CSettingsFolder& f) { ASSERT_EQ(::symlink("/dev/zero", f.IniPath().c_str()), 0); }},
      {"a folder", [](const CSettingsFolder& f) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f.IniPath()))); }},
      {"a link to a folder",
       [](const CSettingsFolder& f) { ASSERT_EQ(::symlink(f.Root().c_str(), f.IniPath().c_str()), 0); }},
      {"a file one byte over 1 MiB", [](const CSettingsFolder& f) { f.WriteIni(PaddedSettings(kMiB + 1)); }},
      // Neither opened nor examined (ELOOP): not the same as nothing there.
      {"a symbolic-link loop",
       [](const CSettingsFolder& f) { ASSERT_EQ(::symlink(f.IniPath().c_str(), f.IniPath().c_str()), 0); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    CSettingsFolder folder;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.Root() + "/Corvane")));
    kind.make(folder);
    const std::string before = Describe(folder.IniPath());

    std::uint32_t n = 9;
    int read = -1, written = -1;
    const double seconds = SecondsTaken(folder.IniPath(), [&] {
      read = ReadRegDword("TrayStyle", &n);
      written = WriteRegDword("TrayStyle", 1);
    });
    EXPECT_LT(seconds, 0.5) << "neither blocks nor reads without end";
    EXPECT_EQ(read, 0);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(written, 0) << "the store is not written";
    EXPECT_EQ(Describe(folder.IniPath()), before) << "what was there stays";
    EXPECT_EQ(QDir(QString::fromStdString(folder.Root() + "/Corvane"))
                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Skyhollow.ini"})
        << "and nothing is left beside it";
  }
}

TEST(SettingsFileKinds, ARegularFileOfUpTo1MiBIsTheStoreAlsoBehindALink) {
  {
    SCOPED_TRACE("exactly 1 MiB");
    CSettingsFolder folder;
    folder.WriteIni(PaddedSettings(1 << 20));
    std::uint32_t n = 0;
    EXPECT_EQ(ReadRegDword("TrayStyle", &n), 1);
    EXPECT_EQ(n, 2u);
  }
  {
    // As dotfile managers keep it: the file elsewhere, a link in its place.
    SCOPED_TRACE("a link to a file");
    CSettingsFolder folder;
    CTempDir elsewhere;
    const std::string target = elsewhere.File("Skyhollow.ini");
    {
      QFile f(QString::fromStdString(target));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("[General]\nTrayStyle=2\n");
    }
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.Root() + "/Corvane")));
    ASSERT_EQ(::symlink(target.c_str(), folder.IniPath().c_str()), 0);
    std::uint32_t n = 0;
    EXPECT_EQ(ReadRegDword("TrayStyle", &n), 1);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(WriteRegDword("TrayStyle", 1), 1);
    EXPECT_EQ(ReadRegDword("TrayStyle", &n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(Describe(folder.IniPath()), "link to " + target) << "the link stays a link";
    QFile f(QString::fromStdString(target));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("TrayStyle=1")) << "the file it points to holds the value";
  }
}

}  // namespace
