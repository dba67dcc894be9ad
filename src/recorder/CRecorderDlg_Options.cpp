// SPDX-License-Identifier: GPL-3.0-or-later
// The Options command: the sheet over copies of the settings, and applying
// what changed after OK.

#include "recorder/CRecorderDlg.h"

#include "about/HelpTopic.h"
#include "platform/capture/CaptureSources.h"
#include "platform/system/Autostart.h"
#include "platform/system/DynamicLibrary.h"
#include "platform/system/RecorderFiles.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "res/ApplicationId.h"
#include "res/AutostartEntry.h"
#include "ring/RingMath.h"
#include "settings/COptionDlg.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

namespace {

const char kNoRingMemoryText[] =
    QT_TRANSLATE_NOOP("Message", "Unable to allocate enough memory for new buffer size!  Restoring old buffer size.");
const char kNoRingMemoryCaption[] = QT_TRANSLATE_NOOP("Message", "Not enough memory");
// %1: the entry's path.
const char kAutostartNotWrittenText[] =
    QT_TRANSLATE_NOOP("Message", "The entry that starts Tollisk when you log in could not be written:\n%1");
const char kAutostartNotRemovedText[] =
    QT_TRANSLATE_NOOP("Message", "The entry that starts Tollisk when you log in could not be removed:\n%1");
const char kAutostartCaption[] = QT_TRANSLATE_NOOP("Message", "Start at Login");

std::string AutostartFileName() { return std::string(kApplicationId) + ".desktop"; }

}  // namespace

LRESULT CRecorderDlg::OnOptions(WPARAM, LPARAM) {
  COptionServices services;
  services.dialogs = m_services.dialogs;
  services.sources = m_services.sources;
  services.showHelp = [this](QWidget* owner, const char* topic) {
    ShowHelpTopic(owner, m_services.helpFolder, topic, m_services.desktop, m_services.dialogs);
  };
  services.defaultDirectory = DefaultRecordingDirectory;
  COptionDlg sheet(QT_TRANSLATE_NOOP("Dialog", "Options"), this, 0, services);
  sheet.CopyIn(*this, m_engine.BufferSeconds());
  if (sheet.DoModal() != IDOK) return 0;
  std::uint32_t seconds = m_engine.BufferSeconds();
  const CRecorderSettings edited = sheet.CopyOut(&seconds);
  ApplyOptions(edited, seconds);
  return 0;
}

void CRecorderDlg::ApplyOptions(const CRecorderSettings& edited, std::uint32_t seconds) {
  for (const CSettingDef* def : SettingsInWriteOrder()) {
    if (def->textField != nullptr) {
      const std::string& text = edited.*def->textField;
      // Compared as text: a change of letter case is a change.
      if (text == this->*def->textField) continue;
      this->*def->textField = text;
      // A setting that cannot be stored still holds for this run.
      (void)WriteRegString(def->name, text);
      if (def->textField == &CRecorderSettings::RecordingDirectory && text.empty()) {
        // Stored without data, the text reads as absent at the next start,
        // which then takes the default folder; so does this run.
        RecordingDirectory = DefaultRecordingDirectory();
        StripTrailingBackslash(&RecordingDirectory);
      }
      if (def->textField == &CRecorderSettings::InputDevice && m_services.sources != nullptr) {
        m_services.sources->SetSource(InputDevice);
        (void)InputShownName();
      }
      continue;
    }
    if (def->check == SettingCheck::kRingSize) {
      if (seconds != m_engine.BufferSeconds()) ReplaceRing(seconds);
      continue;
    }
    const std::uint32_t value = GetSettingField(edited, *def);
    if (value == GetSettingField(*this, *def)) continue;
    // The setting follows the autostart entry: when the entry could not be
    // written or removed, it says what the desktop will do.
    if (def->field == &CRecorderSettings::StartAtLogin && !ApplyStartAtLogin(value != 0)) continue;
    SetSettingField(this, *def, value);
    (void)WriteRegDword(def->name, value);
    if (def->field == &CRecorderSettings::TrayStyle) m_trayIcon.ShowIcon(TrayStyle == 2 ? 0 : IDI_TRAY);
  }
  FollowCaptureRate();
  FollowPastTier();
}

int CRecorderDlg::ApplyStartAtLogin(bool on) {
  int done = 0;
  if (on) {
    // This very program, wherever it was started from, in the tray.
    const std::string program = GetExecutablePath();
    const std::string exec = program.empty() ? std::string() : DesktopExecArgument(program);
    done = !exec.empty() && WriteAutostartEntry(AutostartFileName(), FillArgs(kAutostartEntry, {exec, kApplicationId}));
  } else {
    done = RemoveAutostartEntry(AutostartFileName());
  }
  if (!done && m_services.dialogs != nullptr) {
    const char* text = on ? kAutostartNotWrittenText : kAutostartNotRemovedText;
    m_services.dialogs->MessageBox(this, FillArgs(Tr("Message", text), {AutostartEntryPath(AutostartFileName())}),
                                   kAutostartCaption, MB_OK | MB_ICONWARNING);
  }
  return done;
}

int CRecorderDlg::ReplaceRing(std::uint32_t seconds) {
  if (m_services.dialogs != nullptr) m_services.dialogs->BeginWaitCursor();
  char* ring = m_services.allocateRing ? m_services.allocateRing(seconds) : AllocateRing(seconds);
  if (m_services.dialogs != nullptr) m_services.dialogs->EndWaitCursor();
  if (ring == nullptr) {
    // The old ring, capture, the field and the stored value stay.
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, kNoRingMemoryText, kNoRingMemoryCaption, MB_OK);
    return 0;
  }
  // A recording can have started while the sheet was open (from the tray
  // menu or a second start): the engine writes what the old ring still holds
  // for it before the ring goes, so no block of it is lost.
  if (!m_engine.ReplaceRing(ring, seconds)) {
    FreeRing(ring);  // the recording step reports the failed write
    return 0;
  }
  (void)WriteRegDword("WindowSecs", seconds);
  return 1;
}

void CRecorderDlg::FollowCaptureRate() {
  (void)m_engine.FollowCaptureRate(static_cast<std::uint32_t>(CaptureRateForSettings(*this)));
}
