// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog 100, the About box, in dialog units.

#include "TolliskVersion.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UserDialogs.h"
#include "res/Resource.h"
#include "res/SiteAddress.h"

// Lays out the About box as a constant table of controls, which the template below ties to a
// caption and a size. The version and the domain are joined in at compile time, so both macros
// must be string literals. The default button is the web site one, not OK.
inline constexpr DlgItem kAboutDialogItems[] = {
    // The program's icon (icon 128), made by the About box itself.
    {-1, DlgItemKind::Bitmap, "", 11, 17, 20, 20},
    {-1, DlgItemKind::Static, "Tollisk Version " TOLLISK_VERSION, 40, 10, 113, 8},
    {-1, DlgItemKind::Static, "Copyright (C) 2026 Corvane.\nAll rights reserved.", 40, 25, 110, 21},
    {-1, DlgItemKind::Static, "Written and looked after by\nthe Tollisk developers.", 40, 49, 109, 19},
    {-1, DlgItemKind::Static, "https://" TOLLISK_MAKER_DOMAIN "\ntollisk@" TOLLISK_MAKER_DOMAIN, 40, 73, 115, 20},
    {IDC_VISIT_WEB_SITE, DlgItemKind::DefPushButton, "Visit &Web Site", 27, 106, 50, 14},
    {IDOK, DlgItemKind::PushButton, "&OK", 81, 106, 50, 14},
};

// The count comes from the array, so an added row is picked up by itself; it must still fit in 159
// by 127.
inline constexpr DlgTemplate kAboutDialog{
    "About Corvane Tollisk", 159, 127, 8, kAboutDialogItems, sizeof kAboutDialogItems / sizeof kAboutDialogItems[0]};
