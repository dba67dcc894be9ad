#pragma once
// Dialog layouts as data: a template lists each control with its position and
// size in dialog units, which are turned into pixels from the font's metrics
// (a horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the character height), so a layout keeps its proportions
// whatever font the desktop uses.

#include <QRect>
#include <cstddef>
#include <functional>

class QFontMetrics;
class QWidget;

enum class DlgItemKind { DefPushButton, PushButton, Static, GroupBox, Bitmap, Custom };

struct DlgItem {
  int id;  // -1 for frames and labels nobody addresses
  DlgItemKind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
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
// id (GetDlgItemById finds them). Custom and Bitmap items are made by `custom`
// (which may return null to skip the item).
void CreateDialogControls(QWidget* dialog, const DlgTemplate& tmpl,
                          const std::function<QWidget*(const DlgItem&, QWidget*)>& custom);

QWidget* GetDlgItemById(const QWidget* dialog, int id);
