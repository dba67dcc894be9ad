// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless/TerminalUserDialogs.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"

// Answers dialogs without asking a user: message text is translated and reported, while the file
// and folder choosers return 0 and leave the output string untouched.
int CTerminalUserDialogs::MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned type) {
  const std::string said = Tr("Message", text.c_str());
  // An empty caption drops the colon too, leaving the text alone.
  ReportOnTerminal((caption.empty() ? said : Tr("Message", caption.c_str()) + ": " + said).c_str());
  return (type & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
}

int CTerminalUserDialogs::GetSaveFileName(const SaveFileRequest&, std::string*) { return 0; }

int CTerminalUserDialogs::BrowseForFolder(QWidget*, const std::string&, std::string*) { return 0; }
