// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a finished recording: the Save As dialog, or an automatic name built
// from the date and time. Both rename the temporary file, or copy it where a
// rename is impossible; nothing is re-encoded.

#include "recorder/CRecorderDlg.h"

#include "platform/system/Clock.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/FileOps.h"
#include "platform/system/RecorderFiles.h"
#include "platform/system/Trash.h"
#include "platform/ui/DesktopNotifications.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/SaveNames.h"
#include "writers/CSoundFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The buffer of the filter list.
constexpr std::size_t kFilterBytes = 260;

struct CSaveMessage {
  const char* text;
  const char* caption;  // empty: the application name
  unsigned type;
};
const CSaveMessage kRenameFailed = {
    QT_TRANSLATE_NOOP("Message",
                      "There was an error while trying to rename temp file '%s' to '%s'.  Please make sure you have "
                      "entered a valid file name."),
    "", MB_OK};
const CSaveMessage kAutoSaveFailed = {
    QT_TRANSLATE_NOOP("Message", "There was an error saving your auto-recorded file!  The file has not been saved."),
    QT_TRANSLATE_NOOP("Message", "File Save Error"), MB_OK | MB_ICONERROR};
// A recording whose folder was renamed, moved or removed while it ran, by
// where it ended up (CSoundFile::Place); "%s" is its path now.
const CSaveMessage kFoundElsewhere[] = {
    {"", "", MB_OK},  // in place: no message
    {QT_TRANSLATE_NOOP("Message",
                       "The folder of the recording was moved or renamed while recording.  The recording was saved as "
                       "'%s'."),
     QT_TRANSLATE_NOOP("Message", "Recording Saved Elsewhere"), MB_OK | MB_ICONWARNING},
    {QT_TRANSLATE_NOOP("Message",
                       "The folder of the recording was removed while recording.  The recording was saved as '%s'."),
     QT_TRANSLATE_NOOP("Message", "Recording Saved Elsewhere"), MB_OK | MB_ICONWARNING},
    {QT_TRANSLATE_NOOP("Message",
                       "The folder of the recording was removed while recording, and the recording could not be "
                       "copied into '%s'.  It has not been saved."),
     QT_TRANSLATE_NOOP("Message", "File Save Error"), MB_OK | MB_ICONERROR},
};
// The same when the recording could not be finished and stays as its
// temporary file.
const char kKeptElsewhere[] = QT_TRANSLATE_NOOP(
    "Message", "The folder of the recording was moved or removed while recording.  What was recorded is in '%s'.");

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

// Where a recording whose folder was removed is copied.
std::string RescueFolder(const CRecorderServices& services) {
  return services.defaultDirectory ? services.defaultDirectory() : DefaultRecordingDirectory();
}

}  // namespace

void CRecorderDlg::BuildSaveFilter(char* buffer) {
  if (!TakeFile()) {
    BuildSaveFilterList("", "", buffer, kFilterBytes);
    return;
  }
  BuildSaveFilterList(TakeFile()->GetDescription(), TakeFile()->GetFilterPattern(), buffer, kFilterBytes);
}

void CRecorderDlg::SaveRecordingAs() {
  if (!TakeFile() || m_services.dialogs == nullptr) return;
  char filter[kFilterBytes] = {};
  BuildSaveFilter(filter);

  if (m_nRecordingPlace == CSoundFile::kNowhere) return ShowWhereTheRecordingIs();
  SaveFileRequest request;
  request.owner = this;
  request.filter = filter;
  // Where the recording is now, when its folder went away meanwhile.
  request.initialDirectory =
      m_nRecordingPlace == CSoundFile::kInPlace ? RecordingDirectory : FolderOf(TakeFile()->GetFileName());
  request.defaultExtension = TakeFile()->GetExtension();
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

  const std::string temp = TakeFile()->GetFileName();
  // The dialog suggests the automatic name, and shows the last chosen name when it comes back.
  std::string chosen = SuggestedSaveName();
  for (;;) {
    // The program is ending (before the dialog, or while the rename's
    // message was up): nobody may be there to choose a name.
    if (EndRequested()) return AutoSaveRecording();
    if (!m_services.dialogs->GetSaveFileName(request, &chosen)) {
      // The program is ending and closed the dialog: the recording gets its
      // automatic name instead.
      if (EndRequested()) return AutoSaveRecording();
      DiscardRecording();
      return;
    }
    // Choosing the temporary file itself: the recording already has that name,
    // and copying it onto itself and deleting the original would lose it.
    if (IsSameFile(temp, chosen)) {
      m_sKeptAs = temp;
      return;
    }
    // The name tells the format written. When that changes the name to one
    // that is taken, the dialog comes back with it, to ask before replacing.
    const std::string named = WithExtension(chosen, request.defaultExtension);
    if (named != chosen) {
      chosen = named;
      if (FileLength(named) >= 0) continue;
    }
    if (MoveFileNoReplace(temp, chosen)) {
      m_sKeptAs = chosen;
      m_bus.EmitSaved(chosen);
      return;
    }
    // The dialog has already asked before an existing file is replaced.
    if (CopyFile(temp, chosen, 0)) {
      (void)DeleteFile(temp);
      m_sKeptAs = chosen;
      m_bus.EmitSaved(chosen);
      return;
    }
    m_services.dialogs->MessageBox(this, FillTwoPaths(Tr("Message", kRenameFailed.text).c_str(), temp, chosen),
                                   kRenameFailed.caption, kRenameFailed.type);
  }
}

std::string CRecorderDlg::SuggestedSaveName() const {
  std::string timeText;
  const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
  if (!TakeFile() || !FormatLocalTime(now, kAutoSaveTimeFormat, &timeText)) return {};
  for (int attempt = 0; attempt < kAutoSaveAttempts; ++attempt) {
    const std::string path = AutoSavePath(RecordingDirectory, timeText, attempt, TakeFile()->GetExtension());
    if (FileLength(path) < 0) return path.substr(path.rfind('/') + 1);
  }
  return {};
}

