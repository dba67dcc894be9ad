// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// User dialogs for automation: every message box is answered with its default
// button and every Save As or folder dialog is cancelled, and each one's
// caption and text go to the given stream (standard error in the program).
// Chosen at start-up by TOLLISK_SCRIPTED_DIALOGS=1.

#include "platform/ui/UserDialogs.h"

#include <cstdio>

// The second button is the default one (as in the message box types).
constexpr unsigned MB_DEFBUTTON2 = 0x100;

class CScriptedUserDialogs : public IUserDialogs {
 public:
  explicit CScriptedUserDialogs(std::FILE* out = stderr) : m_out(out) {}

  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override;
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override;
  int BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) override;
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}

  // The answer a message box of that type gives when its default button is pressed.
  static int DefaultAnswer(unsigned type);

 private:
  void Print(const std::string& caption, const std::string& text);
  std::FILE* m_out;
};

// True when the environment asks for the scripted dialogs.
bool ScriptedDialogsRequested();
