#pragma once
// The maker's web site, named by the encoder warning and opened from the About box.

inline constexpr const char kMakerSiteAddress[] = "https://corvane.example";
