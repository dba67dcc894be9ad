// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder that keeps the past on disk and its segment files: private to
// the user (folder 0700, files 0600). The tier reaches the disk only through
// this seam, so tests hand in a folder whose files fail on cue (a full disk).
// Each call returns 1 on success and 0 on failure, except Write, which
// returns how many bytes reached the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IPastSegmentFile {
 public:
  virtual ~IPastSegmentFile() = default;
  [[nodiscard]] virtual std::size_t Write(const void* data, std::size_t n) = 0;
  [[nodiscard]] virtual int Seek(std::uint64_t offset) = 0;
  // Cuts the file to size bytes; the position is not moved.
  [[nodiscard]] virtual int Truncate(std::uint64_t size) = 0;
  // Its data on the disk (fdatasync), then the descriptor closed.
  [[nodiscard]] virtual int SyncAndClose() = 0;
};

class IPastFolder {
 public:
  virtual ~IPastFolder() = default;
  // Makes the folder, and the missing folders above it, each 0700; 1 when it is one.
  [[nodiscard]] virtual int Make(const std::string& dir) = 0;
  // The names (without the folder) of the regular files in dir that end with suffix, sorted.
  virtual std::vector<std::string> List(const std::string& dir, const std::string& suffix) = 0;
  // A new file, 0600, open for writing; null when it exists or cannot be made.
  virtual std::unique_ptr<IPastSegmentFile> Create(const std::string& path) = 0;
  // The whole file, at most maxBytes of it.
  [[nodiscard]] virtual int Read(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>* bytes) = 0;
  // Fails when `to` exists.
  [[nodiscard]] virtual int Rename(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual int Remove(const std::string& path) = 0;
  // Cuts a closed file to size bytes and brings it to the disk.
  [[nodiscard]] virtual int Cut(const std::string& path, std::uint64_t size) = 0;
  // Its length in bytes; -1 when there is none.
  virtual long long Length(const std::string& path) = 0;
};

class CPosixPastFolder final : public IPastFolder {
 public:
  int Make(const std::string& dir) override;
  std::vector<std::string> List(const std::string& dir, const std::string& suffix) override;
  std::unique_ptr<IPastSegmentFile> Create(const std::string& path) override;
  int Read(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>* bytes) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int Cut(const std::string& path, std::uint64_t size) override;
  long long Length(const std::string& path) override;
};

// $XDG_CACHE_HOME/tollisk/past (~/.cache when it is unset or not absolute).
std::string DefaultPastFolder();

// Milliseconds since the epoch, by the wall clock.
std::int64_t WallClockMs();

// The wall-clock ms of that second of the local day (0 to 86399): today's,
// or yesterday's when today's is later than nowMs.
std::int64_t LocalClockTimeMs(std::uint32_t secondOfDay, std::int64_t nowMs);

// The longest stretch of the clock a save of the past takes (three hours
// and twenty minutes): a To given before its From runs across midnight only
// within it.
inline constexpr std::uint32_t kMaxClockStretchSeconds = 12000;
// The seconds from one second of the day to another (each 0 to 86399),
// across midnight when `to` lies before `from`; 0 when they are the same.
std::uint32_t ClockStretchSeconds(std::uint32_t from, std::uint32_t to);
