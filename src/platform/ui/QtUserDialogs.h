#pragma once
// The user dialogs over Qt's message box, file dialog and override cursor.

#include "platform/ui/UserDialogs.h"

class CQtUserDialogs : public IUserDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override;
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override;
  int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
};