int CRecorderDlg::SaveUnderAutomaticName(CSoundFile& file, const std::string& folder, std::string* saved,
                                         const CAutoNameRule& rule, int* allTaken) {
  const std::time_t now = m_services.clock != nullptr ? m_services.clock->Now() : std::time(nullptr);
  return SaveUnderAutomaticNameAt(file.GetFileName(), file.GetExtension(), folder, now, rule, saved, allTaken);
}

void CRecorderDlg::AutoSaveRecording() {
  if (!TakeFile()) return;
  if (m_nRecordingPlace == CSoundFile::kNowhere) return ShowWhereTheRecordingIs();
  // Named where the recording is now, when its folder went away meanwhile.
  const std::string folder =
      m_nRecordingPlace == CSoundFile::kInPlace ? RecordingDirectory : FolderOf(TakeFile()->GetFileName());
  std::string saved;
  const CAutoNameRule& rule = TakeNameRule(m_engine.TakeStartedBySound());
  if (SaveUnderAutomaticName(*TakeFile(), folder, &saved, rule)) {
    Diagnostic(("take-saved " + saved).c_str());
    // Saved without a word in the window: the user may not be looking. The
    // notice says why a take of /a ended before the minutes asked for.
    m_sKeptAs = saved;
    m_sAutoSavedAs = saved;
    m_bus.EmitSaved(saved);
    const std::string shutoff = ShutoffText();
    if (m_nRecordingPlace == CSoundFile::kInPlace) {
      Notify(shutoff.empty() ? kSavedNotice : kSavedAtShutoffNotice, saved, shutoff);
      return;
    }
    Diagnostic(("saved elsewhere: " + saved).c_str());
    // Not where the user will look for it: the notice and the message say where.
    const CSaveMessage& m = kFoundElsewhere[m_nRecordingPlace];
    const std::string where = FillTwoPaths(Tr("Message", m.text).c_str(), saved, "");
    Notify(kSavedElsewhereNotice, saved, shutoff.empty() ? where : where + "\n" + shutoff);
    TellUser(where, m.caption, m.type);
    return;
  }
  DiscardRecording();
  TellUser(kAutoSaveFailed.text, kAutoSaveFailed.caption, kAutoSaveFailed.type);
}

void CRecorderDlg::TellUser(const std::string& text, const char* caption, unsigned type) {
  if (EndsAfterSaving()) {
    ReportOnTerminal(Tr("Message", text.c_str()).c_str());
    return;
  }
  if (m_services.dialogs != nullptr) m_services.dialogs->MessageBox(this, text, caption, type);
}

int CRecorderDlg::RecordingHoldsSound() const { return TakeFile() ? FileHoldsSound(*TakeFile()) : 0; }

int CRecorderDlg::FileHoldsSound(const CSoundFile& file) { return WriterFileHoldsSound(file); }

int CRecorderDlg::FindRecording() {
  m_nRecordingPlace = CSoundFile::kInPlace;
  if (!TakeFile() || TakeFile()->IsOpen()) return m_nRecordingPlace;
  // A file with no sound is not worth a copy.
  std::string rescue;
  if (RecordingHoldsSound()) rescue = RescueFolder(m_services);
  m_nRecordingPlace = TakeFile()->FindFile(rescue);
  if (m_nRecordingPlace != CSoundFile::kInPlace)
    Diagnostic(("recording found elsewhere: " + TakeFile()->GetFileName()).c_str());
  return m_nRecordingPlace;
}

void CRecorderDlg::ShowWhereTheRecordingIs() {
  if (!TakeFile() || m_nRecordingPlace == CSoundFile::kInPlace) return;
  if (m_nRecordingPlace == CSoundFile::kNowhere) {
    const CSaveMessage& m = kFoundElsewhere[CSoundFile::kNowhere];
    TellUser(FillTwoPaths(Tr("Message", m.text).c_str(), RescueFolder(m_services), ""), m.caption, m.type);
    return;
  }
  TellUser(FillTwoPaths(Tr("Message", kKeptElsewhere).c_str(), TakeFile()->GetFileName(), ""), "",
           MB_OK | MB_ICONWARNING);
}

void CRecorderDlg::DiscardRecording() {
  // Its name is gone and it could not be copied: the name it had may be
  // someone else's file by now, and is never touched.
  if (m_nRecordingPlace == CSoundFile::kNowhere) return;
  if (TakeFile()) DiscardFile(*TakeFile());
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
  if (trashed) {
    if (&file == TakeFile()) m_sKeptAs = kept;
    Notify(kTrashedNotice, kept);
    return;
  }
  // The trash refused it: it stays, under its temporary name again, for the
  // next start to find.
  if (!named.empty()) (void)MoveFileNoReplace(named, temp);
}

void CRecorderDlg::Notify(const NoticeText& notice, const std::string& path, const std::string& detail) {
  if (m_services.notifier == nullptr) return;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string body = Tr("Notice", notice.body);
  for (const auto& [mark, value] : {std::pair<std::string, const std::string&>{"%1", name}, {"%2", detail}}) {
    const std::size_t at = body.find(mark);
    if (at != std::string::npos) body.replace(at, mark.size(), value);
  }
  (void)m_services.notifier->Notify(Tr("Notice", notice.summary), body);
}

void CRecorderDlg::NotifyLoss() {
  if (m_engine.LostFrames() > 0 && !m_sKeptAs.empty())
    Notify(kInputLostNotice, m_sKeptAs, LostInputText(m_engine.LostFrames(), m_engine.CaptureRate()));
}
