// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs service: the wait cursor is lifted while any of its dialogs
// is up and set again when it closes, and CloseDialogs ends the ones that are up.

#include "platform/ui/QtUserDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The override cursor's shape, or -1 when none is set.
int OverrideShape() {
  const QCursor* c = QApplication::overrideCursor();
  return c == nullptr ? -1 : static_cast<int>(c->shape());
}

// Once the next modal dialog is up, notes the cursor and closes it through the service.
void WhenADialogShows(CQtUserDialogs& dialogs, int* seenShape, bool* seenShowing) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&dialogs, seenShape, seenShowing, timer] {
    if (QApplication::activeModalWidget() == nullptr) return;
    *seenShape = OverrideShape();
    *seenShowing = dialogs.IsDialogShowing();
    dialogs.CloseDialogs();
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

TEST(QtUserDialogs, TheWaitCursorNeverCoversADialogAndComesBackAfterIt) {
  CQtUserDialogs dialogs;
  QWidget owner;
  dialogs.BeginWaitCursor();
  dialogs.BeginWaitCursor();  // nested, as a stop inside a wait may be
  ASSERT_EQ(OverrideShape(), static_cast<int>(Qt::WaitCursor));

  const std::function<void()> shows[] = {
      [&] { dialogs.MessageBox(&owner, "text", "caption", MB_OK | MB_ICONWARNING); },
      [&] {
        SaveFileRequest request;
        request.owner = &owner;
        std::string name;
        EXPECT_EQ(dialogs.GetSaveFileName(request, &name), 0) << "closed as if cancelled";
      },
      [&] {
        std::string folder;
        EXPECT_EQ(dialogs.BrowseForFolder(&owner, "title", &folder), 0);
      },
  };
  for (const auto& show : shows) {
    int shape = -2;
    bool showing = false;
    WhenADialogShows(dialogs, &shape, &showing);
    show();
    EXPECT_EQ(shape, -1) << "no override cursor while the dialog is up";
    EXPECT_TRUE(showing);
    EXPECT_FALSE(dialogs.IsDialogShowing());
    EXPECT_EQ(OverrideShape(), static_cast<int>(Qt::WaitCursor)) << "the wait cursor is back";
  }
  dialogs.EndWaitCursor();
  dialogs.EndWaitCursor();
  EXPECT_EQ(OverrideShape(), -1);
  dialogs.EndWaitCursor();  // one too many changes nothing
  EXPECT_EQ(OverrideShape(), -1);
}

}  // namespace
