// Saving a finished recording: the Save As dialog, or an automatic name built
// from the date and time. Both rename the temporary file, or copy it where a
// rename is impossible; nothing is re-encoded.

#include "recorder/CRecorderDlg.h"

#include "platform/system/Clock.h"
#include "platform/system/FileOps.h"
#include "platform/system/RecorderFiles.h"
#include "platform/system/Trash.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/SaveNames.h"
#include "writers/CSoundFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The buffer of the filter list.
constexpr std::size_t kFilterBytes = 260;

struct CSaveMessage {
  const char* text;
  const char* caption;  // empty: the application name
  unsigned type;
};
const CSaveMessage kRenameFailed = {
    "There was an error while trying to rename temp file '%s' to '%s'.  Please make sure you have "
    "entered a valid file name.",
    "", MB_OK};
const CSaveMessage kAutoSaveFailed = {
    "There was an error saving your auto-recorded file!  The file has not been saved.", "File Save Error",
    MB_OK | MB_ICONERROR};

// Fills the message's two "%s" with a and b, in order. Plain substitution:
// the paths are text, never a format.
std::string FillTwoPaths(const char* message, const std::string& a, const std::string& b) {
  std::string text = message;
  std::size_t at = 0;
  for (const std::string* path : {&a, &b}) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, *path);
    at += path->size();
  }
  return text;
}

// A discarded recording may take any of this many automatic names in its
// folder before it goes to the trash under its temporary name.
constexpr int kDiscardNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Copies at most room - 1 bytes of text and its zero; returns the bytes used.
std::size_t PutString(char* out, std::size_t room, const char* text) {
  if (room == 0) return 0;
  const std::size_t n = std::min(std::strlen(text), room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n + 1;
}

}  // namespace

std::string AutoSavePath(const std::string& directory, const std::string& timeText, int attempt,
                         const std::string& extension) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += "Tollisk " + timeText;
  if (attempt > 0) path += " " + std::to_string(attempt);
  path += "." + extension;
  return path;
}

void BuildSaveFilterList(const char* description, const char* pattern, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  if (size < 2) return;
  // Keep the last byte for the closing zero of the list.
  const std::size_t room = size - 1;
  std::size_t used = 0;
  for (const char* part : {description, pattern, "All files", "*.*"}) {
    if (room - used < 2) break;  // no room for one character and its zero
    used += PutString(buffer + used, room - used, part != nullptr ? part : "");
  }
}

void CRecorderDlg::BuildSaveFilter(char* buffer) {
  if (!m_pSoundFile) {
    BuildSaveFilterList("", "", buffer, kFilterBytes);
    return;
  }
  BuildSaveFilterList(m_pSoundFile->GetDescription(), m_pSoundFile->GetFilterPattern(), buffer, kFilterBytes);
}

void CRecorderDlg::SaveRecordingAs() {
  if (!m_pSoundFile || m_services.dialogs == nullptr) return;
  char filter[kFilterBytes] = {};
  BuildSaveFilter(filter);

  SaveFileRequest request;
  request.owner = this;
  request.filter = filter;
  request.initialDirectory = RecordingDirectory;
  request.defaultExtension = m_pSoundFile->GetExtension();
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

  const std::string temp = m_pSoundFile->GetFileName();
  std::string chosen;  // the dialog shows the last chosen name when it comes back
  for (;;) {
    if (!m_services.dialogs->GetSaveFileName(request, &chosen)) {
      // The program is ending and closed the dialog: the recording gets its
      // automatic name instead.
      if (m_bEndRequested) return AutoSaveRecording();
      DiscardRecording();
      return;
    }
    // Choosing the temporary file itself: the recording already has that name,
    // and copying it onto itself and deleting the original would lose it.
    if (IsSameFile(temp, chosen)) return;
    if (MoveFileNoReplace(temp, chosen)) return;
    // The dialog has already asked before an existing file is replaced.
    if (CopyFile(temp, chosen, 0)) {
      (void)DeleteFile(temp);
      return;
    }
    m_services.dialogs->MessageBox(this, FillTwoPaths(kRenameFailed.text, temp, chosen), kRenameFailed.caption,
                                   kRenameFailed.type);
  }
}

int CRecorderDlg::SaveUnderAutomaticName(CSoundFile& file, std::string* saved) {
  const std::string& temp = file.GetFileName();
  const std::string extension = file.GetExtension();
  try {
    std::string timeText;
    const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
    if (!FormatLocalTime(now, kAutoSaveTimeFormat, &timeText)) return 0;
    // Never over a file: a name that is taken moves on to the next number.
    for (int attempt = 0; attempt < kAutoSaveAttempts; ++attempt) {
      const std::string path = AutoSavePath(RecordingDirectory, timeText, attempt, extension);
      if (MoveFileNoReplace(temp, path)) {
        if (saved != nullptr) *saved = path;
        return 1;
      }
      if (CopyFile(temp, path, 1)) {
        (void)DeleteFile(temp);
        if (saved != nullptr) *saved = path;
        return 1;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 0;
}

void CRecorderDlg::AutoSaveRecording() {
  if (!m_pSoundFile) return;
  if (SaveUnderAutomaticName(*m_pSoundFile, nullptr)) return;
  DiscardRecording();
  if (m_services.dialogs != nullptr)
    m_services.dialogs->MessageBox(this, kAutoSaveFailed.text, kAutoSaveFailed.caption, kAutoSaveFailed.type);
}

int CRecorderDlg::RecordingHoldsSound() const { return m_pSoundFile ? FileHoldsSound(*m_pSoundFile) : 0; }

int CRecorderDlg::FileHoldsSound(const CSoundFile& file) {
  if (file.GetFileName().empty()) return 0;
  const long long length = FileLength(file.GetFileName());
  return length > static_cast<long long>(file.EmptyFileBytes()) ? 1 : 0;
}

void CRecorderDlg::DiscardRecording() {
  if (m_pSoundFile) DiscardFile(*m_pSoundFile);
}

void CRecorderDlg::DiscardFile(CSoundFile& file) {
  const std::string& temp = file.GetFileName();
  if (temp.empty()) return;
  // No sound, nothing to keep.
  if (!FileHoldsSound(file)) {
    (void)DeleteFile(temp);
    return;
  }
  std::string named;
  try {
    std::string timeText;
    const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
    if (FormatLocalTime(now, kAutoSaveTimeFormat, &timeText)) {
      // Named where it is, so the trash's record of its place holds the name
      // it is restored under.
      const std::string folder = FolderOf(temp);
      for (int attempt = 0; attempt < kDiscardNameAttempts && named.empty(); ++attempt) {
        const std::string path = AutoSavePath(folder, timeText, attempt, file.GetExtension());
        if (MoveFileNoReplace(temp, path)) named = path;
      }
    }
  } catch (const std::bad_alloc&) {
    named.clear();
  }
  const std::string& kept = named.empty() ? temp : named;
  const int trashed = m_services.moveToTrash ? m_services.moveToTrash(kept) : MoveToTrash(kept);
  if (trashed) return;
  // The trash refused it: it stays, under its temporary name again, for the
  // next start to find.
  if (!named.empty()) (void)MoveFileNoReplace(named, temp);
}
