// SPDX-License-Identifier: GPL-3.0-or-later
// "The Past" window's side of the main window: it opens it, and saves,
// records from and listens to the stretch chosen there through the engine,
// by the same road a second start's save takes.

#include "recorder/CRecorderDlg.h"

#include "platform/playback/Playback.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/FileOps.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/SaveNames.h"
#include "platform/system/RecorderFiles.h"
#include "saving/TakeTexts.h"
#include "settings/SettingsTable.h"

namespace {

constexpr std::size_t kFilterBytes = 260;
// The message line after a stretch of the past was saved under the name chosen.
const char kSavedAsMessage[] = QT_TRANSLATE_NOOP("Main", "Saved as %1");

std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot + 1);
}

}  // namespace

void CRecorderDlg::OpenPastWindow() {
  if (m_pPastWindow == nullptr) {
    std::unique_ptr<IPlayback> playback = m_services.createPlayback ? m_services.createPlayback() : CreatePlayback();
    // A window of its own, not the main window's child: it stays where it is
    // when the main window goes into the tray.
    m_pPastWindow = new CPastWindow(this, std::move(playback));
    m_pPastWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    if (m_hIcon) m_pPastWindow->setWindowIcon(*m_hIcon);
  }
  m_pPastWindow->Open();
  Diagnostic("past window shown");
}

double CRecorderDlg::PicturePauseSeconds() const {
  // The pause a take would begin after; with that rule off, the pause it
  // would use once turned on.
  const double rule = TakeStartPauseSeconds();
  if (rule > 0) return rule;
  double seconds = 2;
  if (!ParsePauseSeconds(PauseSecs, &seconds)) seconds = 2;
  return seconds;
}

bool CRecorderDlg::CanRecordFrom() const { return !m_engine.TakeOpen() && m_engine.Take() == engine::TakeState::kNone; }

void CRecorderDlg::RecordFrom(std::uint64_t heard) {
  if (!CanRecordFrom() || !m_engine.Capturing()) return;
  m_engine.BeginNextTakeAt(heard);
  OnRecord();
}

void CRecorderDlg::SaveStretch(const CRecorderEngine::CTimelineStretch& stretch, bool askName) {
  if (!askName) {
    (void)SavePast({}, false, stretch);
    return;
  }
  // Saved first under the automatic name, so that nothing heard is lost to
  // a cancelled dialog; then moved to the name chosen.
  QPointer<CRecorderDlg> self(this);
  (void)SavePast(
      [self](PastResult result) {
        if (self == nullptr || result != PastResult::kSaved || self->m_services.dialogs == nullptr) return;
        const std::string saved = self->m_sPastSavedAs;
        QTimer::singleShot(0, self, [self, saved] {
          if (self == nullptr) return;
          char filter[kFilterBytes] = {};
          self->BuildSaveFilter(filter);
          SaveFileRequest request;
          request.owner = self->m_pPastWindow != nullptr ? static_cast<QWidget*>(self->m_pPastWindow) : self;
          request.filter = filter;
          request.initialDirectory = self->RecordingDirectory;
          request.defaultExtension = ExtensionOf(saved);
          request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
          std::string chosen = saved.substr(saved.rfind('/') + 1);
          if (!self->m_services.dialogs->GetSaveFileName(request, &chosen) || IsSameFile(saved, chosen)) return;
          const std::string named = WithExtension(chosen, request.defaultExtension);
          if (MoveFileNoReplace(saved, named) || (CopyFile(saved, named, 0) && DeleteFile(saved))) {
            self->m_sPastSavedAs = named;
            self->SetDlgItemText(IDC_MESSAGE, FillArgs(Tr("Main", kSavedAsMessage), {named.substr(named.rfind('/') + 1)}));
            self->m_bus.EmitSaved(named);
            Diagnostic(("past-saved-as " + named).c_str());
          }
        });
      },
      false, stretch);
}
