// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording cut off by a crash, a kill or a power cut leaves its temporary
// "psu....tmp" file behind, unlocked. At start the main window repairs each
// such file of its own formats and saves it under the automatic name built
// from the file's modification time, never replacing a file: when the names
// of that minute are taken, the next free number, however high.

#include "platform/ui/Translation.h"

#include <string>
#include <vector>

class IRecoveryFileOps;

struct CRecoveryResult {
  std::vector<std::string> recovered;  // the names the recordings were saved under
  std::vector<std::string> left;       // temporary files that could not be read or repaired, left as they are
  std::vector<std::string> linked;     // temporary files with other names (hard links), left untouched
};

class CCutOffRecovery {
 public:
  // The file operations are the caller's and outlive the object.
  explicit CCutOffRecovery(IRecoveryFileOps* files) : m_files(files) {}

  // Looks at every unlocked temporary file in directory. A file held by a
  // running writer is not touched; an empty one, or a header with no sound,
  // holds nothing recorded and is passed over. Only regular files are
  // looked at: a folder or a symbolic link of such a name is not a recording.
  CRecoveryResult Recover(const std::string& directory) const;

 private:
  IRecoveryFileOps* m_files;
};

// The same with the real file operations.
CRecoveryResult RecoverCutOffRecordings(const std::string& directory);

// The one message that tells of the result; empty when there is nothing to
// tell. It names a few files of each kind and counts the rest, so that it
// fits on a screen however many there are.
std::string RecoveryMessage(const CRecoveryResult& result);
constexpr const char* kRecoveryCaption = QT_TRANSLATE_NOOP("Message", "Recording Recovered");
