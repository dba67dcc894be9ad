// SPDX-License-Identifier: GPL-3.0-or-later
// The data exchange helpers over controls made from a layout table: each kind
// in both directions, the checks with their messages, the stop at the first
// bad value, and the typing limit of an edit.

#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "support/FakeUserDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds a small dialog from a static layout table and runs the exchange functions over its
// controls in both directions. The fixture makes the controls afresh for each test. Pass wraps a
// lambda of DDX and DDV calls in one CDataExchange, whose save flag sets the direction: true reads
// controls into variables, false writes variables into controls. Refusals show up twice, as the 0
// that Pass returns and as entries in dialogs.boxes. Those entries pile up over the passes of one
// test, so the loops that check messages clear them before each case.
constexpr int kEdit = 10, kOther = 11, kRadio = 20, kList = 30, kCheck = 40;

// The order of the rows matters. The statics that end in true split the radio buttons, so One to
// Three belong together while Four, after "&List", stands apart although its id follows on from
// theirs. The "&List" label must also stay directly before the drop-down list, which is expected
// to become its buddy.
const DlgItem kItems[] = {
    {kEdit, DlgItemKind::Edit, "", 5, 5, 60, 14},
    {kOther, DlgItemKind::Edit, "", 5, 25, 60, 14},
    {-1, DlgItemKind::Static, "Group", 5, 45, 40, 9, true},
    {kRadio, DlgItemKind::RadioButton, "&One", 5, 55, 40, 9},
    {kRadio + 1, DlgItemKind::RadioButton, "T&wo", 5, 65, 40, 9},
    {kRadio + 2, DlgItemKind::RadioButton, "Th&ree", 5, 75, 40, 9},
    {-1, DlgItemKind::Static, "&List", 60, 45, 40, 9, true},
    {kList, DlgItemKind::DropDownList, "", 60, 55, 40, 40, false, "a|b|c"},
    {kRadio + 3, DlgItemKind::RadioButton, "&Four", 60, 75, 40, 9},  // a group of its own
    {kCheck, DlgItemKind::CheckBox, "&Check", 60, 85, 40, 9},
};
const DlgTemplate kTemplate{"Test", 120, 100, 8, kItems, sizeof kItems / sizeof kItems[0]};

class DataExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    page = std::make_unique<QWidget>();
    CreateDialogControls(page.get(), kTemplate, nullptr);
  }
  template <class T>
  T* Get(int id) const {
    // The cast gives null for a control of another class, and most callers use the result
    // unchecked, so the id and T must match the table.
    return qobject_cast<T*>(GetDlgItemById(page.get(), id));
  }
  // Runs one pass; returns 1 unless a value was refused.
  int Pass(bool save, const std::function<void(CDataExchange*)>& exchange) {
    // The exchange object lives for one pass only, so a refusal does not carry over to the next.
    // Nothing here leaves the lambda early after a refusal: later calls still run and must
    // themselves do nothing.
    CDataExchange dx(page.get(), save, &dialogs);
    exchange(&dx);
    return dx.Failed() ? 0 : 1;
  }
  std::unique_ptr<QWidget> page;
  CFakeUserDialogs dialogs;
};

TEST_F(DataExchange, UnsignedTextReadsDigitsWithBlanksAndRefusesTheRest) {
  struct Case {
    const char* text;
    int ok;
    std::uint32_t value;
  } cases[] = {
      {"12", 1, 12},
      {"  12 ", 1, 12},
      {"\t007", 1, 7},
      {"0", 1, 0},
      {"4294967295", 1, 4294967295u},
      {"99999999999", 1, 4294967295u},  // beyond 32 bits: the largest, for the range check to refuse
      {"4294967296", 1, 4294967295u},   // 2^32, which 32 bits would read as 0
      // 2^64 + 1 and beyond: 64 bits would wrap them to 1 and to a small number.
      {"18446744073709551617", 1, 4294967295u},
      {"  000000000000000000000000000018446744073709551617  ", 1, 4294967295u},
      {"000000000000000000000000000000000000000000000000001440", 1, 1440u},  // leading zeros are no size
      {"", 0, 0},
      {"   ", 0, 0},
      {"12a", 0, 0},
      {"a12", 0, 0},
      {"-5", 0, 0},
      {"+5", 0, 0},
      {"1 2", 0, 0},
      {"1.5", 0, 0},
  };
  for (const Case& c : cases) {
    dialogs.boxes.clear();
    Get<QLineEdit>(kEdit)->setText(QString::fromLatin1(c.text));
    // 77 is the result of no accepted case, so a refused read that stored 0 or a partial number
    // would be noticed.
    std::uint32_t value = 77;
    EXPECT_EQ(Pass(true, [&](CDataExchange* dx) { DDX_Text(dx, kEdit, value); }), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text << ": a refused value leaves the field";
    if (c.ok) {
      EXPECT_TRUE(dialogs.boxes.empty()) << c.text;
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u) << c.text;
      EXPECT_EQ(dialogs.boxes[0].text, "Please enter a positive integer.");
      EXPECT_EQ(dialogs.boxes[0].caption, "") << "the application name";
      EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
    }
  }
  // The other direction: with save false the number is written to the edit as plain decimal
  // digits.
  std::uint32_t value = 1440;
  Pass(false, [&](CDataExchange* dx) { DDX_Text(dx, kEdit, value); });
  EXPECT_EQ(Get<QLineEdit>(kEdit)->text(), "1440");
}

