#include "platform/system/PosixFile.h"

#include "platform/system/FileOps.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

// The one helper thread that waits on the disk for every file: each request is
// a duplicate descriptor to sync and close, and the state to report to.
class CSyncThread {
 public:
  static CSyncThread& Instance() {
    static CSyncThread thread;
    return thread;
  }
  ~CSyncThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }
  int Enqueue(int fd, std::shared_ptr<std::atomic<int>> state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
      m_queue.push_back({fd, std::move(state)});
    } catch (...) {
      return 0;
    }
    m_wake.notify_one();
    return 1;
  }

 private:
  struct Request {
    int fd;
    std::shared_ptr<std::atomic<int>> state;
  };
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, nothing left to do
      Request r = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      int synced;
      do {
        synced = ::fdatasync(r.fd);
      } while (synced != 0 && errno == EINTR);
      ::close(r.fd);
      r.state->store(synced == 0 ? 0 : 2);
      lock.lock();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Request> m_queue;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace

CPosixFile::~CPosixFile() { Close(); }

int CPosixFile::CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) {
  if (m_fd >= 0) return 0;
  int fd = -1;
  if (!CreateUniqueFile(directory, prefix, path, &fd)) return 0;
  m_fd = fd;
  // A sync still in flight for an earlier file reports to the state it took.
  m_syncState = std::make_shared<std::atomic<int>>(0);
  return 1;
}

int CPosixFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (m_fd < 0) return 0;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const auto at = static_cast<off_t>(offset + done);
    if (at < 0) return 0;
    ssize_t w = ::pwrite(m_fd, p + done, n - done, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (w == 0) return 0;
    done += static_cast<std::size_t>(w);
  }
  return 1;
}

int CPosixFile::StartSync() {
  if (m_fd < 0) return 0;
  int expected = 0;
  if (!m_syncState->compare_exchange_strong(expected, 1)) {
    // One still in flight covers what it finds; the next beat catches up.
    if (expected == 1) return 1;
    m_syncState->store(0);  // the failure is reported once
    return 0;
  }
  // A descriptor of the same file but of its own: a duplicate would share the
  // lock and keep it after Close, while the sync finishes.
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  int dup = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (dup < 0) dup = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0 || !CSyncThread::Instance().Enqueue(dup, m_syncState)) {
    if (dup >= 0) ::close(dup);
    m_syncState->store(0);
    return 0;
  }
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
