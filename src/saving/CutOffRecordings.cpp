// SPDX-License-Identifier: GPL-3.0-or-later
#include "saving/CutOffRecordings.h"

#include "platform/system/OrphanFile.h"
#include "platform/system/RecorderFiles.h"
#include "platform/ui/Translation.h"
#include "saving/SaveNames.h"
#include "writers/Recovery.h"

#include <climits>
#include <map>
#include <new>

namespace {

const char kRecoveredText[] = QT_TRANSLATE_NOOP("Message", "A recording that was cut off has been recovered as %1.");
const char kMoreRecoveredText[] =
    QT_TRANSLATE_NOOP("Message", "%1 more recordings that were cut off have been recovered under automatic names.");
const char kLeftText[] =
    QT_TRANSLATE_NOOP("Message", "A recording that was cut off could not be recovered; it has been left as %1.");
const char kMoreLeftText[] = QT_TRANSLATE_NOOP(
    "Message",
    "%1 more recordings that were cut off could not be recovered; they have been left under their temporary names.");
const char kLinkedText[] = QT_TRANSLATE_NOOP("Message",
                                             "A recording that was cut off has other names on the disk (hard links), "
                                             "which a repair would change too; it has been left as %1.");
const char kMoreLinkedText[] = QT_TRANSLATE_NOOP("Message",
                                                 "%1 more recordings that were cut off have other names on the disk "
                                                 "(hard links); they have been left as they are.");

// Names of one kind the message gives; the rest it counts. One more than
// this is named rather than counted as "1 more".
constexpr std::size_t kNamedOfEachKind = 3;

std::string Fill(const char* text, const std::string& name) { return FillArgs(Tr("Message", text), {name}); }

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

enum class Outcome { kRecovered, kLeft, kLinked, kPassedOver };

// The first number worth trying for each automatic name ("<time>.<ext>"), so
// that many takes of one minute do not try every taken name again.
using NextNumbers = std::map<std::string, int>;

// Puts the repaired file under the first free automatic name: a move, or a
// copy where the file system refuses the move although the name is free.
Outcome SaveUnderAutomaticName(IRecoveryFileOps& files, const std::string& directory, const std::string& path,
                               const std::string& timeText, const std::string& extension, NextNumbers* next,
                               std::string* savedAs) {
  int& attempt = (*next)[timeText + "." + extension];
  // Every failure on a free name ends the search, so the number only grows
  // past names that are there.
  for (; attempt < INT_MAX; ++attempt) {
    const std::string target = AutoSavePath(directory, timeText, attempt, extension);
    if (!files.Move(path, target)) {
      if (files.Exists(target)) continue;
      if (!files.Copy(path, target)) {
        if (files.Exists(target)) continue;  // taken in the meantime
        return Outcome::kLeft;
      }
      // After a copy the temporary file goes; should it stay, the next start
      // offers the same recording once more, which loses nothing.
      (void)files.Delete(path);
    }
    *savedAs = BaseName(target);
    ++attempt;
    return Outcome::kRecovered;
  }
  return Outcome::kLeft;
}

// Repairs the file in place, while holding its lock, then names it.
Outcome RecoverOne(IRecoveryFileOps& files, const std::string& directory, const std::string& path, NextNumbers* next,
                   std::string* savedAs) {
  COrphanFile file;
  switch (file.Open(path)) {
    case COrphanFile::kHeld: return Outcome::kPassedOver;  // a recording still running
    case COrphanFile::kLinked: return Outcome::kLinked;
    case COrphanFile::kUnreadable: return Outcome::kLeft;
    case COrphanFile::kOrphan: break;
  }
  if (file.Length() == 0) return Outcome::kPassedOver;
  // The time the recording last grew, before the repair touches the file.
  const std::time_t mtime = file.ModificationTime();

  std::uint8_t head[kWavRepairHeadBytes];
  const std::size_t headBytes = file.Read(0, head, sizeof head);
  CRepairPlan plan;
  int planned = 0;
  switch (IdentifyRecording(head, headBytes)) {
    case RecordingKind::kWav: planned = PlanWavRepair(head, headBytes, file.Length(), &plan); break;
    case RecordingKind::kMp3:
      if (const std::uint8_t* bytes = file.Map())
        planned = PlanMp3Repair(bytes, static_cast<std::size_t>(file.Length()), &plan);
      break;
    case RecordingKind::kFlac:
      if (const std::uint8_t* bytes = file.Map())
        planned = PlanFlacRepair(bytes, static_cast<std::size_t>(file.Length()), &plan);
      break;
    case RecordingKind::kUnknown: break;
  }
  if (!planned) return Outcome::kLeft;
  if (plan.soundBytes == 0) return Outcome::kPassedOver;
  if (!plan.unchanged) {
    if (!file.SetLength(plan.length)) return Outcome::kLeft;
    for (const CRepairPatch& patch : plan.patches)
      if (!file.WriteAt(patch.offset, patch.bytes, patch.size)) return Outcome::kLeft;
    if (!file.Sync()) return Outcome::kLeft;
  }

  std::string timeText;
  if (!FormatLocalTime(mtime, kAutoSaveTimeFormat, &timeText)) return Outcome::kLeft;
  const std::string extension = plan.kind == RecordingKind::kWav    ? "wav"
                                : plan.kind == RecordingKind::kFlac ? "flac"
                                                                    : "mp3";
  return SaveUnderAutomaticName(files, directory, path, timeText, extension, next, savedAs);
}

// One line for each of the first files of a kind, then one that counts the rest.
void AddLines(const std::vector<std::string>& names, const char* one, const char* more, std::string* text) {
  const std::size_t named = names.size() <= kNamedOfEachKind + 1 ? names.size() : kNamedOfEachKind;
  for (std::size_t i = 0; i < named; ++i) *text += (text->empty() ? "" : "\n") + Fill(one, names[i]);
  if (named < names.size()) *text += (text->empty() ? "" : "\n") + Fill(more, std::to_string(names.size() - named));
}

}  // namespace

CRecoveryResult CCutOffRecovery::Recover(const std::string& directory) const {
  CRecoveryResult result;
  if (directory.empty() || m_files == nullptr) return result;
  try {
    NextNumbers next;
    for (const std::string& name : ListFilesNamed(directory, "psu", ".tmp")) {
      std::string savedAs;
      switch (RecoverOne(*m_files, directory, Join(directory, name), &next, &savedAs)) {
        case Outcome::kRecovered: result.recovered.push_back(savedAs); break;
        case Outcome::kLeft: result.left.push_back(name); break;
        case Outcome::kLinked: result.linked.push_back(name); break;
        case Outcome::kPassedOver: break;
      }
    }
  } catch (const std::bad_alloc&) {
    // What was done stays done; the rest waits for the next start.
  }
  return result;
}

CRecoveryResult RecoverCutOffRecordings(const std::string& directory) {
  CRecoveryFileOps files;
  return CCutOffRecovery(&files).Recover(directory);
}

std::string RecoveryMessage(const CRecoveryResult& result) {
  std::string text;
  AddLines(result.recovered, kRecoveredText, kMoreRecoveredText, &text);
  AddLines(result.left, kLeftText, kMoreLeftText, &text);
  AddLines(result.linked, kLinkedText, kMoreLinkedText, &text);
  return text;
}
