// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user dialogs over Qt's message box, file dialog and override cursor.

#include "platform/ui/UserDialogs.h"

#include <QPointer>
#include <vector>

class QDialog;

class CQtUserDialogs : public IUserDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override;
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override;
  int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool IsDialogShowing() const override { return m_nShowing > 0; }
  void CloseDialogs() override;

 private:
  // Runs dialog's loop with the wait cursor lifted and the dialog on the list
  // that CloseDialogs closes.
  int Run(QDialog& dialog);

  int m_nWaitDepth = 0;
  int m_nShowing = 0;
  std::vector<QPointer<QDialog>> m_open;
};
