/*
 * Finds temporary recordings that no writer holds any more, repairs them in place and gives them
 * an automatic name. RecoverCutOffRecordings lists the candidates and hands them one by one to
 * RecoverOne, whose outcome decides whether a name is reported as recovered, reported as left, or
 * not mentioned. RecoveryMessage then turns the collected names into one text for the user. Within
 * a file the order matters: lock, read the time, plan, write, sync, and only then rename.
 */
#include "recorder/CutOffRecordings.h"

#include "platform/system/FileOps.h"
#include "platform/system/OrphanFile.h"
#include "platform/system/RecorderFiles.h"
#include "platform/ui/Translation.h"
#include "recorder/SaveNames.h"
#include "writers/Recovery.h"

#include <new>

namespace {

const char kRecoveredText[] = QT_TRANSLATE_NOOP("Message", "A recording that was cut off has been recovered as %1.");
const char kLeftText[] =
    QT_TRANSLATE_NOOP("Message", "A recording that was cut off could not be recovered; it has been left as %1.");

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty directory leaves the name relative instead of putting it under the root, and a trailing
// slash is not doubled.
std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// kPassedOver appears nowhere in the result, so the user hears nothing of such a file.
enum class Outcome { kRecovered, kLeft, kPassedOver };

// Repairs the file in place, while holding its lock, then names it.
Outcome RecoverOne(const std::string& directory, const std::string& path, std::string* savedAs) {
  COrphanFile file;
  switch (file.Open(path)) {
    case COrphanFile::kHeld: return Outcome::kPassedOver;  // a recording still running
    case COrphanFile::kUnreadable: return Outcome::kLeft;
    case COrphanFile::kOrphan: break;
  }
  if (file.Length() == 0) return Outcome::kPassedOver;
  // The time the recording last grew, before the repair touches the file.
  const std::time_t mtime = file.ModificationTime();

  std::uint8_t head[64];
  // A file shorter than 64 bytes fills only part of the array, so headBytes goes along to the
  // functions that read it.
  const std::size_t headBytes = file.Read(0, head, sizeof head);
  CRepairPlan plan;
  int planned = 0;
  switch (IdentifyRecording(head, headBytes)) {
    case RecordingKind::kWav: planned = PlanWavRepair(head, headBytes, file.Length(), &plan); break;
    case RecordingKind::kMp3:
      // The MP3 plan needs the bytes of the whole file, the WAV plan only its head and length. If
      // mapping fails, planned stays 0 and the file is reported as left.
      if (const std::uint8_t* bytes = file.Map())
        planned = PlanMp3Repair(bytes, static_cast<std::size_t>(file.Length()), &plan);
      break;
    case RecordingKind::kUnknown: break;
  }
  if (!planned) return Outcome::kLeft;
  // Decided before the first write, so a file without sound keeps its bytes and its name.
  if (plan.soundBytes == 0) return Outcome::kPassedOver;
  if (!plan.unchanged) {
    if (!file.SetLength(plan.length)) return Outcome::kLeft;
    for (const CRepairPatch& patch : plan.patches)
      if (!file.WriteAt(patch.offset, patch.bytes, patch.size)) return Outcome::kLeft;
    // The repaired bytes are synced before the file gets its final name; if that fails, it keeps
    // the temporary one.
    if (!file.Sync()) return Outcome::kLeft;
  }

  std::string timeText;
  if (!FormatLocalTime(mtime, kAutoSaveTimeFormat, &timeText)) return Outcome::kLeft;
  const std::string extension = plan.kind == RecordingKind::kWav ? "wav" : "mp3";
  for (int attempt = 0; attempt < kAutoSaveAttempts; ++attempt) {
    const std::string target = AutoSavePath(directory, timeText, attempt, extension);
    // Neither call replaces an existing file, so a taken name makes both fail and the next attempt
    // number is tried.
    if (MoveFileNoReplace(path, target) || CopyFile(path, target, 1)) {
      // After a copy the temporary file goes; should it stay, the next start
      // offers the same recording once more, which loses nothing.
      (void)DeleteFile(path);
      *savedAs = BaseName(target);
      return Outcome::kRecovered;
    }
  }
  return Outcome::kLeft;
}

}  // namespace

CRecoveryResult RecoverCutOffRecordings(const std::string& directory) {
  CRecoveryResult result;
  if (directory.empty()) return result;
  try {
    // One file that cannot be recovered does not stop the others.
    for (const std::string& name : ListFilesNamed(directory, "psu", ".tmp")) {
      std::string savedAs;
      switch (RecoverOne(directory, Join(directory, name), &savedAs)) {
        case Outcome::kRecovered: result.recovered.push_back(savedAs); break;
        case Outcome::kLeft: result.left.push_back(name); break;
        case Outcome::kPassedOver: break;
      }
    }
  } catch (const std::bad_alloc&) {
    // What was done stays done; the rest waits for the next start.
  }
  return result;
}

// Recovered names come first, then those left, one sentence to a line with no line break at the
// end.
std::string RecoveryMessage(const CRecoveryResult& result) {
  std::string text;
  for (const std::string& name : result.recovered)
    text += (text.empty() ? "" : "\n") + FillArgs(Tr("Message", kRecoveredText), {name});
  for (const std::string& name : result.left)
    text += (text.empty() ? "" : "\n") + FillArgs(Tr("Message", kLeftText), {name});
  return text;
}
