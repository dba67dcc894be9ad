// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/PosixFile.h"

#include "platform/system/FileOps.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <linux/falloc.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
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
      const int synced = SyncToDisk(r.fd, DiskSync::kData);
      ::close(r.fd);
      r.state->store(synced ? 0 : 2);
      lock.lock();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Request> m_queue;
  bool m_stop = false;
  std::thread m_thread;
};

// Whether path names the file of st (the same inode on the same device).
bool Names(const std::string& path, const struct stat& st) {
  struct stat at {};
  return !path.empty() && ::stat(path.c_str(), &at) == 0 && at.st_dev == st.st_dev && at.st_ino == st.st_ino;
}

}  // namespace

CPosixFile::~CPosixFile() { Release(); }

int CPosixFile::CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) {
  if (IsOpen()) return 0;
  Release();  // a file closed earlier is let go
  int fd = -1;
  if (!CreateUniqueFile(directory, prefix, path, &fd)) return 0;
  m_fd = fd;
  m_writing = true;
  m_path = *path;
  // A sync still in flight for an earlier file reports to the state it took.
  m_syncState = std::make_shared<std::atomic<int>>(0);
  m_syncFailed = false;
  return 1;
}

int CPosixFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (!IsOpen()) return 0;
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
  if (!IsOpen()) return 0;
  int expected = 0;
  if (!m_syncState->compare_exchange_strong(expected, 1)) {
    // One still in flight covers what it finds; the next beat catches up.
    if (expected == 1) return 1;
    // Reported here once; the file keeps it, so the sync before it is named
    // still fails.
    m_syncFailed = true;
    m_syncState->store(0);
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
  if (!IsOpen()) return 0;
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
  if (!IsOpen()) return 0;
  const auto target = static_cast<off_t>(offset);
  if (target < 0) return 0;
  return ::lseek(m_fd, target, SEEK_SET) == target ? 1 : 0;
}

int CPosixFile::Truncate(std::uint64_t size) {
  if (!IsOpen()) return 0;
  const auto target = static_cast<off_t>(size);
  if (target < 0) return 0;
  int r;
  do {
    r = ::ftruncate(m_fd, target);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 1 : 0;
}

int CPosixFile::InsertAtStart(const void* data, std::size_t n) {
  if (!IsOpen()) return 0;
  if (n == 0) return 1;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return 0;
  const off_t length = st.st_size;
  const auto room = static_cast<off_t>(n);
  if (room < 0) return 0;
  const auto toEnd = [&] { return ::lseek(m_fd, 0, SEEK_END) == length + room ? 1 : 0; };
  if (st.st_blksize > 0 && n % static_cast<std::size_t>(st.st_blksize) == 0 &&
      ::fallocate(m_fd, FALLOC_FL_INSERT_RANGE, 0, room) == 0) {
    // The new range is a hole: it gets its blocks now, so that writing the
    // bytes into it cannot run out of space; without them it goes again.
    if (::fallocate(m_fd, 0, 0, room) != 0 || !WriteAt(0, data, n)) {
      (void)::fallocate(m_fd, FALLOC_FL_COLLAPSE_RANGE, 0, room);
      (void)toEnd();
      return 0;
    }
    return toEnd();
  }
  // By copying: the room at the end is taken before anything moves, so a full
  // disk leaves the file as it was.
  if (::posix_fallocate(m_fd, length, room) != 0) {
    (void)Truncate(static_cast<std::uint64_t>(length));
    return 0;
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
  if (!buffer) {
    (void)Truncate(static_cast<std::uint64_t>(length));
    return 0;
  }
  for (off_t end = length; end > 0;) {
    const std::size_t piece = static_cast<std::size_t>(end) < kPiece ? static_cast<std::size_t>(end) : kPiece;
    const off_t from = end - static_cast<off_t>(piece);
    std::size_t got = 0;
    while (got < piece) {
      const ssize_t r = ::pread(m_fd, buffer.get() + got, piece - got, from + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 0;
      got += static_cast<std::size_t>(r);
    }
    if (!WriteAt(static_cast<std::uint64_t>(from + room), buffer.get(), piece)) return 0;
    end = from;
  }
  return WriteAt(0, data, n) && toEnd() ? 1 : 0;
}

int CPosixFile::Close() {
  if (!IsOpen()) return 0;
  m_writing = false;
  // Nobody writes it any more: whoever looks for files left behind may take
  // it. The descriptor stays, so the file can still be judged, synced, found
  // and copied whatever happens to its name.
  return ::flock(m_fd, LOCK_UN) == 0 ? 1 : 0;
}

void CPosixFile::Release() {
  m_writing = false;
  if (m_fd < 0) return;
  // close() is not retried on EINTR: the descriptor is gone either way.
  (void)::close(m_fd);
  m_fd = -1;
}

long long CPosixFile::HeldLength() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string CPosixFile::HeldPath() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0) return {};
  if (Names(m_path, st)) return m_path;
  // Its folder was renamed or moved: the system knows the name it has now.
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  char link[PATH_MAX];
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  link[n] = '\0';
  const std::string now(link);
  return Names(now, st) ? now : std::string();
}

int CPosixFile::CopyHeldInto(const std::string& directory, const std::string& prefix, std::string* path) {
  if (m_fd < 0 || path == nullptr) return 0;
  std::string copy;
  int fd = -1;
  if (!CopyOpenFile(m_fd, directory, prefix, &copy, &fd)) return 0;
  // The copy is held as the original was: unlocked once written, unless the
  // original is still being written.
  if (!m_writing) (void)::flock(fd, LOCK_UN);
  (void)::close(m_fd);
  m_fd = fd;
  m_path = copy;
  *path = copy;
  return 1;
}

int CPosixFile::SyncHeld(const std::function<void()>& whileWaiting) {
  if (m_fd < 0) return 0;
  // A duplicate shares the file's open description, so the sync reports every
  // write-back error since the file was created, not only those after a new
  // open; the caller waits for it, so the shared lock does not outlive it.
  const int dup = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return 0;
  auto done = std::make_shared<std::atomic<int>>(1);
  if (!CSyncThread::Instance().Enqueue(dup, done)) {
    ::close(dup);
    return 0;
  }
  for (;;) {
    if (whileWaiting) whileWaiting();
    if (done->load() != 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An earlier sync that failed has already lost what it was to bring to
  // disk. Read once this one is done: the helper thread takes requests in
  // order, so one still in flight when this began has told its result by now.
  const bool earlierFailed = m_syncFailed || m_syncState->load() == 2;
  return done->load() == 0 && !earlierFailed ? 1 : 0;
}
