// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DataExchange.h"

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UserDialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>
#include <limits>

// Runs each exchange or check as one function that asks the shared CDataExchange for the direction
// and whether the pass has already failed. DDX_Text leaves its edit there as the last one, and the
// DDV checks rely on it for the typing limit and the focus, so a check must directly follow the
// exchange of its field. A check runs after the field has been written, so a failed pass can leave
// a refused value in it: look at Failed() before using the fields.
const char* const kDdxPositiveIntegerText = QT_TRANSLATE_NOOP("Message", "Please enter a positive integer.");
const char* const kDdxMaxCharsText = QT_TRANSLATE_NOOP("Message", "Please enter no more than %1 characters.");
const char* const kDdxMinMaxText = QT_TRANSLATE_NOOP("Message", "Please enter an integer between %1 and %2.");

namespace {

// Digits hold no percent sign, so filling %1 cannot create a false %2. A pattern without %2
// ignores b.
std::string Arg(const char* pattern, std::uint32_t a, std::uint32_t b = 0) {
  QString text = QCoreApplication::translate("Message", pattern);
  text.replace(QLatin1String("%1"), QString::number(a)).replace(QLatin1String("%2"), QString::number(b));
  return text.toStdString();
}

// Refuses typing that makes a text longer than the limit, and nothing else:
// a longer text put there by the program stays and may still be shortened.
class CTypingLimit : public QValidator {
 public:
  CTypingLimit(QLineEdit* edit, int limit) : QValidator(edit), m_limit(limit), m_length(edit->text().size()) {
    // Follows the program's own setText as well as typing, so validate compares with the text now
    // shown.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_length = text.size(); });
  }
  State validate(QString& input, int&) const override {
    // With limit 5 and a text of 8 put there by the program, cutting to 7 passes, but going back
    // to 8 is then refused, since the length is now 7.
    return input.size() > m_limit && input.size() > m_length ? Invalid : Acceptable;
  }
  int Limit() const { return m_limit; }

 private:
  int m_limit;
  qsizetype m_length;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Blanks, digits, blanks; 0 for anything else.
int ParseUnsigned(const std::string& text, std::uint32_t* value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t first = i;
  std::uint64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Holds n at one past the 32-bit maximum, so a long run of digits cannot wrap the 64-bit sum.
    // "5000000000" ends as 4294967295.
    if (n > std::numeric_limits<std::uint32_t>::max()) n = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    ++i;
  }
  // Empty or blank text and a leading sign, as in "-5", end here; "12a" and "1 2" fail at the last
  // test. *value is written only on success.
  if (i == first) return 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return 0;
  *value = n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
  return 1;
}

// The radio buttons of the group that starts at `first`, in their order.
QList<QAbstractButton*> RadioGroup(QWidget* first) {
  auto* radio = qobject_cast<QRadioButton*>(first);
  if (radio == nullptr) return {};
  // A radio button outside a group counts as a group of one. Otherwise the order is that in which
  // the buttons joined the group.
  if (radio->group() == nullptr) return {radio};
  return radio->group()->buttons();
}

}  // namespace

CDataExchange::CDataExchange(QWidget* dialog, bool saveAndValidate, IUserDialogs* dialogs)
    : m_pDialog(dialog), m_bSaveAndValidate(saveAndValidate), m_pDialogs(dialogs) {}

QWidget* CDataExchange::PrepareCtrl(int id) { return GetDlgItemById(m_pDialog, id); }

// A missing control, or one that is not a line edit, clears the last edit, so a later failure does
// not focus an earlier field.
QLineEdit* CDataExchange::PrepareEditCtrl(int id) {
  m_pLastEdit = qobject_cast<QLineEdit*>(PrepareCtrl(id));
  return m_pLastEdit;
}

