// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A full disk for one process: body runs in a child whose files may not grow
// past limitBytes. A write that crosses the limit takes what fits, and later
// ones fail (SIGXFSZ ignored, so they return EFBIG), as on a disk that fills.

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The body's result (0 to 99), or -1 when the child did not end normally.
inline int WithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limitBytes, limitBytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
