// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user dialogs: message boxes, the Save As dialog, the folder browser and
// the wait cursor. The real form is Qt's; tests hand in a scripted fake.
// All functions run on the user-interface thread; the dialogs run nested event loops.

#include <string>

class QWidget;

// Message box types and answers.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Save As flags.
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
constexpr unsigned OFN_HIDEREADONLY = 0x4;

struct SaveFileRequest {
  QWidget* owner = nullptr;
  // Pairs of description and pattern, each zero-terminated, the list ended by an extra zero.
  const char* filter = nullptr;
  std::string initialDirectory;
  std::string defaultExtension;  // without the dot
  unsigned flags = 0;
};

class IUserDialogs {
 public:
  virtual ~IUserDialogs() = default;
  // An empty caption means the application name. Returns the button pressed.
  virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) = 0;
  // Returns nonzero with the chosen full path in *fileName (which holds the
  // name to suggest on entry: a bare name in the initial directory, or the
  // last chosen path); 0 when cancelled or failed.
  virtual int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) = 0;
  // Returns nonzero with the chosen folder in *folder; 0 when cancelled.
  virtual int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) = 0;
  // The wait cursor nests. It never covers a dialog: while a message box or
  // a file dialog is up, the normal cursor shows, and the wait cursor comes
  // back when it closes.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // Whether a dialog is up (its nested loop is running): one of this
  // service's, and for the real service any window the program waits on.
  virtual bool IsDialogShowing() const { return false; }
  // Closes every such dialog that is up, as if cancelled.
  virtual void CloseDialogs() {}
};
