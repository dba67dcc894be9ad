// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog layouts as data: a template lists each control with its position and
// size in dialog units, which are turned into pixels from the font's metrics
// (a horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height), so a layout keeps its proportions
// whatever font the desktop uses.

#include <QRect>
#include <cstddef>
#include <functional>
#include <initializer_list>

class QFontMetrics;
class QWidget;

// Edit: a single-line text entry with horizontal scrolling. DropDownList: a
// list that takes no typed text; its items are `items`, separated by '|'.
// RadioButton and CheckBox check themselves when clicked.
enum class DlgItemKind {
  DefPushButton,
  PushButton,
  Static,
  GroupBox,
  Bitmap,
  Custom,
  Edit,
  DropDownList,
  RadioButton,
  CheckBox
};

struct DlgItem {
  int id;  // -1 for frames and labels nobody addresses
  DlgItemKind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units; a drop-down list's height includes its open list
  // Starts a new control group: a radio group is the run of radio buttons
  // from one group start to the next, and clicking one clears the others.
  bool group = false;
  const char* items = nullptr;  // DropDownList only
};

struct DlgTemplate {
  const char* caption;
  int cx, cy;  // dialog units
  int pointSize;
  const DlgItem* items;
  std::size_t count;
};

// The pixel rectangle of a rectangle in dialog units.
QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units);

// Sizes the dialog and creates its controls as children, each tagged with its
// id (GetDlgItemById finds them), in the table's order, which is also the
// focus order. A label with a mnemonic ("&Seconds") passes the focus to the
// next control that takes it, as Alt plus the letter does for a button.
// Custom and Bitmap items are made by `custom` (which may return null to skip the item).
void CreateDialogControls(QWidget* dialog, const DlgTemplate& tmpl,
                          const std::function<QWidget*(const DlgItem&, QWidget*)>& custom);

QWidget* GetDlgItemById(const QWidget* dialog, int id);

// A click on each of these buttons sends the dialog WM_COMMAND with the
// button's id (BN_CLICKED), which its message table routes.
void SendCommandsOnClick(QWidget* dialog, std::initializer_list<int> ids);

// The size in pixels of a template's dialog in the template's font, as
// CreateDialogControls gives it.
QSize DialogTemplateSize(const QWidget* dialog, const DlgTemplate& tmpl);
