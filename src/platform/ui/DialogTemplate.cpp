#include "platform/ui/DialogTemplate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace {

const char kIdProperty[] = "dlgId";

// The average width of the letters, as dialog base units are defined.
int AverageCharWidth(const QFontMetrics& metrics) {
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

// A closed drop-down list is as high as an edit; the table's height is that of
// the list when it is open.
constexpr int kClosedListHeight = 14;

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
  dialog->setWindowTitle(QString::fromLatin1(tmpl.caption));
  dialog->setFixedSize(DialogUnitsToPixels(metrics, QRect(0, 0, tmpl.cx, tmpl.cy)).size());

  QButtonGroup* radioGroup = nullptr;  // the group the next radio button joins
  QLabel* pendingBuddy = nullptr;      // a mnemonic label waiting for its control
  for (std::size_t i = 0; i < tmpl.count; ++i) {
    const DlgItem& item = tmpl.items[i];
    const QString text = QString::fromLatin1(item.text);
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
        l->setWordWrap(true);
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
        if (item.items != nullptr && item.items[0] != 0)
          list->addItems(QString::fromLatin1(item.items).split(QLatin1Char('|')));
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
    w->setGeometry(DialogUnitsToPixels(metrics, QRect(item.x, item.y, item.cx, height)));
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
}

QWidget* GetDlgItemById(const QWidget* dialog, int id) {
  if (id < 0) return nullptr;
  for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->property(kIdProperty).isValid() && w->property(kIdProperty).toInt() == id) return w;
  }
  return nullptr;
}

QSize DialogTemplateSize(const QWidget* dialog, const DlgTemplate& tmpl) {
  QFont font = dialog->font();
  font.setPointSize(tmpl.pointSize);
  return DialogUnitsToPixels(QFontMetrics(font), QRect(0, 0, tmpl.cx, tmpl.cy)).size();
}
