// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace {

// Lets screen readers read two kinds of widget that Qt's own accessible classes would not describe
// this way. A level is marked by dynamic properties, which also hold its value and maximum; a
// status line is recognised by its class. Qt asks Factory for an object's accessible face, and
// Factory picks the class from those marks. The accessible objects keep no copies: they read the
// widget at each question, so the setters below need only change the widget and tell Qt.
constexpr const char* kLevelRole = "tollisk.accessibleLevel";
constexpr const char* kLevelValue = "tollisk.accessibleLevelValue";
constexpr const char* kLevelMaximum = "tollisk.accessibleLevelMaximum";

class CAccessibleLevel : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit CAccessibleLevel(QWidget* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
  // Qt reaches the value methods only through this call. The cast matters because the value
  // interface is a second base, at another address than the object's first.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return currentValue().toString();
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return widget()->property(kLevelValue).toInt(); }
  void setCurrentValue(const QVariant&) override {}  // a measurement: not set from outside
  QVariant maximumValue() const override { return widget()->property(kLevelMaximum).toInt(); }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }
};

// A label whose text is the status: its name is the text, so the name-change
// event Qt sends when the text changes is the status announced.
class CAccessibleStatus : public QAccessibleWidget {
 public:
  explicit CAccessibleStatus(QWidget* w) : QAccessibleWidget(w, QAccessible::StatusBar) {}
  QString text(QAccessible::Text t) const override {
    // A name set on the widget wins over its text. The cast to QLabel holds because Factory makes
    // this class for a CStatusLine only.
    if (t == QAccessible::Name) {
      const QString own = widget()->accessibleName();
      return own.isEmpty() ? static_cast<QLabel*>(widget())->text() : own;
    }
    return QAccessibleWidget::text(t);
  }
};

// Null leaves the object to Qt's other factories. A widget without the role property gives an
// invalid variant, which reads as false.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  if (widget->property(kLevelRole).toBool()) return new CAccessibleLevel(widget);
  if (qobject_cast<CStatusLine*>(widget) != nullptr) return new CAccessibleStatus(widget);
  return nullptr;
}

void InstallFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

void SetAccessibleLevel(QWidget* widget, const QString& name, int maximum) {
  InstallFactory();
  widget->setProperty(kLevelRole, true);
  widget->setProperty(kLevelMaximum, maximum);
  widget->setProperty(kLevelValue, 0);
  widget->setAccessibleName(name);
}

// The new value is stored before the event goes out, so a reader that asks back gets it. An equal
// value sends nothing.
void SetAccessibleLevelValue(QWidget* widget, int value) {
  if (widget->property(kLevelValue).toInt() == value) return;
  widget->setProperty(kLevelValue, value);
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(widget, value);
  QAccessible::updateAccessibility(&event);
}

// The caller's old pointer is dead afterwards; use the returned one.
QLabel* ReplaceWithStatusLine(QLabel* label) {
  InstallFactory();
  auto* line = new CStatusLine(label->text(), label->parentWidget());
  line->setGeometry(label->geometry());
  line->setFont(label->font());
  line->setWordWrap(label->wordWrap());
  line->setAlignment(label->alignment());
  line->setObjectName(label->objectName());
  // The dialog id is a dynamic property, so this copy keeps GetDlgItemById working.
  for (const QByteArray& name : label->dynamicPropertyNames())
    line->setProperty(name.constData(), label->property(name.constData()));
  // isHidden tells of the label alone; isVisible would also be false while its dialog is not yet
  // open.
  line->setVisible(!label->isHidden());
  // Without a name of its own, a label tells each new text as a change of its
  // name: the status announced.
  delete label;
  return line;
}
