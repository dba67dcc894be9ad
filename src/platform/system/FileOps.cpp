// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/FileOps.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kChars[] = "0123456789ABCDEF";
  std::string s(6, '0');
  for (auto& c : s) c = kChars[rng() % 16];
  return s;
}

int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
  errno = ENOSYS;
  return -1;
#endif
}

int WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return 1;
}

// Copies the bytes of the open descriptor in, from its start, into out; in's
// position is not used, so a descriptor still in use elsewhere is not disturbed.
int CopyDescriptor(int in, int out) {
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t r = ::pread(in, buf, sizeof buf, at);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (r == 0) return 1;
    if (!WriteAll(out, buf, static_cast<std::size_t>(r))) return 0;
    at += r;
  }
}

// Copies the bytes of from into the already open descriptor out.
int CopyInto(const std::string& from, int out) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  const int ok = CopyDescriptor(in, out);
  ::close(in);
  return ok;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a replacing copy writes: a symbolic link is followed to the file it
// names, so the link stays and its file gets the new contents.
std::string ReplacementTarget(const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return to;
  char resolved[PATH_MAX];
  if (::realpath(to.c_str(), resolved) != nullptr) return resolved;
  // A link to a file not there yet: the file is made where the link points.
  char link[PATH_MAX];
  const ssize_t n = ::readlink(to.c_str(), link, sizeof link - 1);
  if (n <= 0) return to;
  link[n] = '\0';
  if (link[0] == '/') return link;
  return DirectoryOf(to) + "/" + link;
}

// Finishes a copy: on the disk before anyone relies on it.
int SyncAndClose(int fd, int ok) {
  if (ok && !SyncToDisk(fd, DiskSync::kFile)) ok = 0;
  if (::close(fd) != 0) ok = 0;
  return ok;
}

}  // namespace

int CreateUniqueFile(const std::string& directory, const std::string& prefix, std::string* path, int* fd) {
  if (directory.empty() || path == nullptr || fd == nullptr) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = JoinPath(directory, prefix + RandomSuffix() + ".tmp");
    int created;
    do {
      created = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (created < 0 && errno == EINTR);
    if (created < 0) {
      if (errno != EEXIST) return 0;
      continue;
    }
    // Someone who looked at the new name in the instant before the lock (a
    // start-up looking for files left behind) holds it: that empty file is
    // ours to take back, and another name is tried.
    if (::flock(created, LOCK_EX | LOCK_NB) != 0) {
      ::unlink(candidate.c_str());
      ::close(created);
      continue;
    }
    *path = candidate;
    *fd = created;
    return 1;
  }
  return 0;
}

int CreateUniqueFile(const std::string& directory, const std::string& prefix, std::string* path) {
  int fd = -1;
  if (!CreateUniqueFile(directory, prefix, path, &fd)) return 0;
  ::close(fd);
  return 1;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from.c_str(), to.c_str()) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno == ENOSYS || errno == EINVAL) {
    // The file system refuses the flag: a hard link never replaces its target.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 1;
    }
    if (errno == EEXIST) return 0;
  }
  if (errno == EXDEV || errno == EPERM || errno == ENOSYS || errno == EINVAL) {
    if (!CopyFile(from, to, 1)) return 0;
    ::unlink(from.c_str());
    return 1;
  }
  return 0;
}

namespace {

// Replaces `to` whole: `fill` writes the new contents beside it, which are
// then renamed over it, so a failed write never leaves the old file
// half-overwritten. The new file keeps the replaced one's permission bits
// and, where this process may set it, its owner. A hard link to the old file
// keeps the old contents.
int ReplaceWhole(const std::string& to, const std::function<int(int out)>& fill) {
  const std::string target = ReplacementTarget(to);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  std::string temp;
  // Written through the descriptor of the exclusive create: no second open
  // by name that another process could redirect.
  int out = -1;
  if (!CreateUniqueFile(DirectoryOf(target), ".tollisk-copy-", &temp, &out)) return 0;
  int ok = out >= 0 && fill(out);
  if (out >= 0) {
    if (ok && replacing) {
      if (::fchown(out, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: at least the group, where we belong to it.
        // Keeping the group is a courtesy; the copy is good without it.
        const int groupKept = ::fchown(out, static_cast<uid_t>(-1), old.st_gid);
        (void)groupKept;
      }
      if (::fchmod(out, old.st_mode & 07777) != 0) ok = 0;
    }
    ok = SyncAndClose(out, ok);
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

int CopyFile(const std::string& from, const std::string& to, int failIfExists) {
  if (failIfExists) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return 0;
    const int ok = SyncAndClose(out, CopyInto(from, out));
    // Nothing half-copied stays under the name.
    if (!ok) ::unlink(to.c_str());
    return ok;
  }
  return ReplaceWhole(to, [&from](int out) { return CopyInto(from, out); });
}

int WriteFileReplacing(const std::string& path, const std::string& contents) {
  return ReplaceWhole(path, [&contents](int out) { return WriteAll(out, contents.data(), contents.size()); });
}

int CopyOpenFile(int in, const std::string& directory, const std::string& prefix, std::string* path, int* fd) {
  if (in < 0 || path == nullptr || fd == nullptr) return 0;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string copy;
  int out = -1;
  if (!CreateUniqueFile(directory, prefix, &copy, &out)) return 0;
  if (!CopyDescriptor(in, out) || !SyncToDisk(out, DiskSync::kFile)) {
    ::unlink(copy.c_str());
    ::close(out);
    return 0;
  }
  *path = copy;
  *fd = out;
  return 1;
}

namespace {

int SystemSync(int fd, DiskSync kind) { return kind == DiskSync::kData ? ::fdatasync(fd) : ::fsync(fd); }

std::atomic<DiskSyncCall> g_diskSync{SystemSync};

}  // namespace

int SyncToDisk(int fd, DiskSync kind) {
  const DiskSyncCall call = g_diskSync.load();
  int r;
  do {
    r = call(fd, kind);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 1 : 0;
}

DiskSyncCall SetDiskSyncCall(DiskSyncCall call) { return g_diskSync.exchange(call != nullptr ? call : SystemSync); }

int DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 1 : 0; }

long long FileLength(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}
