// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/ScriptedUserDialogs.h"
#include "platform/system/ApplicationName.h"

#include <QString>
#include <QtGlobal>

// Stands in for real dialogs by printing each request through Print and returning at once, so no
// event loop runs and the caller's file or folder string stays untouched. Message boxes take their
// result from DefaultAnswer, which looks at the type bits alone.
int CScriptedUserDialogs::DefaultAnswer(unsigned type) {
  // MB_YESNO with 0x100 set answers IDNO, without it IDYES; a box with a single button gives IDOK
  // either way.
  const bool second = (type & 0xF00u) == MB_DEFBUTTON2;
  switch (type & 0x0Fu) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO: return second ? IDNO : IDYES;
    default: return IDOK;
  }
}

int CScriptedUserDialogs::MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned type) {
  Print(caption.empty() ? GetApplicationName() : caption, text);
  return DefaultAnswer(type);
}

int CScriptedUserDialogs::GetSaveFileName(const SaveFileRequest& request, std::string*) {
  Print("Save As", request.initialDirectory);
  return 0;
}

int CScriptedUserDialogs::BrowseForFolder(QWidget*, const std::string& title, std::string*) {
  Print("Browse for Folder", title);
  return 0;
}

void CScriptedUserDialogs::Print(const std::string& caption, const std::string& text) {
  if (m_out == nullptr) return;
  std::fprintf(m_out, "[%s] %s\n", caption.c_str(), text.c_str());
  // Flushed per line, so a script following the stream sees each dialog as it happens.
  std::fflush(m_out);
}

bool ScriptedDialogsRequested() { return qEnvironmentVariable("TOLLISK_SCRIPTED_DIALOGS") == QLatin1String("1"); }
