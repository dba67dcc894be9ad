// SPDX-License-Identifier: GPL-3.0-or-later
// The real Save As dialog: what it offers, where it starts, the extension it
// adds, and that it asks before replacing a file.

#include "platform/ui/QtUserDialogs.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

const char kFilter[] = "Wave Files\0*.wav\0All files\0*.*\0";

// Runs act on the first modal widget of type W once it is shown (inside the
// dialog's own event loop). It waits for the dialog, however slowly a loaded
// machine brings it up; only a dialog that never comes within a minute fails
// the test, and whatever modal window is up then is closed so it cannot hang.
template <typename W>
void WhenShown(std::function<void(W*)> act) {
  auto* timer = new QTimer;
  const auto deadline = std::make_shared<QDeadlineTimer>(60000);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
    if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w != nullptr && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    } else if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
      if (auto* any = qobject_cast<QDialog*>(QApplication::activeModalWidget())) any->reject();
      ADD_FAILURE() << "no such dialog appeared";
    }
  });
  timer->start(10);
}

SaveFileRequest Request(const std::string& dir) {
  SaveFileRequest r;
  r.filter = kFilter;
  r.initialDirectory = dir;
  r.defaultExtension = "wav";
  r.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  return r;
}

TEST(SaveDialog, OffersTheTypeFirstStartsInTheDirectoryAndAddsTheExtension) {
  CTempDir dir;
  CQtUserDialogs dialogs;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->nameFilters(), (QStringList{"Wave Files (*.wav)", "All files (*)"}));
    EXPECT_EQ(d->selectedNameFilter(), "Wave Files (*.wav)");
    EXPECT_EQ(d->directory().absolutePath().toStdString(), dir.Path());
    EXPECT_EQ(d->defaultSuffix(), "wav");
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    d->selectFile(QString::fromStdString(dir.File("take")));
    static_cast<QDialog*>(d)->accept();  // as the Save button does
  });
  std::string name;
  EXPECT_EQ(dialogs.GetSaveFileName(Request(dir.Path()), &name), 1);
  EXPECT_EQ(name, dir.File("take.wav"));
}

TEST(SaveDialog, ShowsTheLastNameAndCancelReturnsZero) {
  CTempDir dir;
  CQtUserDialogs dialogs;
  std::string name = dir.File("earlier.wav");
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->selectedFiles().value(0).toStdString(), dir.File("earlier.wav"));
    d->reject();
  });
  EXPECT_EQ(dialogs.GetSaveFileName(Request(dir.Path()), &name), 0);
  EXPECT_EQ(name, dir.File("earlier.wav"));
}

TEST(SaveDialog, AsksBeforeReplacingAFile) {
  CTempDir dir;
  std::ofstream(dir.File("old.wav")) << "old";
  CQtUserDialogs dialogs;
  bool asked = false;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    WhenShown<QMessageBox>([&, d](QMessageBox* box) {
      asked = true;
      box->button(QMessageBox::No)->click();
      // Refused: the file dialog stays open; leave it.
      QTimer::singleShot(0, d, [d] { d->reject(); });
    });
    d->selectFile(QString::fromStdString(dir.File("old.wav")));
    static_cast<QDialog*>(d)->accept();  // as the Save button does
  });
  std::string name;
  EXPECT_EQ(dialogs.GetSaveFileName(Request(dir.Path()), &name), 0);
  EXPECT_TRUE(asked);
}

}  // namespace
