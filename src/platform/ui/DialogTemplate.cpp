// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DialogTemplate.h"

#include "platform/messages/Messages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

const char kIdProperty[] = "dlgId";

// A table's text in the user's language.
QString Translated(const char* text) { return text[0] == 0 ? QString() : QCoreApplication::translate("Dialog", text); }

// The average width of the letters, as dialog base units are defined.
int AverageCharWidth(const QFontMetrics& metrics) {
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

// A closed drop-down list is as high as an edit; the table's height is that of
// the list when it is open.
constexpr int kClosedListHeight = 14;
// The characters a list filled at run time is sized for.
constexpr int kRuntimeListChars = 12;
// A label box this high (in dialog units) holds more than one line.
constexpr int kTwoLines = 16;

// "&Seconds" has a mnemonic, "A && B" and "Channels" have none.
bool HasMnemonic(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return p[1] != 0;
  }
  return false;
}

}  // namespace

// ---- Fitting the table's layout to the font and style in use ----
//
// The tables were drawn for a narrow font and small check marks; a desktop's
// font may be wider and its buttons taller. After the dialog units are
// mapped, every control gets at least the size it needs, and whatever lay to
// its right or below it moves on by as much, keeping the gaps the table drew.
// Frames grow to hold what they held, with their title clear of the first
// row, and the dialog grows to hold it all.

namespace {

struct Placed {
  QWidget* widget;
  DlgItemKind kind;
  QRect table;  // the table's rectangle in pixels
  QRect rect;   // where it goes
  int frame;    // the index of the innermost frame holding it, or -1
};

bool Inside(const QRect& inner, const QRect& outer) { return outer.contains(inner) && inner != outer; }

bool RowsMeet(const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }
bool ColumnsMeet(const QRect& a, const QRect& b) { return a.left() <= b.right() && b.left() <= a.right(); }

// Whether one of the two is the other's frame (directly or further out).
bool Encloses(const std::vector<Placed>& items, std::size_t outer, std::size_t inner) {
  for (int f = items[inner].frame; f >= 0; f = items[static_cast<std::size_t>(f)].frame)
    if (static_cast<std::size_t>(f) == outer) return true;
  return false;
}

// The size a control needs: its size hint, except where the hint is only a
// preference. An edit's hinted width is a standard seventeen characters, not
// what it holds, so the table's width stands there.
QSize Needed(const Placed& p) {
  QWidget* w = p.widget;
  QSize need = p.table.size();
  switch (p.kind) {
    case DlgItemKind::Static: {
      auto* label = static_cast<QLabel*>(w);
      if (label->wordWrap()) {
        need.setWidth(std::max(need.width(), label->minimumSizeHint().width()));
        need.setHeight(std::max(need.height(), label->heightForWidth(need.width())));
      } else {
        need = need.expandedTo(label->sizeHint());
      }
      return need;
    }
    case DlgItemKind::GroupBox:
      // Wide enough for its title; its height follows what it holds.
      need.setWidth(std::max(need.width(), w->minimumSizeHint().width()));
      return need;
    case DlgItemKind::Edit: return need.expandedTo(QSize(w->minimumSizeHint().width(), w->sizeHint().height()));
    default: {
      const QSize hint = w->sizeHint();
      return hint.isValid() ? need.expandedTo(hint) : need;
    }
  }
}

// Moves a rectangle's left or top edge on to at least `to`; true when it moved.
bool PushLeft(QRect* r, int to) {
  if (r->left() >= to) return false;
  r->moveLeft(to);
  return true;
}
bool PushTop(QRect* r, int to) {
  if (r->top() >= to) return false;
  r->moveTop(to);
  return true;
}

void FitLayout(std::vector<Placed>& items, QSize* dialogSize, int rowGap) {
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    items[i].frame = -1;
    for (std::size_t f = 0; f < n; ++f) {
      if (f == i || items[f].kind != DlgItemKind::GroupBox || !Inside(items[i].table, items[f].table)) continue;
      const int current = items[i].frame;
      // The innermost of the frames that hold it.
      if (current < 0 || Inside(items[f].table, items[static_cast<std::size_t>(current)].table))
        items[i].frame = static_cast<int>(f);
    }
  }
  for (Placed& p : items) p.rect = QRect(p.table.topLeft(), Needed(p));

