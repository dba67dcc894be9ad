// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the program has a display to show its window on, checked before the
// window system is opened, so that a start without one ends with a clear line
// instead of an abort.

// 1 when the platform Qt will use can show windows: a headless one named in
// QT_QPA_PLATFORM, a Wayland socket, or a local X display whose socket exists
// (a remote X display is given the benefit of the doubt); 0 otherwise.
int DisplayAvailable();

// The one line printed when there is none.
extern const char* const kNoDisplayText;

// Sets what Qt reads about the window system before the application object
// is made; a choice the user made in the environment stays. Returns what
// DisplayOpened needs to take it back out of the environment once Qt has
// read it, so that programs started from ours (a browser for help) do not
// inherit it.
int PrepareDisplay();
void DisplayOpened(int prepared);