TEST_F(DataExchange, ChecksRefuseOutsideTheirLimitsWithTheirMessages) {
  struct Case {
    std::uint32_t value;
    const char* message;  // null: accepted
  } range[] = {{0, "Please enter an integer between 1 and 1440."},
               {1, nullptr},
               {1440, nullptr},
               {1441, "Please enter an integer between 1 and 1440."},
               {4294967295u, "Please enter an integer between 1 and 1440."}};
  // Both limits belong to the range: 1 and 1440 pass, while their neighbours 0 and 1441 are
  // refused. The check works on the value it is handed, so no control is read first.
  for (const Case& c : range) {
    dialogs.boxes.clear();
    EXPECT_EQ(Pass(true, [&](CDataExchange* dx) { DDV_MinMaxUInt(dx, c.value, 1, 1440); }), c.message ? 0 : 1);
    // An empty string stands for "no box", which lets one comparison cover accepted and refused
    // values.
    EXPECT_EQ(dialogs.boxes.empty() ? std::string() : dialogs.boxes[0].text, c.message ? c.message : "") << c.value;
  }
  // 250 is the last accepted length and 251 the first refused one.
  for (std::size_t length : {std::size_t{0}, std::size_t{250}, std::size_t{251}, std::size_t{259}}) {
    dialogs.boxes.clear();
    const std::string text(length, 'd');
    const int ok = Pass(true, [&](CDataExchange* dx) { DDV_MaxChars(dx, text, 250); });
    EXPECT_EQ(ok, length <= 250 ? 1 : 0) << length;
    EXPECT_EQ(dialogs.boxes.empty() ? std::string() : dialogs.boxes[0].text,
              length <= 250 ? "" : "Please enter no more than 250 characters.")
        << length;
  }
  // Reading never looks at the range when the value was not asked for.
  EXPECT_EQ(Pass(false, [&](CDataExchange* dx) { DDV_MinMaxUInt(dx, 0, 1, 1440); }), 1);
}

