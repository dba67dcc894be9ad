#pragma once
// A recording cut off by a crash, a kill or a power cut leaves its temporary
// "psu....tmp" file behind, unlocked. At start the main window repairs each
// such file of its own formats and saves it under the automatic name built
// from the file's modification time, never replacing a file.

#include "platform/ui/Translation.h"

#include <string>
#include <vector>

struct CRecoveryResult {
  std::vector<std::string> recovered;  // the names the recordings were saved under
  std::vector<std::string> left;       // temporary files that could not be read or repaired, left as they are
};

// Looks at every unlocked temporary file in directory. A file held by a
// running writer is not touched; an empty one, or a header with no sound,
// holds nothing recorded and is passed over.
CRecoveryResult RecoverCutOffRecordings(const std::string& directory);

// The one message that tells of the result; empty when there is nothing to tell.
std::string RecoveryMessage(const CRecoveryResult& result);
constexpr const char* kRecoveryCaption = QT_TRANSLATE_NOOP("Message", "Recording Recovered");
