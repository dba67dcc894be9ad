// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box (dialog 100): the program's icon, its version, the maker's
// notice, credit and addresses, and a button that opens the maker's web site.
// Each opening builds a new box. User-interface thread only.

#include "platform/messages/Messages.h"

#include <QDialog>

class IDesktopServices;

class CAboutBox : public QDialog {
  Q_OBJECT
 public:
  // The desktop opens the web site (may be null: the button then does nothing).
  // The owner is the main window; the box is modal to it.
  explicit CAboutBox(IDesktopServices* desktop, QWidget* owner = nullptr);

  // Runs the box until it is closed. Returns the result it ended with.
  int DoModal();

  LRESULT OnVisitWebSite(WPARAM wParam, LPARAM lParam);
  LRESULT OnOK(WPARAM wParam, LPARAM lParam);

 protected:
  bool event(QEvent* e) override;

 private:
  IDesktopServices* m_pDesktop;
};