TEST_F(DataExchange, RadioListAndCheckSelectWhatTheValueSaysAndNothingOutsideIt) {
  struct Case {
    int value;
    int read;  // what reading back gives
  };
  // Value 3 is the telling case: id kRadio + 3 exists but lies in the other group, so it must
  // select nothing and read back as -1. It also follows value 2, so writing it has to clear the
  // button Three that the case before had checked.
  const Case radios[] = {{0, 0}, {2, 2}, {3, -1}, {-1, -1}, {7, -1}};
  for (const Case& c : radios) {
    int value = c.value;
    Pass(false, [&](CDataExchange* dx) { DDX_Radio(dx, kRadio, value); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get<QRadioButton>(kRadio + i)->isChecked(), i == c.value) << c.value;
    // 99 differs from -1, so a result of -1 proves that the read stored "nothing selected" and did
    // not just skip the variable.
    int read = 99;
    Pass(true, [&](CDataExchange* dx) { DDX_Radio(dx, kRadio, read); });
    EXPECT_EQ(read, c.read) << c.value;
  }
  EXPECT_FALSE(Get<QRadioButton>(kRadio + 3)->isChecked()) << "a button of another group is left alone";

  // The list holds a, b and c, so 2 is the last valid index and 3 the first beyond it. As with the
  // radio buttons, an index outside the list must clear the selection left by the case before.
  const Case lists[] = {{0, 0}, {2, 2}, {3, -1}, {-1, -1}, {7, -1}};
  for (const Case& c : lists) {
    int value = c.value;
    Pass(false, [&](CDataExchange* dx) { DDX_CBIndex(dx, kList, value); });
    EXPECT_EQ(Get<QComboBox>(kList)->currentIndex(), c.read) << c.value;
    int read = 99;
    Pass(true, [&](CDataExchange* dx) { DDX_CBIndex(dx, kList, read); });
    EXPECT_EQ(read, c.read) << c.value;
  }

  // The round trip is not exact: 2 shows the partly checked state but reads back as 1. Values
  // outside 0 to 2 show an unchecked box and read back as 0.
  const struct {
    int value;
    Qt::CheckState shown;
    int read;
  } checks[] = {{0, Qt::Unchecked, 0},
                {1, Qt::Checked, 1},
                {2, Qt::PartiallyChecked, 1},
                {3, Qt::Unchecked, 0},
                {-1, Qt::Unchecked, 0}};
  for (const auto& c : checks) {
    int value = c.value;
    Pass(false, [&](CDataExchange* dx) { DDX_Check(dx, kCheck, value); });
    EXPECT_EQ(Get<QCheckBox>(kCheck)->checkState(), c.shown) << c.value;
    int read = 99;
    Pass(true, [&](CDataExchange* dx) { DDX_Check(dx, kCheck, read); });
    EXPECT_EQ(read, c.read) << c.value;
  }
}

TEST_F(DataExchange, ClickingARadioButtonClearsTheOthersOfItsGroupOnly) {
  // Four is clicked first, so either of the later clicks would clear it if the groups were joined.
  Get<QRadioButton>(kRadio + 3)->click();
  Get<QRadioButton>(kRadio)->click();
  Get<QRadioButton>(kRadio + 2)->click();
  EXPECT_FALSE(Get<QRadioButton>(kRadio)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(kRadio + 2)->isChecked());
  EXPECT_TRUE(Get<QRadioButton>(kRadio + 3)->isChecked());
  EXPECT_FALSE(Get<QComboBox>(kList)->isEditable()) << "a drop-down list takes no typed text";
  EXPECT_EQ(Get<QComboBox>(kList)->count(), 3);
}

TEST_F(DataExchange, ReadingStopsAtTheFirstBadValueWithItsEditFocusedAndSelected) {
  // The window must be shown and active, because QApplication reports a focus widget only for the
  // active window.
  page->show();
  QApplication::setActiveWindow(page.get());
  Get<QLineEdit>(kEdit)->setText("first");
  Get<QLineEdit>(kOther)->setText("12x");
  Get<QRadioButton>(kRadio + 1)->setChecked(true);
  std::string first;
  // 5 lies within 1 to 1440, so the range check after the refused text has no cause of its own to
  // complain; a second box would mean that the pass went on.
  std::uint32_t number = 5;
  // Button Two is checked, so a read that went on would turn radio from 9 into 1.
  int radio = 9, list = 9;
  const int ok = Pass(true, [&](CDataExchange* dx) {
    DDX_Text(dx, kEdit, first);
    DDX_Text(dx, kOther, number);
    DDV_MinMaxUInt(dx, number, 1, 1440);
    DDX_Radio(dx, kRadio, radio);
    DDX_CBIndex(dx, kList, list);
  });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(first, "first") << "values before the bad one are read";
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(radio, 9) << "nothing after it is read";
  EXPECT_EQ(list, 9);
  ASSERT_EQ(dialogs.boxes.size(), 1u) << "one message";
  EXPECT_EQ(QApplication::focusWidget(), Get<QLineEdit>(kOther));
  EXPECT_EQ(Get<QLineEdit>(kOther)->selectedText(), "12x");
}

TEST_F(DataExchange, TheTypingLimitStopsTypingButKeepsALongerTextThatWasPutThere) {
  page->show();
  QLineEdit* edit = Get<QLineEdit>(kEdit);
  // 248 characters leave room for two more under the limit of 250, so of the five typed letters
  // only "bc" gets in.
  std::string text(248, 'a');
  // DDV_MaxChars is given no control id. The limit reaches this edit through the exchange object,
  // so the check has to follow the DDX_Text call of the same control.
  Pass(false, [&](CDataExchange* dx) {
    DDX_Text(dx, kEdit, text);
    DDV_MaxChars(dx, text, 250);
  });
  EXPECT_EQ(EditTypingLimit(edit), 250);
  edit->setFocus();
  QTest::keyClicks(edit, "bcdef");
  EXPECT_EQ(edit->text(), QString(248, 'a') + "bc");

  // A stored text beyond the limit stays as it is, can be shortened, not lengthened.
  std::string longer(255, 'x');
  Pass(false, [&](CDataExchange* dx) {
    DDX_Text(dx, kEdit, longer);
    DDV_MaxChars(dx, longer, 250);
  });
  EXPECT_EQ(edit->text().size(), 255);
  // The cursor goes to the end without selecting, so Backspace removes one character and not a
  // selection.
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text().size(), 254);
  // At 254 characters the text is still over 250, so a typed letter is refused although one was
  // just removed.
  QTest::keyClicks(edit, "y");
  EXPECT_EQ(edit->text().size(), 254);
  // Reading applies the limit again: the 254 characters left in the edit are refused, even though
  // the text was once stored that way.
  EXPECT_EQ(Pass(true,
                 [&](CDataExchange* dx) {
                   DDX_Text(dx, kEdit, longer);
                   DDV_MaxChars(dx, longer, 250);
                 }),
            0);
}

TEST_F(DataExchange, AMnemonicLabelHandsTheFocusToTheControlAfterIt) {
  // Labels with a mnemonic get the next control that takes the focus as buddy.
  QLabel* list = nullptr;
  // Both statics have the id -1, so an id cannot tell them apart and the label is found by its
  // text.
  for (QLabel* l : page->findChildren<QLabel*>())
    if (l->text() == "&List") list = l;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->buddy(), Get<QComboBox>(kList));
  for (QLabel* l : page->findChildren<QLabel*>()) {
    // This label has no mnemonic, so it gets no buddy even though a radio button follows it.
    if (l->text() == "Group") {
      EXPECT_EQ(l->buddy(), nullptr);
    }
  }
}

}  // namespace
