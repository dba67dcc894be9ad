// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The maker's web site, named by the encoder warning and opened from the About
// box, and the maker's e-mail address at the same domain.

#define TOLLISK_MAKER_DOMAIN "corvane.example"

inline constexpr const char kMakerSiteAddress[] = "https://" TOLLISK_MAKER_DOMAIN;
inline constexpr const char kMakerMailAddress[] = "tollisk@" TOLLISK_MAKER_DOMAIN;
