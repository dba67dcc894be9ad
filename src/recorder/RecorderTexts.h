#pragma once
// The window title and message-line texts the main window shows in more than
// one place; the second start finds a running instance by these titles.

inline constexpr char kTitleIdle[] = "Corvane Tollisk";
inline constexpr char kTitleRecording[] = "(rec) Corvane Tollisk";
inline constexpr char kReadyMessage[] = "Press 'Record' to start recording, or F1 for help.";

// The notices sent through the desktop for what the program did while the user
// may not be looking. "%1" in a body stands for the file's name, "%2" for the
// detail (the loss) where there is one.
struct NoticeText {
  const char* summary;
  const char* body;
};
inline constexpr NoticeText kSavedNotice{"Recording saved", "%1"};
inline constexpr NoticeText kTrashedNotice{"Recording moved to the trash", "%1"};
inline constexpr NoticeText kRecoveredNotice{"Recordings recovered", "%1"};
inline constexpr NoticeText kInputLostNotice{"Input lost while recording", "%2 (%1)"};

// What a screen reader calls the logo, and what it says a click does.
inline constexpr char kLogoAccessibleName[] = "Tollisk logo";
inline constexpr char kLogoAccessibleDescription[] = "Opens the About box";
