#include "platform/system/PosixFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

CPosixFile::~CPosixFile() { Close(); }

int CPosixFile::Create(const std::string& path) {
  if (m_fd >= 0) return 0;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  m_fd = fd;
  return 1;
}

std::size_t CPosixFile::Write(const void* data, std::size_t n) {
  if (m_fd < 0) return 0;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(m_fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

int CPosixFile::Seek(std::uint64_t offset) {
  if (m_fd < 0) return 0;
  const auto target = static_cast<off_t>(offset);
  if (target < 0) return 0;
  return ::lseek(m_fd, target, SEEK_SET) == target ? 1 : 0;
}

int CPosixFile::Truncate(std::uint64_t size) {
  if (m_fd < 0) return 0;
  const auto target = static_cast<off_t>(size);
  if (target < 0) return 0;
  int r;
  do {
    r = ::ftruncate(m_fd, target);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 1 : 0;
}

int CPosixFile::Close() {
  if (m_fd < 0) return 0;
  // close() is not retried on EINTR: the descriptor is gone either way.
  const int r = ::close(m_fd);
  m_fd = -1;
  return r == 0 ? 1 : 0;
}
