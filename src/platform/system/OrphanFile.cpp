// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/OrphanFile.h"

#include "platform/system/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Finds files by name in a folder, then takes one over through a single descriptor that carries
// its lock. Open has to return kOrphan first; until then, and again after Close, the reading,
// writing, mapping and syncing calls report 0 or null. The length noted at Open decides how much
// Map covers, and SetLength keeps it current. The operations class at the end works by path alone
// and shares no state with an opened file.
std::vector<std::string> ListFilesNamed(const std::string& directory, const std::string& prefix,
                                        const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The size test comes first because the suffix position would wrap below zero for a short
    // name. It also keeps the two parts from overlapping: prefix "ab" and suffix "bc" do not match
    // "abc", since 3 is less than 4.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st {};
    // Looked up relative to the open folder, so the check stays with that folder even if its path
    // is renamed meanwhile. A symbolic link is judged as a link and left out.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

COrphanFile::~COrphanFile() { Close(); }

COrphanFile::OpenResult COrphanFile::Open(const std::string& path) {
  // Lets go of any earlier file and its lock, even when the new open then fails.
  Close();
  int fd;
  do {
    // O_NONBLOCK keeps a special file from stalling the open; the fstat below then turns it away.
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kUnreadable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? kHeld : kUnreadable;
  }
  // Another name for the same bytes, say the user's own WAV: cutting and
  // patching this one would rewrite that file too.
  if (st.st_nlink > 1) {
    ::close(fd);
    return kLinked;
  }
  // Set only once every check has passed, so a refused file leaves the object closed.
  m_fd = fd;
  m_length = static_cast<std::uint64_t>(st.st_size);
  m_mtime = st.st_mtime;
  return kOrphan;
}

std::size_t COrphanFile::Read(std::uint64_t offset, void* data, std::size_t n) const {
  if (m_fd < 0) return 0;
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < n) {
    // A short read is continued until n bytes or the end: with 100 bytes in the file, offset 90
    // and n 20, the first call gives 10, the next 0, and 10 is returned.
    const ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

const std::uint8_t* COrphanFile::Map() {
  // An empty file cannot be mapped, and a length beyond size_t would be cut short by the cast.
  if (m_fd < 0 || m_length == 0 || m_length > SIZE_MAX) return nullptr;
  if (m_map == nullptr) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(m_length), PROT_READ, MAP_SHARED, m_fd, 0);
    if (map == MAP_FAILED) return nullptr;
    m_map = map;
    m_mapBytes = static_cast<std::size_t>(m_length);
  }
  return static_cast<const std::uint8_t*>(m_map);
}

int COrphanFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (m_fd < 0) return 0;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::pwrite(m_fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += static_cast<std::size_t>(w);
  }
  return 1;
}

int COrphanFile::SetLength(std::uint64_t length) {
  if (m_fd < 0) return 0;
  // The mapping goes before the length changes, since touching pages past a cut end raises SIGBUS.
  // Pointers from an earlier Map are dead from here on, even when ftruncate fails; the next Map
  // makes a new one.
  if (m_map != nullptr) {
    ::munmap(m_map, m_mapBytes);
    m_map = nullptr;
  }
  int r;
  do {
    r = ::ftruncate(m_fd, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return 0;
  m_length = length;
  return 1;
}

int COrphanFile::Sync() { return m_fd >= 0 && SyncToDisk(m_fd, DiskSync::kFile) ? 1 : 0; }

void COrphanFile::Close() {
  if (m_map != nullptr) ::munmap(m_map, m_mapBytes);
  m_map = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_length = 0;
}

int CRecoveryFileOps::Move(const std::string& from, const std::string& to) { return MoveFileNoReplace(from, to); }

int CRecoveryFileOps::Copy(const std::string& from, const std::string& to) { return CopyFile(from, to, 1); }

int CRecoveryFileOps::Delete(const std::string& path) { return DeleteFile(path); }

bool CRecoveryFileOps::Exists(const std::string& path) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
