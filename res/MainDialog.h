// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 102, the main window, in dialog units.

#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"

// Lays out the main window as rows of number, kind, text and rectangle, which kMainDialog below
// joins to the caption and the window's size. Captions and frames that need no number of their own
// carry -1.
inline constexpr DlgItem kMainDialogItems[] = {
    {IDC_RECORD, DlgItemKind::DefPushButton, "&Record", 132, 82, 50, 14},
    {IDC_OPTIONS, DlgItemKind::PushButton, "&Options", 132, 102, 50, 14},
    {IDC_MARK, DlgItemKind::PushButton, "&Mark", 132, 122, 50, 14},
    {IDC_RESET_PEAK, DlgItemKind::PushButton, "Reset &Peak", 51, 120, 50, 14},
    {IDC_METER, DlgItemKind::Custom, "", 17, 18, 17, 116},
    {-1, DlgItemKind::GroupBox, "Volume Optimizer", 8, 7, 109, 134},
    {-1, DlgItemKind::Static, "Recommendation:", 43, 19, 70, 9},
    {IDC_ADVICE, DlgItemKind::Static, "[none]", 43, 33, 70, 73},
    {IDC_MESSAGE, DlgItemKind::Static, "Press F1 at any time for help and information.", 15, 153, 170, 21},
    {-1, DlgItemKind::GroupBox, "Messages", 8, 144, 182, 32},
    {IDC_LOGO, DlgItemKind::Bitmap, "", 123, 11, 68, 63},
};

// The lowest frame ends at 144 + 32 = 176 of 182 units, so another row beneath it needs a taller
// window.
inline constexpr DlgTemplate kMainDialog{
    "Corvane Tollisk", 196, 182, 8, kMainDialogItems, sizeof kMainDialogItems / sizeof kMainDialogItems[0]};
