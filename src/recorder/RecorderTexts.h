#pragma once
// The window title and message-line texts the main window shows in more than
// one place; the second start finds a running instance by these titles.

inline constexpr char kTitleIdle[] = "Corvane Tollisk";
inline constexpr char kTitleRecording[] = "(rec) Corvane Tollisk";
inline constexpr char kReadyMessage[] = "Press 'Record' to start recording, or F1 for help.";
