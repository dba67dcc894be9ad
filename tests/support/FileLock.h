// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a file is held: a recording's temporary file is locked (flock) by
// its writer while it is open.

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

// Whether another process could take the file's lock now.
inline bool LockIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}
