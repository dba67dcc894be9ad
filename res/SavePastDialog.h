// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 136, "Save the Past": a stretch of the clock from the past on disk
// and the buffer, in dialog units. From and To are time fields the dialog
// makes itself (the Custom items); the length and what the past holds are
// filled in as the dialog opens and as the times change.

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UserDialogs.h"
#include "res/Resource.h"

inline constexpr DlgItem kSavePastDialogItems[] = {
    {-1, DlgItemKind::Static, "&From:", 7, 10, 28, 9},
    {IDC_SAVE_FROM, DlgItemKind::Custom, "", 38, 7, 52, 14},
    {-1, DlgItemKind::Static, "&To:", 98, 10, 20, 9},
    {IDC_SAVE_TO, DlgItemKind::Custom, "", 120, 7, 52, 14},
    {-1, DlgItemKind::Static, "Length:", 7, 28, 28, 9},
    {IDC_SAVE_LENGTH, DlgItemKind::Static, "", 38, 28, 80, 9},
    {-1, DlgItemKind::Static, "F&ormat:", 7, 45, 28, 9},
    {IDC_SAVE_FORMAT, DlgItemKind::DropDownList, "", 38, 43, 42, 44, false, "WAV|MP3|FLAC"},
    {IDC_SAVE_HELD, DlgItemKind::Static, "", 7, 63, 165, 18},
    {IDOK, DlgItemKind::DefPushButton, "&Save", 68, 88, 50, 14},
    {IDCANCEL, DlgItemKind::PushButton, "Cancel", 122, 88, 50, 14},
};

inline constexpr DlgTemplate kSavePastDialog{"Save the Past", 179, 109, 8, kSavePastDialogItems,
                                             sizeof kSavePastDialogItems / sizeof kSavePastDialogItems[0]};
