#pragma once
// An output file: the one seam through which the sound file writers reach the
// disk. The real one is a plain POSIX file descriptor; tests hand in a file
// that fails on cue. Each call returns 1 on success and 0 on failure, except
// Write, which returns how many bytes reached the file.

#include <cstddef>
#include <cstdint>
#include <string>

class IOutputFile {
 public:
  virtual ~IOutputFile() = default;
  // Opens path for writing, creating it or emptying an existing file.
  virtual int Create(const std::string& path) = 0;
  // Writes at the current position and moves past what was written; a count
  // below n means the file refused the rest.
  virtual std::size_t Write(const void* data, std::size_t n) = 0;
  virtual int Seek(std::uint64_t offset) = 0;
  // Cuts the file to size bytes; the position is not moved.
  virtual int Truncate(std::uint64_t size) = 0;
  // Releases the file whatever happened before; 0 when the system reports
  // that data could not be written out.
  virtual int Close() = 0;
  virtual int IsOpen() const = 0;
};

class CPosixFile final : public IOutputFile {
 public:
  CPosixFile() = default;
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;
  ~CPosixFile() override;

  int Create(const std::string& path) override;
  std::size_t Write(const void* data, std::size_t n) override;
  int Seek(std::uint64_t offset) override;
  int Truncate(std::uint64_t size) override;
  int Close() override;
  int IsOpen() const override { return m_fd >= 0; }

 private:
  int m_fd = -1;
};
