// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application id: it names the desktop entry, the AppStream metadata and
// the icon in the desktop's icon theme, and docks match the program's window to
// its entry by it. The build reads the id from this line.

inline constexpr const char kApplicationId[] = "example.corvane.Tollisk";

// The name the desktop shows for the program: the tray item's title and the
// caption of message boxes that name none.
inline constexpr const char kApplicationDisplayName[] = "Tollisk";
