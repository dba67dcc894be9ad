/*
 * Shows Win32-style dialogs through Qt, translating the type bits into icons and buttons on the
 * way in and the pressed button into an ID code on the way out. Each dialog blocks until the user
 * answers.
 */
#include "platform/QtUserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

int CQtUserDialogs::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                               unsigned type) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(caption.empty() ? GetApplicationName() : caption));
  box.setText(QString::fromStdString(text));
  // The icon is one number in bits 4 to 7, not a set of flags, so the masked value is compared
  // whole.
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
    // An unlisted button set shows OK alone and so returns IDOK.
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // Escape or the close box counts as Cancel or No where such a button is shown.
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

int CQtUserDialogs::GetSaveFileName(const SaveFileRequest&, std::string*) {
  // The Save As dialog comes with saving.
  return 0;
}

int CQtUserDialogs::BrowseForFolder(QWidget* owner, const std::string& title, std::string* folder) {
  QString dir = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title));
  // Cancelling yields an empty string; *folder then keeps its old value.
  if (dir.isEmpty()) return 0;
  *folder = dir.toStdString();
  return 1;
}

// Qt stacks override cursors, so each begin needs its own end.
void CQtUserDialogs::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void CQtUserDialogs::EndWaitCursor() { QApplication::restoreOverrideCursor(); }
