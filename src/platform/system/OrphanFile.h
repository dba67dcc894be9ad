// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files a recording leaves behind when it is cut off, as the
// next start finds them: a writer holds an exclusive flock on its file while
// it is open, so a file nobody holds is an orphan, and one that is held
// belongs to a recording still running. A file with other names (hard links)
// is not one a writer made as it is, and a repair would change those too.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The names (not paths) of the regular files in directory whose names start
// with prefix and end with suffix, in name order; empty when it cannot be read.
std::vector<std::string> ListFilesNamed(const std::string& directory, const std::string& prefix,
                                        const std::string& suffix);

class COrphanFile {
 public:
  enum OpenResult { kOrphan, kHeld, kLinked, kUnreadable };

  COrphanFile() = default;
  COrphanFile(const COrphanFile&) = delete;
  COrphanFile& operator=(const COrphanFile&) = delete;
  ~COrphanFile();

  // Opens a regular file (never through a symbolic link) for reading and
  // writing and takes its lock, which is held until Close. kHeld when another
  // descriptor holds it; kLinked, and closed again, when it has more than one
  // name; kUnreadable when it cannot be opened at all.
  OpenResult Open(const std::string& path);
  std::uint64_t Length() const { return m_length; }
  std::time_t ModificationTime() const { return m_mtime; }
  // Reads up to n bytes from offset; the count read.
  std::size_t Read(std::uint64_t offset, void* data, std::size_t n) const;
  // The whole file, mapped for reading; null when it is empty or cannot be.
  const std::uint8_t* Map();
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  // Sets the length: cuts the file, or grows it with zero bytes.
  int SetLength(std::uint64_t length);
  int Sync();
  void Close();

 private:
  int m_fd = -1;
  std::uint64_t m_length = 0;
  std::time_t m_mtime = 0;
  void* m_map = nullptr;
  std::size_t m_mapBytes = 0;
};

// How a repaired file gets its automatic name. The real one moves it (a
// rename, or a hard link where the file system refuses the no-replace rename)
// and copies it where it refuses both, as some network file systems do; a test
// hands in one that refuses what it likes.
class IRecoveryFileOps {
 public:
  virtual ~IRecoveryFileOps() = default;
  // Neither ever replaces a file: each fails when `to` exists.
  [[nodiscard]] virtual int Move(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual int Copy(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual int Delete(const std::string& path) = 0;
  // Whether anything has the name, a symbolic link to nothing included.
  virtual bool Exists(const std::string& path) const = 0;
};

class CRecoveryFileOps final : public IRecoveryFileOps {
 public:
  [[nodiscard]] int Move(const std::string& from, const std::string& to) override;
  [[nodiscard]] int Copy(const std::string& from, const std::string& to) override;
  [[nodiscard]] int Delete(const std::string& path) override;
  bool Exists(const std::string& path) const override;
};
