// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user single-instance lock: a lock file in the user's runtime folder.
// A lock left behind by an instance that crashed is taken over.
// User-interface thread only.

#include <memory>
#include <string>

class QLockFile;

// The user's runtime folder: XDG_RUNTIME_DIR when it names a folder of this
// user's own with mode 0700; otherwise a folder "tollisk-<uid>" in the
// temporary folder, created with mode 0700 and used only when it is this
// user's own, a real folder and closed to others. Empty when neither can be had.
std::string GetUserRuntimeFolder();

class CSingleInstanceLock {
 public:
  enum Result {
    kAcquired,       // this process holds the lock now
    kHeldElsewhere,  // a running instance holds it
    kFailed,         // the lock could not be made (no runtime folder, not writable, ...)
  };

  explicit CSingleInstanceLock(std::string runtimeFolder);
  ~CSingleInstanceLock();  // releases the lock if held
  CSingleInstanceLock(const CSingleInstanceLock&) = delete;
  CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

  [[nodiscard]] Result Create();
  void Release();
  bool IsHeld() const;

  static std::string LockPath(const std::string& runtimeFolder);

 private:
  std::string m_strFolder;
  std::unique_ptr<QLockFile> m_pLock;
};
