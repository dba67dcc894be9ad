// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user dialogs over Qt's message box, file dialog and override cursor.

#include "platform/ui/UserDialogs.h"

class QDialog;

class CQtUserDialogs : public IUserDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override;
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override;
  int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // Any window the program waits on, not only this service's: the Options
  // sheet, the About box and popup menus run loops of their own too, and an
  // end of the program must not wait for them (ModalWindowsShowing).
  bool IsDialogShowing() const override;
  void CloseDialogs() override;

 private:
  // Runs dialog's loop with the wait cursor lifted.
  int Run(QDialog& dialog);

  int m_nWaitDepth = 0;
};
