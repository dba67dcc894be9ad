// SPDX-License-Identifier: GPL-3.0-or-later
// The load procedure of the settings into the main window's fields.

#include "recorder/CRecorderDlg.h"

#include "platform/system/RecorderFiles.h"
#include "settings/SettingsTable.h"

void CRecorderDlg::LoadTrayStyle() { LoadTrayStyleInto(this); }

void CRecorderDlg::LoadSettings() {
  std::uint32_t seconds = 0;
  // Without a stored size the ring keeps the one the constructor gave it.
  if (LoadSettingsInto(this, &seconds, DefaultRecordingDirectory)) SetBufferSeconds(seconds);
  FollowPastTier();
}
