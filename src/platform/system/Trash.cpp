// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/Trash.h"

#include "platform/system/FileOps.h"

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return {};
}

// Makes the folder and any missing parents, private to the user.
bool MakeFolders(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string TrashInfo(const std::string& originalPath) {
  char date[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const QByteArray path = QByteArray::fromStdString(originalPath).toPercentEncoding("/");
  return "[Trash Info]\nPath=" + path.toStdString() + "\nDeletionDate=" + date + "\n";
}

// "name.ext" as the n-th free name: "name.ext", "name 2.ext", "name 3.ext" ...
std::string NthName(const std::string& name, int n) {
  if (n == 0) return name;
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " " + std::to_string(n + 1);
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

int MoveToTrash(const std::string& path) {
  if (path.empty() || path[0] != '/') return 0;
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return 0;
  const std::string trash = HomeTrash();
  if (trash.empty() || !MakeFolders(trash + "/files") || !MakeFolders(trash + "/info")) return 0;
  // Only a rename keeps the file whole and at once; the home trash on another
  // file system would need a copy, and the file then stays where it is.
  struct stat folder {};
  if (::stat((trash + "/files").c_str(), &folder) != 0 || folder.st_dev != file.st_dev) return 0;

  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string info = TrashInfo(path);
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = NthName(name, n);
    std::string infoPath = trash;
    infoPath.append("/info/").append(candidate).append(".trashinfo");
    // The info file claims the name; it is written before the file moves, as
    // the trash's readers expect.
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    const bool written = WriteAll(fd, info) && SyncToDisk(fd, DiskSync::kFile);
    if (::close(fd) != 0 || !written) {
      ::unlink(infoPath.c_str());
      return 0;
    }
    std::string target = trash;
    target.append("/files/").append(candidate);
    if (::syscall(SYS_renameat2, AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 1;
    const int error = errno;
    ::unlink(infoPath.c_str());
    if (error != EEXIST) return 0;
  }
  return 0;
}