  // Each step only moves a rectangle right or down, and only after something
  // that lay before it in the table; so the passes come to rest.
  const std::size_t maxPasses = 4 * n + 8;
  for (std::size_t pass = 0; pass < maxPasses; ++pass) {
    bool moved = false;
    for (std::size_t j = 0; j < n; ++j) {
      Placed& b = items[j];
      // Inside its frame: where the table put it relative to the frame's corner, and below the frame's title.
      if (b.frame >= 0) {
        const Placed& f = items[static_cast<std::size_t>(b.frame)];
        const int titleClear = f.widget->contentsRect().top() + rowGap;
        moved |= PushLeft(&b.rect, f.rect.left() + (b.table.left() - f.table.left()));
        moved |= PushTop(&b.rect, f.rect.top() + std::max(b.table.top() - f.table.top(), titleClear));
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (i == j || Encloses(items, i, j) || Encloses(items, j, i)) continue;
        const Placed& a = items[i];
        const bool right = b.table.left() > a.table.right();
        const bool below = b.table.top() > a.table.bottom();
        const int toRight = a.rect.right() + (b.table.left() - a.table.right());
        const int toBelow = a.rect.bottom() + (b.table.top() - a.table.bottom());
        if (right && below) {
          // Apart one way or the other is enough; the shorter move wins.
          if (b.rect.left() >= toRight || b.rect.top() >= toBelow) continue;
          if (toRight - b.rect.left() < toBelow - b.rect.top())
            moved |= PushLeft(&b.rect, toRight);
          else
            moved |= PushTop(&b.rect, toBelow);
        } else if (right && RowsMeet(a.rect, b.rect)) {
          moved |= PushLeft(&b.rect, toRight);
        } else if (below && ColumnsMeet(a.rect, b.rect)) {
          moved |= PushTop(&b.rect, toBelow);
        }
      }
    }
    // A frame holds what it held, with the margins the table gave it.
    for (std::size_t i = 0; i < n; ++i) {
      if (items[i].frame < 0) continue;
      Placed& f = items[static_cast<std::size_t>(items[i].frame)];
      const int right = items[i].rect.right() + (f.table.right() - items[i].table.right());
      const int bottom = items[i].rect.bottom() + (f.table.bottom() - items[i].table.bottom());
      if (f.rect.right() < right) {
        f.rect.setRight(right);
        moved = true;
      }
      if (f.rect.bottom() < bottom) {
        f.rect.setBottom(bottom);
        moved = true;
      }
    }
    // Frames that ended on one line in the table end on one line still.
    for (std::size_t f = 0; f < n; ++f) {
      if (items[f].kind != DlgItemKind::GroupBox) continue;
      for (std::size_t g = 0; g < n; ++g) {
        if (g == f || items[g].kind != DlgItemKind::GroupBox || items[g].table.right() != items[f].table.right())
          continue;
        if (items[f].rect.right() < items[g].rect.right()) {
          items[f].rect.setRight(items[g].rect.right());
          moved = true;
        }
      }
    }
    if (!moved) break;
  }

  // The dialog keeps the table's margins around everything.
  QSize size = *dialogSize;
  for (const Placed& p : items) {
    size.setWidth(std::max(size.width(), p.rect.right() + 1 + std::max(0, dialogSize->width() - 1 - p.table.right())));
    size.setHeight(
        std::max(size.height(), p.rect.bottom() + 1 + std::max(0, dialogSize->height() - 1 - p.table.bottom())));
  }
  *dialogSize = size;
}

}  // namespace

QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units) {
  const int baseX = AverageCharWidth(metrics);
  const int baseY = metrics.height();
  return QRect(Scale(units.x(), baseX, 4), Scale(units.y(), baseY, 8), Scale(units.width(), baseX, 4),
               Scale(units.height(), baseY, 8));
}

