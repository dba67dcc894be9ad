// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer interface. Every recording is written into a temporary file that
// the writer creates in the recording directory; the owner renames, copies or
// deletes it after Close. The writer never deletes it.
//
// The temporary file is written through the descriptor that created it, and
// that descriptor holds a lock on it while the writer is open: a "psu" file
// nobody holds was left behind by a recording cut off, and the next start
// repairs it. So that such a file loses little, an open writer brings it up
// to date on disk every kUpdateIntervalMs.

#include "platform/system/PosixFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSoundFile {
 public:
  // How often an open writer brings its file on disk up to date.
  static constexpr std::uint64_t kUpdateIntervalMs = 5000;
  // Milliseconds of a monotonic clock.
  using MonotonicClock = std::function<std::uint64_t()>;

  // file: the temporary file (a real file unless a test hands in another).
  explicit CSoundFile(std::unique_ptr<IOutputFile> file = nullptr);
  CSoundFile(const CSoundFile&) = delete;
  CSoundFile& operator=(const CSoundFile&) = delete;
  // Neither finishes the file nor removes it: the owner calls Close first.
  virtual ~CSoundFile() = default;

  virtual const char* GetDescription() const = 0;
  virtual const char* GetFilterPattern() const = 0;
  virtual const char* GetExtension() const = 0;

  // Creates the temporary file ("psu...") in directory. 1 on success.
  [[nodiscard]] virtual int Open(const std::string& directory);
  // Sound in the capture format, a whole number of frames. The base only
  // reports whether the writer is open.
  [[nodiscard]] virtual int Write(const void* data, std::uint32_t byteCount);
  // `count` capture blocks lying one after another in memory, taken as that
  // many calls of Write would take them: *written tells how many were (the
  // first refused one and those after it were not), and the result is 1 when
  // all were. The base calls Write for each; a writer may do better, as the
  // final drain of a long ring hands over many blocks at once.
  [[nodiscard]] virtual int WriteBlocks(const void* blocks, std::uint32_t count, std::uint32_t* written);
  // Clears the open flag; derived writers then finish their file.
  [[nodiscard]] virtual int Close();
  // The bytes of one capture block this writer takes: a quarter second at
  // the rate its recording is captured at.
  virtual std::uint32_t CaptureBlockBytes() const;
  // The length of a finished file of this kind that holds no sound (a bare
  // header); a file no longer than this is not a recording.
  virtual std::uint64_t EmptyFileBytes() const { return 0; }

  const std::string& GetFileName() const { return m_strFileName; }
  int IsOpen() const { return m_bOpen; }

  // After Close, until the writer goes, the file is known by its descriptor,
  // so what happens to its name or its folder costs nothing:
  // Its length in bytes, by the descriptor (by the name when it has none);
  // -1 when neither tells.
  long long FileBytes() const;
  // Brings the finished file to the disk before it is named; see
  // IOutputFile::SyncHeld. 1 when it is there.
  [[nodiscard]] int SyncFile(const std::function<void()>& whileWaiting) { return m_file->SyncHeld(whileWaiting); }
  // Where the file is now, which GetFileName gives afterwards: kInPlace where
  // it was made; kMoved when its folder was renamed or moved (the file moved
  // with it); kRescued when its folder was removed and the file, alive only in
  // its descriptor, was copied into rescueFolder as a new temporary file;
  // kNowhere when it has no name and no copy was made (rescueFolder empty, or
  // the copy failed).
  enum Place { kInPlace, kMoved, kRescued, kNowhere };
  int FindFile(const std::string& rescueFolder);

  // The clock of the updates; the steady clock unless a test sets its own.
  void SetMonotonicClock(MonotonicClock clock);

  // The wall-clock time of the file's first sample frame, in microseconds
  // since 1970 (UTC). Before the first Write; again while the file is open
  // when it is better known (the last one holds). A file whose writer never
  // got one states no time.
  virtual void SetStartTime(std::int64_t unixMicroseconds);
  // A mark with its label ("Mark 1", ...) at sampleFrame: frames of the sound
  // handed to Write (the capture rate), counted from the file's first; the
  // writer states it at the file's own rate. Any time while the file is open;
  // the marks are written when the file is closed (and kept by the updates
  // where the format allows), in the order given.
  virtual void AddMark(std::uint64_t sampleFrame, const std::string& label);

  struct Mark {
    std::uint64_t frame = 0;
    std::string label;
  };
  int HasStartTime() const { return m_bHasStartTime; }
  std::int64_t StartTime() const { return m_startTime; }
  const std::vector<Mark>& Marks() const { return m_marks; }

 protected:
  // After a failed Open: the temporary file holds nothing, so it is closed and
  // removed, and the writer has no file name. The writer is not open.
  void RemoveFailedFile();

  // 1 when an update of the file on disk is due: once per interval since Open
  // or the last update that was due.
  int UpdateDue();

  std::unique_ptr<IOutputFile> m_file;
  std::string m_strFileName;
  int m_bOpen = 0;

 private:
  MonotonicClock m_clock;
  std::uint64_t m_lastUpdateMs = 0;
  std::int64_t m_startTime = 0;
  int m_bHasStartTime = 0;
  std::vector<Mark> m_marks;
};
