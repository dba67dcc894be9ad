// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/SingleInstance.h"

#include "platform/system/Diagnostics.h"

#include <QDir>
#include <QLockFile>
#include <QString>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLockName = "Corvane Tollisk SingleInst.lock";

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private folder for the user: made 0700 when new; refused when it is a link,
// not a folder, or someone else's; closed to others when it was left open.
bool PreparePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// The runtime folder the session names, as it must be to hold the lock and
// the request socket: a folder of this user's own that nobody else may enter.
// One that is not (a shell kept another user's across su, a script named
// /tmp) is left alone rather than repaired: it is not ours to change.
bool IsUsersOwnRuntimeFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0777) == 0700;
}

}  // namespace

std::string GetUserRuntimeFolder() {
  std::string xdg = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  if (IsUsersOwnRuntimeFolder(xdg)) return xdg;
  if (!xdg.empty()) Diagnostic("runtime folder: XDG_RUNTIME_DIR is not this user's own mode-0700 folder; not used");
  const std::string fallback = QDir::tempPath().toStdString() + "/tollisk-" + std::to_string(::getuid());
  return PreparePrivateFolder(fallback) ? fallback : std::string();
}

CSingleInstanceLock::CSingleInstanceLock(std::string runtimeFolder) : m_strFolder(std::move(runtimeFolder)) {}

CSingleInstanceLock::~CSingleInstanceLock() { Release(); }

std::string CSingleInstanceLock::LockPath(const std::string& runtimeFolder) { return runtimeFolder + "/" + kLockName; }

CSingleInstanceLock::Result CSingleInstanceLock::Create() {
  if (m_pLock && m_pLock->isLocked()) return kAcquired;
  if (!IsFolder(m_strFolder)) return kFailed;
  m_pLock = std::make_unique<QLockFile>(QString::fromStdString(LockPath(m_strFolder)));
  // The lock is held for as long as the program runs, so it never goes stale by
  // age; only a lock whose process is gone is stale (QLockFile takes it over).
  m_pLock->setStaleLockTime(0);
  if (m_pLock->tryLock(0)) return kAcquired;
  const QLockFile::LockError error = m_pLock->error();
  m_pLock.reset();
  return error == QLockFile::LockFailedError ? kHeldElsewhere : kFailed;
}

void CSingleInstanceLock::Release() {
  if (m_pLock) m_pLock->unlock();
  m_pLock.reset();
}

bool CSingleInstanceLock::IsHeld() const { return m_pLock && m_pLock->isLocked(); }
