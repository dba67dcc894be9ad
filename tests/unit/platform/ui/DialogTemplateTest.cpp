// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a dialog table to the font in use, on a small table of its own:
// an edit keeps the width the table gave it (its size hint asks for a
// standard number of characters, not for what it holds), and the first row
// of a frame sits below the frame's title, a quarter of a line clear of it.
// Run on the offscreen screen, at 96 dpi.

#include "platform/ui/DialogTemplate.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

enum : int { kFirstRow = 1, kInnerEdit, kUnit, kOuterEdit, kFrame };

const DlgItem kItems[] = {
    {kFrame, DlgItemKind::GroupBox, "A frame with a title", 7, 7, 130, 40},
    // Two units below the frame's top: where the table puts it, it would sit on the title.
    {kFirstRow, DlgItemKind::CheckBox, "&First row", 14, 9, 80, 10},
    {kInnerEdit, DlgItemKind::Edit, "", 14, 24, 24, 12},
    {kUnit, DlgItemKind::Static, "Seconds", 42, 26, 40, 8},
    {kOuterEdit, DlgItemKind::Edit, "", 7, 54, 32, 12},
};
const DlgTemplate kTable{"Fitting", 150, 74, 8, kItems, std::size(kItems)};

TEST(DialogTemplate, EditsKeepTheTablesWidthAndAFramesFirstRowSitsBelowItsTitle) {
  QWidget dialog;
  CreateDialogControls(&dialog, kTable, nullptr);
  const QFontMetrics metrics(dialog.font());
  const auto table = [&](int id) {
    for (const DlgItem& item : kItems)
      if (item.id == id) return DialogUnitsToPixels(metrics, QRect(item.x, item.y, item.cx, item.cy));
    return QRect();
  };

  for (int id : {kInnerEdit, kOuterEdit}) {
    SCOPED_TRACE(id);
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItemById(&dialog, id));
    ASSERT_NE(edit, nullptr);
    ASSERT_GT(edit->sizeHint().width(), table(id).width()) << "the table's edit is narrower than its hint";
    EXPECT_EQ(edit->width(), table(id).width());
    EXPECT_GE(edit->height(), edit->sizeHint().height()) << "its height is a need";
  }
  // So what lies to the edit's right stays where the table put it.
  EXPECT_EQ(GetDlgItemById(&dialog, kUnit)->x(), table(kUnit).x());

  auto* frame = qobject_cast<QGroupBox*>(GetDlgItemById(&dialog, kFrame));
  ASSERT_NE(frame, nullptr);
  const QWidget* first = GetDlgItemById(&dialog, kFirstRow);
  ASSERT_NE(first, nullptr);
  const int titleEnds = frame->y() + frame->contentsRect().top();
  ASSERT_GT(titleEnds, frame->y() + table(kFirstRow).y() - table(kFrame).y()) << "the table's row is on the title";
  EXPECT_GE(first->y(), titleEnds + metrics.height() / 4) << "a quarter of a line below the title";
  EXPECT_TRUE(frame->geometry().contains(first->geometry())) << "the frame grew to hold it";
  EXPECT_TRUE(frame->geometry().contains(GetDlgItemById(&dialog, kInnerEdit)->geometry()));
}

}  // namespace
