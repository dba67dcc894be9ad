// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window title and message-line texts the main window shows in more than
// one place; the second start finds a running instance by these titles.

#include "platform/ui/Translation.h"

inline constexpr char kTitleIdle[] = "Corvane Tollisk";
inline constexpr char kTitleRecording[] = "(rec) Corvane Tollisk";
// The message line's texts are looked up in the context "Main" (Tr) where they are shown.
inline constexpr char kReadyMessage[] = QT_TRANSLATE_NOOP("Main", "Press 'Record' to start recording, or F1 for help.");
// In place of it while no sound server answers and capture waits for one.
inline constexpr char kWaitingForServerMessage[] = QT_TRANSLATE_NOOP("Main", "Waiting for the sound server…");

// The notices sent through the desktop for what the program did while the user
// may not be looking. "%1" in a body stands for the file's name, "%2" for the
// detail (the loss) where there is one.
struct NoticeText {
  const char* summary;
  const char* body;
};
inline constexpr NoticeText kSavedNotice{QT_TRANSLATE_NOOP("Notice", "Recording saved"), "%1"};
// A take whose automatic stop came before the minutes asked for: the detail says so.
inline constexpr NoticeText kSavedAtShutoffNotice{QT_TRANSLATE_NOOP("Notice", "Recording saved"), "%1\n%2"};
// A take whose folder went away while it ran: the detail says where it was saved.
inline constexpr NoticeText kSavedElsewhereNotice{QT_TRANSLATE_NOOP("Notice", "Recording saved elsewhere"), "%2"};
inline constexpr NoticeText kTrashedNotice{QT_TRANSLATE_NOOP("Notice", "Recording moved to the trash"), "%1"};
inline constexpr NoticeText kRecoveredNotice{QT_TRANSLATE_NOOP("Notice", "Recordings recovered"), "%1"};
inline constexpr NoticeText kInputLostNotice{QT_TRANSLATE_NOOP("Notice", "Input lost while recording"), "%2 (%1)"};

// What a screen reader calls the logo, and what it says a click does.
inline constexpr char kLogoAccessibleName[] = QT_TRANSLATE_NOOP("Main", "Tollisk logo");
inline constexpr char kLogoAccessibleDescription[] = QT_TRANSLATE_NOOP("Main", "Opens the About box");
