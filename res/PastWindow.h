// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 160, "The Past" window, in dialog units: the strip across the top,
// the chosen stretch under it, the buttons along the bottom.

#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"

inline constexpr DlgItem kPastWindowItems[] = {
    {IDC_PAST_STRIP, DlgItemKind::Custom, "", 7, 7, 316, 100},
    {IDC_PAST_STRETCH, DlgItemKind::Static, "", 7, 112, 316, 10},
    {IDC_PAST_PLAY, DlgItemKind::PushButton, "&Play", 7, 128, 50, 14},
    {IDC_PAST_SAVE_AS, DlgItemKind::PushButton, "Save &As...", 61, 128, 56, 14},
    {IDC_PAST_SAVE, DlgItemKind::PushButton, "&Save", 121, 128, 50, 14},
    {IDC_PAST_RECORD, DlgItemKind::PushButton, "&Record from Here", 175, 128, 76, 14},
    {IDC_PAST_CLOSE, DlgItemKind::PushButton, "&Close", 273, 128, 50, 14},
};

inline constexpr DlgTemplate kPastWindow{"The Past", 330, 149, 8, kPastWindowItems,
                                         sizeof kPastWindowItems / sizeof kPastWindowItems[0]};
