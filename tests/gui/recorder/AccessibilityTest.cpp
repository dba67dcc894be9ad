// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the main window, read through Qt's
// accessibility interfaces: the meter is a named level with its value, the
// logo has a name, and the message line is a status whose every change is told.

#include "RecorderWindowFixture.h"
#include "meter/CLevelMeter.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <vector>

namespace rec {
namespace {

struct Told {
  QObject* object;
  QAccessible::Event type;
};
std::vector<Told>* g_told = nullptr;  // the events of the running test
void RecordEvent(QAccessibleEvent* event) {
  if (g_told != nullptr) g_told->push_back({event->object(), event->type()});
}

class Accessibility : public RecorderWindow {
 protected:
  void SetUp() override {
    RecorderWindow::SetUp();
    g_told = &told;
    QAccessible::installUpdateHandler(RecordEvent);
    QAccessible::setActive(true);  // as when a screen reader is listening
  }
  void TearDown() override {
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    g_told = nullptr;
    RecorderWindow::TearDown();
  }
  int Count(QObject* object, QAccessible::Event type) const {
    int n = 0;
    for (const Told& t : told) n += t.object == object && t.type == type ? 1 : 0;
    return n;
  }
  std::vector<Told> told;
};

TEST_F(Accessibility, TheMeterLogoAndMessageLineReadAsWhatTheyAre) {
  Open();
  // The meter: a named level from 0 to 20 whose value follows the sound.
  QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(dlg->m_pMeter);
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->role(), QAccessible::ProgressBar);
  EXPECT_EQ(meter->text(QAccessible::Name), QStringLiteral("Input level"));
  QAccessibleValueInterface* value = meter->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 20);
  ASSERT_NE(device.ReturnNextFilled(30000), nullptr);  // a loud block
  Pump();
  ASSERT_GT(dlg->m_pMeter->GetLevel(), 0u);
  EXPECT_EQ(value->currentValue().toUInt(), dlg->m_pMeter->GetLevel());
  EXPECT_EQ(meter->text(QAccessible::Value), QString::number(dlg->m_pMeter->GetLevel()));

  // The logo: an image with a name and what a click does.
  QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(dlg->GetDlgItem(IDC_LOGO));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->text(QAccessible::Name), QStringLiteral("Tollisk logo"));
  EXPECT_EQ(logo->text(QAccessible::Description), QStringLiteral("Opens the About box"));

  // The message line: a status named by its text, each new text told.
  QWidget* line = dlg->GetDlgItem(IDC_MESSAGE);
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(line);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Name), qobject_cast<QLabel*>(line)->text());
  // Qt tells a label's new text as a change of its name while the label has
  // no name of its own, which the status line keeps so.
  EXPECT_TRUE(line->accessibleName().isEmpty());
  dlg->SetDlgItemText(IDC_MESSAGE, "0.2 s of input were lost while recording");
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("0.2 s of input were lost while recording"));
  // Where a screen reader listens, that change goes out as an event of the line.
  if (QAccessible::isActive()) {
    EXPECT_GE(Count(line, QAccessible::NameChanged), 1);
  }
}

}  // namespace
}  // namespace rec