// Without an IUserDialogs the pass still fails and the edit is still focused, only silently.
void CDataExchange::Fail(const std::string& message) {
  m_bFailed = true;
  if (m_pDialogs != nullptr) m_pDialogs->MessageBox(m_pDialog, message, std::string(), MB_OK | MB_ICONWARNING);
  if (m_pLastEdit != nullptr) {
    m_pLastEdit->setFocus(Qt::OtherFocusReason);
    m_pLastEdit->selectAll();
  }
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  if (dx->Failed()) return;
  QLineEdit* edit = dx->PrepareEditCtrl(id);
  if (edit == nullptr) return;
  if (dx->SaveAndValidate())
    value = edit->text().toStdString();
  else
    edit->setText(QString::fromStdString(value));
}

void DDX_Text(CDataExchange* dx, int id, std::uint32_t& value) {
  if (dx->Failed()) return;
  QLineEdit* edit = dx->PrepareEditCtrl(id);
  if (edit == nullptr) return;
  if (!dx->SaveAndValidate()) {
    edit->setText(QString::number(value));
    return;
  }
  // Parsed into a local, so unreadable text leaves the field as it was.
  std::uint32_t parsed = 0;
  if (!ParseUnsigned(edit->text().toStdString(), &parsed)) {
    dx->Fail(kDdxPositiveIntegerText);
    return;
  }
  value = parsed;
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) {
  if (dx->Failed()) return;
  if (!dx->SaveAndValidate()) {
    QLineEdit* edit = dx->LastEdit();
    // The edit does not delete a replaced validator, so one with the same limit is kept rather
    // than adding another on each filling.
    if (edit != nullptr && EditTypingLimit(edit) != count) edit->setValidator(new CTypingLimit(edit, count));
    return;
  }
  // Counted as QString units, like the typing limit, not as UTF-8 bytes: "é" is one here but two
  // in value.
  if (QString::fromStdString(value).size() > count) dx->Fail(Arg(kDdxMaxCharsText, static_cast<std::uint32_t>(count)));
}

void DDV_MinMaxUInt(CDataExchange* dx, std::uint32_t value, std::uint32_t min, std::uint32_t max) {
  if (dx->Failed() || !dx->SaveAndValidate()) return;
  if (value < min || value > max) dx->Fail(Arg(kDdxMinMaxText, min, max));
}

void DDX_Radio(CDataExchange* dx, int firstId, int& value) {
  if (dx->Failed()) return;
  const QList<QAbstractButton*> buttons = RadioGroup(dx->PrepareCtrl(firstId));
  if (buttons.isEmpty()) return;
  if (dx->SaveAndValidate()) {
    value = -1;
    for (int i = 0; i < buttons.size(); ++i)
      if (buttons[i]->isChecked()) value = i;
    return;
  }
  // An exclusive group keeps one button checked; none may be asked for.
  QButtonGroup* group = buttons.front()->group();
  // An exclusive group refuses to uncheck its checked button, so a value of -1 would leave the old
  // choice standing.
  if (group != nullptr) group->setExclusive(false);
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == value);
  if (group != nullptr) group->setExclusive(true);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  if (dx->Failed()) return;
  auto* list = qobject_cast<QComboBox*>(dx->PrepareCtrl(id));
  if (list == nullptr) return;
  if (dx->SaveAndValidate())
    value = list->currentIndex();
  else
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->Failed()) return;
  auto* box = qobject_cast<QCheckBox*>(dx->PrepareCtrl(id));
  if (box == nullptr) return;
  if (dx->SaveAndValidate()) {
    // A partly checked box reads as 1, so a 2 does not survive filling and reading back.
    value = box->checkState() == Qt::Unchecked ? 0 : 1;
    return;
  }
  const int shown = value >= 0 && value <= 2 ? value : 0;
  box->setCheckState(shown == 2 ? Qt::PartiallyChecked : shown == 1 ? Qt::Checked : Qt::Unchecked);
}

int EditTypingLimit(const QLineEdit* edit) {
  // CTypingLimit has no Q_OBJECT, so qobject_cast cannot single it out. A null edit or another
  // kind of validator gives -1.
  const auto* limit = edit != nullptr ? dynamic_cast<const CTypingLimit*>(edit->validator()) : nullptr;
  return limit != nullptr ? limit->Limit() : -1;
}
