// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/PastFolder.h"

#include "platform/system/FileOps.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Keeps segment files in a private folder through POSIX calls, and works out the clock times used
// to pick a stretch of the past. Create hands out a new file that owns its descriptor; the caller
// writes, seeks or cuts it and finishes with SyncAndClose. Destroying it without that call closes
// the descriptor but syncs nothing. The folder calls work by path and keep no state between them.
class CPosixSegmentFile final : public IPastSegmentFile {
 public:
  explicit CPosixSegmentFile(int fd) : m_fd(fd) {}
  CPosixSegmentFile(const CPosixSegmentFile&) = delete;
  CPosixSegmentFile& operator=(const CPosixSegmentFile&) = delete;
  ~CPosixSegmentFile() override {
    if (m_fd >= 0) (void)::close(m_fd);
  }

  std::size_t Write(const void* data, std::size_t n) override {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
      // A signal or a partial write is continued; another error ends the loop, and the count tells
      // the caller how far it got.
      const ssize_t w = ::write(m_fd, p + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    return done;
  }
  int Seek(std::uint64_t offset) override {
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 1 : 0;
  }
  int Truncate(std::uint64_t size) override { return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0 ? 1 : 0; }
  int SyncAndClose() override {
    const int synced = SyncToDisk(m_fd, DiskSync::kData);
    // Closed even when the sync failed, so the descriptor is never left open; success needs both.
    const int closed = ::close(m_fd) == 0 ? 1 : 0;
    // Keeps the destructor from closing the same number again, which may belong to another file by
    // then.
    m_fd = -1;
    return synced && closed ? 1 : 0;
  }

 private:
  int m_fd;
};

}  // namespace

int CPosixPastFolder::Make(const std::string& dir) {
  if (dir.empty()) return 0;
  struct stat st{};
  // A folder already there is accepted with the mode it has, also through a symbolic link;
  // anything else under the name fails.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
  const std::size_t slash = dir.find_last_of('/');
  // Parents are made first: for "/a/b/c" with only "/a" present, the call for "/a/b" finds "/a"
  // and makes b, then c follows. A slash at position 0 ends the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !Make(dir.substr(0, slash))) return 0;
  // EEXIST counts as made, because another process may create the folder between the stat and
  // here.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 1;
  return 0;
}

std::vector<std::string> CPosixPastFolder::List(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // A name that is nothing but the suffix is skipped too, hence <= rather than <.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file is listed, unlike in
    // ListFilesNamed.
    if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<IPastSegmentFile> CPosixPastFolder::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<CPosixSegmentFile>(fd);
}

int CPosixPastFolder::Read(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // A failed open leaves the caller's bytes untouched; a read error later leaves what was read so
  // far and returns 0.
  bytes->clear();
  unsigned char buffer[65536];
  bool ok = true;
  while (bytes->size() < maxBytes) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    // Trims the last block to the limit: with maxBytes 100000, a full first read adds 65536 and
    // the next at most 34464. A longer file still counts as success.
    const std::size_t take = std::min(static_cast<std::size_t>(r), maxBytes - bytes->size());
    bytes->insert(bytes->end(), buffer, buffer + take);
  }
  (void)::close(fd);
  return ok ? 1 : 0;
}

int CPosixPastFolder::Rename(const std::string& from, const std::string& to) {
  // A link fails when the new name exists, so nothing is ever replaced.
  if (::link(from.c_str(), to.c_str()) != 0) return 0;
  // When the old name cannot be removed, the file keeps both names and the call reports failure.
  return ::unlink(from.c_str()) == 0 ? 1 : 0;
}

int CPosixPastFolder::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 1 : 0; }

int CPosixPastFolder::Cut(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The sync runs only after a successful cut, and both must succeed for 1.
  const int cut = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && SyncToDisk(fd, DiskSync::kFile) ? 1 : 0;
  (void)::close(fd);
  return cut;
}

long long CPosixPastFolder::Length(const std::string& path) { return FileLength(path); }

std::string DefaultPastFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  // A relative value is ignored, so the folder does not depend on the working directory.
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.cache";
  }
  return base + "/tollisk/past";
}

std::int64_t WallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t LocalClockTimeMs(std::uint32_t secondOfDay, std::int64_t nowMs) {
  const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
  std::tm day{};
  (void)localtime_r(&now, &day);
  // Goes through the calendar instead of subtracting 86400 seconds, as a day with a clock change
  // is longer or shorter. mktime normalises the date, so day 1 with offset -1 becomes the last day
  // of the month before.
  const auto at = [&day, secondOfDay](int dayOffset) {
    std::tm t = day;
    t.tm_mday += dayOffset;
    t.tm_hour = static_cast<int>(secondOfDay / 3600);
    t.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    t.tm_sec = static_cast<int>(secondOfDay % 60);
    t.tm_isdst = -1;  // as the calendar has it that day
    return static_cast<std::int64_t>(std::mktime(&t)) * 1000;
  };
  const std::int64_t today = at(0);
  // At 00:10, second 86100 (23:55) would lie ahead today, so yesterday's is returned.
  return today <= nowMs ? today : at(-1);
}

std::uint32_t ClockStretchSeconds(std::uint32_t from, std::uint32_t to) {
  constexpr std::uint32_t kDay = 86400;
  // Adding a day before subtracting keeps the unsigned value from wrapping: from 86000 to 400
  // gives 400 + 86400 - 86000 = 800. The outer remainder turns a full day into 0 when both are
  // equal.
  return (to % kDay + kDay - from % kDay) % kDay;
}
