// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog run modal to its owner: the owner's other windows keep their
// input, hiding the dialog with its owner does not end it, and the hidden
// dialogs come back in order, the innermost on top.

#include "platform/ui/ModalRun.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(ModalRun, ADialogIsModalToItsOwnerOnlyAndAHideDoesNotEndIt) {
  QWidget owner;
  owner.show();
  QWidget other;  // another window of the program, as the tray icon is
  other.show();
  QDialog dialog(&owner);
  bool checked = false;
  QTimer::singleShot(0, &dialog, [&] {
    checked = true;
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(QApplication::activeModalWidget() == &dialog);
    dialog.hide();  // into the tray with its owner
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &dialog, [&] {
      dialog.show();
      dialog.done(7);
    });
  });
  EXPECT_EQ(RunWindowModal(dialog), 7) << "the run waited past the hide for the dialog's own end";
  EXPECT_TRUE(checked);
  EXPECT_FALSE(dialog.isVisible());

  QDialog lone;  // no owner: modal to the whole program
  QTimer::singleShot(0, &lone, [&] { lone.reject(); });
  EXPECT_EQ(RunWindowModal(lone), QDialog::Rejected);
  EXPECT_EQ(lone.windowModality(), Qt::ApplicationModal);
}

TEST(ModalRun, OwnedDialogsHideWithTheirOwnerAndComeBackOwnersFirst) {
  QWidget owner;
  owner.show();
  QDialog sheet(&owner);
  sheet.show();
  auto* box = new QDialog(&sheet);  // a message box of the sheet
  box->show();
  QDialog closed(&owner);  // not shown: stays so
  QWidget stranger;        // not the owner's
  stranger.show();

  const std::vector<QPointer<QWidget>> hidden = HideOwnedWindows(&owner);
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0], &sheet);
  EXPECT_EQ(hidden[1], box);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(stranger.isVisible());

  ShowOwnedWindows(hidden);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(closed.isVisible());

  // A dialog that ended while hidden is not brought back.
  std::vector<QPointer<QWidget>> again = HideOwnedWindows(&owner);
  ASSERT_EQ(again.size(), 2u);
  delete again[1].data();  // the box, gone
  ShowOwnedWindows(again);
  EXPECT_TRUE(sheet.isVisible());
}

// An end of the program closes whatever it waits on: a sheet, a box the sheet
// opened and a menu opened over the box, each loop coming back as if cancelled.
TEST(ModalRun, EveryWindowTheProgramWaitsOnIsSeenAndClosed) {
  QWidget owner;
  owner.show();
  QDialog sheet(&owner);
  QDialog box(&sheet);
  QMenu menu;
  menu.addAction(QStringLiteral("item"));
  bool showingInside = false;
  bool boxEnded = false;
  QAction* chosen = menu.actions().front();  // anything but null
  QTimer::singleShot(0, &sheet, [&] {
    QTimer::singleShot(0, &box, [&] {
      QTimer::singleShot(0, &menu, [&] {
        showingInside = ModalWindowsShowing();
        CloseModalWindows();
      });
      chosen = menu.exec(owner.mapToGlobal(QPoint(5, 5)));
    });
    EXPECT_EQ(RunWindowModal(box), QDialog::Rejected);
    boxEnded = true;
  });
  EXPECT_FALSE(ModalWindowsShowing());
  EXPECT_EQ(RunWindowModal(sheet), QDialog::Rejected);
  EXPECT_TRUE(showingInside);
  EXPECT_EQ(chosen, nullptr) << "the menu chose nothing";
  EXPECT_TRUE(boxEnded);
  EXPECT_FALSE(ModalWindowsShowing());
  EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
