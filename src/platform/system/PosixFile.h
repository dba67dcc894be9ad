// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output file: the one seam through which the sound file writers reach the
// disk. The real one is a plain POSIX file descriptor; tests hand in a file
// that fails on cue. Each call returns 1 on success and 0 on failure, except
// Write, which returns how many bytes reached the file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IOutputFile {
 public:
  virtual ~IOutputFile() = default;
  // Creates a new, empty file named prefix + a unique suffix + ".tmp" in
  // directory and keeps it open for writing, locked against other processes
  // (see CreateUniqueFile); stores its full path. Never opens an existing file.
  [[nodiscard]] virtual int CreateUnique(const std::string& directory, const std::string& prefix,
                                         std::string* path) = 0;
  // Writes at the current position and moves past what was written; a count
  // below n means the file refused the rest.
  [[nodiscard]] virtual std::size_t Write(const void* data, std::size_t n) = 0;
  // Writes all n bytes at offset; the current position does not move.
  [[nodiscard]] virtual int WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  [[nodiscard]] virtual int Seek(std::uint64_t offset) = 0;
  // Cuts the file to size bytes; the position is not moved.
  [[nodiscard]] virtual int Truncate(std::uint64_t size) = 0;
  // Puts n bytes in front of what the file holds, which moves back by n; the
  // position goes to the new end. 0 when it could not; a disk that has no
  // room for them leaves the file as it was.
  [[nodiscard]] virtual int InsertAtStart(const void* data, std::size_t n) = 0;
  // Starts bringing what has been written so far (with the file's length) to
  // the disk, without waiting for it. 0 when the previous one failed.
  [[nodiscard]] virtual int StartSync() = 0;
  // Ends the writing whatever happened before and gives up the lock, so the
  // file is nobody's; 0 when the system reports that data could not be
  // written out. The descriptor itself is kept until Release (see below).
  [[nodiscard]] virtual int Close() = 0;
  virtual int IsOpen() const = 0;

  // The file as its descriptor knows it, while it is written and after Close
  // until Release, whatever has become of its name since it was created:
  // Its length in bytes; -1 when there is no file.
  virtual long long HeldLength() const = 0;
  // Where it is now: its path, checked against the descriptor; the path it
  // was created under while that still names it. Empty when it has no name
  // any more (its folder was removed) or none that can be told.
  virtual std::string HeldPath() const = 0;
  // Copies its bytes into a new file prefix + a unique suffix + ".tmp" in
  // directory (see CopyOpenFile), on the disk before it reports success; the
  // copy is then the file held, in place of the old one, and *path its name.
  [[nodiscard]] virtual int CopyHeldInto(const std::string& directory, const std::string& prefix,
                                         std::string* path) = 0;
  // Brings its data and length to the disk (fdatasync) on a helper thread and
  // calls whileWaiting (when given) at once and every millisecond or so until
  // that is done, so the caller's thread stays live. 1 when it is on the disk; 0 when
  // this or an earlier sync of it failed.
  [[nodiscard]] virtual int SyncHeld(const std::function<void()>& whileWaiting) = 0;
  // Lets go of the descriptor; the file stays as it is.
  virtual void Release() = 0;
};

class CPosixFile final : public IOutputFile {
 public:
  CPosixFile() = default;
  CPosixFile(const CPosixFile&) = delete;
  CPosixFile& operator=(const CPosixFile&) = delete;
  ~CPosixFile() override;

  int CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) override;
  std::size_t Write(const void* data, std::size_t n) override;
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override;
  int Seek(std::uint64_t offset) override;
  int Truncate(std::uint64_t size) override;
  // The file system moves the blocks itself where it can (n a whole number of
  // its blocks); otherwise the room is taken first, then the bytes are copied
  // back from the end.
  int InsertAtStart(const void* data, std::size_t n) override;
  // The data sync (fdatasync) runs on a helper thread of its own, through a
  // second descriptor of the file, so a slow disk never holds up the caller;
  // at most one is in flight per file, and Close does not wait for it.
  int StartSync() override;
  int Close() override;
  int IsOpen() const override { return m_fd >= 0 && m_writing; }
  long long HeldLength() const override;
  std::string HeldPath() const override;
  int CopyHeldInto(const std::string& directory, const std::string& prefix, std::string* path) override;
  int SyncHeld(const std::function<void()>& whileWaiting) override;
  void Release() override;

 private:
  int m_fd = -1;
  bool m_writing = false;  // created and not yet closed
  std::string m_path;      // the name it was created under
  // Shared with the helper thread: 1 while a sync is in flight, 2 after one failed.
  std::shared_ptr<std::atomic<int>> m_syncState = std::make_shared<std::atomic<int>>(0);
  // A sync of this file failed and StartSync has reported it.
  bool m_syncFailed = false;
};
