// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/QtUserDialogs.h"
#include "platform/system/ApplicationName.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/ModalRun.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstring>

int CQtUserDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) {
  // In the user's language: texts whose callers fill in names or numbers
  // come translated already, and find no second translation here.
  QMessageBox box(owner);
  // Without a caption of its own a box is titled with the name the desktop shows.
  QString title = caption.empty() ? QString() : QCoreApplication::translate("Message", caption.c_str());
  if (title.isEmpty()) title = QGuiApplication::applicationDisplayName();
  if (title.isEmpty()) title = QString::fromStdString(GetApplicationName());
  box.setWindowTitle(title);
  box.setText(QCoreApplication::translate("Message", text.c_str()));
  switch (type & 0xF0u) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (type & 0x0Fu) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // What the box says, as shown, on one line: a script sees the language the user reads.
  if (DiagnosticsEnabled()) {
    QString shown = box.text();
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
    Diagnostic(("box text " + shown.toStdString()).c_str());
  }
  switch (Run(box)) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

namespace {

// Turns the zero-separated list of description and pattern pairs into Qt's
// name filters ("Wave Files (*.wav)"). "*.*" means every file, as it does
// where such lists come from; Qt's "*.*" would hide names without a dot.
QStringList NameFilters(const char* list) {
  QStringList filters;
  if (list == nullptr) return filters;
  for (const char* p = list; *p != 0;) {
    const QString description = QCoreApplication::translate("Message", p);
    p += std::strlen(p) + 1;
    QString pattern = QString::fromUtf8(p);
    if (*p != 0) p += std::strlen(p) + 1;
    if (pattern.isEmpty() || pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
  }
  return filters;
}

}  // namespace

int CQtUserDialogs::GetSaveFileName(const SaveFileRequest& request, std::string* fileName) {
  if (fileName == nullptr) return 0;
  // The desktop's own dialog where the platform theme offers one (the
  // portal's, GTK's), Qt's otherwise: a QFileDialog that is not told to
  // avoid native dialogs shows the platform's, with these settings.
  QFileDialog dialog(request.owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());  // the writer's own type
  }
  if (!request.initialDirectory.empty()) dialog.setDirectory(QFile::decodeName(request.initialDirectory.c_str()));
  if (!fileName->empty()) dialog.selectFile(QFile::decodeName(fileName->c_str()));
  // Added when the user types a name without an extension.
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  // Qt asks before replacing an existing file unless told not to.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
  if (Run(dialog) != QDialog::Accepted) return 0;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return 0;
  *fileName = QFile::encodeName(chosen.first()).toStdString();
  return 1;
}

int CQtUserDialogs::BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) {
  QFileDialog dialog(owner, QCoreApplication::translate("Message", title.c_str()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
  const QString dir = dialog.selectedFiles().first();
  if (dir.isEmpty()) return 0;
  *folder = dir.toStdString();
  return 1;
}

void CQtUserDialogs::BeginWaitCursor() {
  ++m_nWaitDepth;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtUserDialogs::EndWaitCursor() {
  if (m_nWaitDepth == 0) return;
  --m_nWaitDepth;
  QApplication::restoreOverrideCursor();
}

int CQtUserDialogs::Run(QDialog& dialog) {
  // The user must see that the dialog waits for them, not the program.
  for (int i = 0; i < m_nWaitDepth; ++i) QApplication::restoreOverrideCursor();
  Diagnostic("dialog shown");  // for a script that acts while one waits for the user
  const int result = RunWindowModal(dialog);
  for (int i = 0; i < m_nWaitDepth; ++i) QApplication::setOverrideCursor(Qt::WaitCursor);
  return result;
}

bool CQtUserDialogs::IsDialogShowing() const { return ModalWindowsShowing(); }

void CQtUserDialogs::CloseDialogs() { CloseModalWindows(); }
