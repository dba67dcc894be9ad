#pragma once
// The application id: it names the desktop entry, the AppStream metadata and
// the icon in the desktop's icon theme, and docks match the program's window to
// its entry by it. The build reads the id from this line.

inline constexpr const char kApplicationId[] = "example.corvane.Tollisk";