void CreateDialogControls(QWidget* dialog, const DlgTemplate& tmpl,
                          const std::function<QWidget*(const DlgItem&, QWidget*)>& custom) {
  QFont font = dialog->font();
  font.setPointSize(tmpl.pointSize);
  dialog->setFont(font);
  const QFontMetrics metrics(font);
  dialog->setWindowTitle(Translated(tmpl.caption));
  QSize dialogSize = DialogUnitsToPixels(metrics, QRect(0, 0, tmpl.cx, tmpl.cy)).size();
  std::vector<Placed> placed;
  placed.reserve(tmpl.count);

  QButtonGroup* radioGroup = nullptr;  // the group the next radio button joins
  QLabel* pendingBuddy = nullptr;      // a mnemonic label waiting for its control
  for (std::size_t i = 0; i < tmpl.count; ++i) {
    const DlgItem& item = tmpl.items[i];
    const QString text = Translated(item.text);
    if (item.group) radioGroup = nullptr;
    int height = item.cy;
    QWidget* w = nullptr;
    switch (item.kind) {
      case DlgItemKind::DefPushButton: {
        auto* b = new QPushButton(text, dialog);
        b->setDefault(true);
        b->setAutoDefault(true);
        w = b;
        break;
      }
      case DlgItemKind::PushButton: {
        auto* b = new QPushButton(text, dialog);
        b->setAutoDefault(false);
        w = b;
        break;
      }
      case DlgItemKind::Static: {
        auto* l = new QLabel(text, dialog);
        // A box of one line keeps its text on one line and grows to its
        // length; a taller box wraps its text and grows downwards.
        l->setWordWrap(item.cy >= kTwoLines);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
      }
      case DlgItemKind::GroupBox: w = new QGroupBox(text, dialog); break;
      case DlgItemKind::Bitmap:
      case DlgItemKind::Custom: w = custom ? custom(item, dialog) : nullptr; break;
      case DlgItemKind::Edit: w = new QLineEdit(dialog); break;
      case DlgItemKind::DropDownList: {
        auto* list = new QComboBox(dialog);
        list->setEditable(false);
        if (item.items != nullptr && item.items[0] != 0) {
          list->addItems(Translated(item.items).split(QLatin1Char('|')));
        } else {
          // Filled when the dialog opens, with names of any length: the
          // table's width holds the list, not the longest name.
          list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
          list->setMinimumContentsLength(kRuntimeListChars);
        }
        list->setCurrentIndex(-1);
        if (height > kClosedListHeight) height = kClosedListHeight;
        w = list;
        break;
      }
      case DlgItemKind::RadioButton: {
        auto* radio = new QRadioButton(text, dialog);
        if (radioGroup == nullptr) {
          radioGroup = new QButtonGroup(dialog);
          radioGroup->setExclusive(true);
        }
        radioGroup->addButton(radio);
        w = radio;
        break;
      }
      case DlgItemKind::CheckBox: w = new QCheckBox(text, dialog); break;
    }
    if (w == nullptr) continue;
    w->setProperty(kIdProperty, item.id);
    const QRect table = DialogUnitsToPixels(metrics, QRect(item.x, item.y, item.cx, height));
    w->setGeometry(table);
    placed.push_back(Placed{w, item.kind, table, table, -1});
    if (item.kind == DlgItemKind::Static) {
      auto* label = static_cast<QLabel*>(w);
      if (HasMnemonic(item.text)) pendingBuddy = label;
    } else if (pendingBuddy != nullptr && w->focusPolicy() != Qt::NoFocus) {
      pendingBuddy->setBuddy(w);
      pendingBuddy = nullptr;
    }
    // Frames go behind the controls they enclose.
    if (item.kind == DlgItemKind::GroupBox) w->lower();
  }
  // A quarter of a line between a frame's title and its first row.
  FitLayout(placed, &dialogSize, std::max(1, metrics.height() / 4));
  for (const Placed& p : placed) p.widget->setGeometry(p.rect);
  dialog->setFixedSize(dialogSize);
}

QWidget* GetDlgItemById(const QWidget* dialog, int id) {
  if (id < 0) return nullptr;
  for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->property(kIdProperty).isValid() && w->property(kIdProperty).toInt() == id) return w;
  }
  return nullptr;
}

void SendCommandsOnClick(QWidget* dialog, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (auto* button = qobject_cast<QPushButton*>(GetDlgItemById(dialog, id))) {
      QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id] {
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(id), BN_CLICKED), 0);
      });
    }
  }
}

QSize DialogTemplateSize(const QWidget* dialog, const DlgTemplate& tmpl) {
  QFont font = dialog->font();
  font.setPointSize(tmpl.pointSize);
  return DialogUnitsToPixels(QFontMetrics(font), QRect(0, 0, tmpl.cx, tmpl.cy)).size();
}
