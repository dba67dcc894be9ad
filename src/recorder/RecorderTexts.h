#pragma once
// The window title and message-line texts the main window shows in more than
// one place; the second start finds a running instance by these titles.

#include "platform/ui/Translation.h"

inline constexpr char kTitleIdle[] = "Corvane Tollisk";
inline constexpr char kTitleRecording[] = "(rec) Corvane Tollisk";
// The message line's texts are looked up in the context "Main" (Tr) where they are shown.
inline constexpr char kReadyMessage[] = QT_TRANSLATE_NOOP("Main", "Press 'Record' to start recording, or F1 for help.");
