// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user dialogs of a run without a window: a message box is one line on
// standard error (its caption, then its text, in the user's language) and
// answers as if its first button were pressed; nothing is chosen in a file
// or folder dialog.

#include "platform/ui/UserDialogs.h"

class CTerminalUserDialogs : public IUserDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override;
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override;
  int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};
