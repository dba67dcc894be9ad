// SPDX-License-Identifier: GPL-3.0-or-later
// Every window as the user meets it, in the font, font DPI and scale factor
// of the run (CTest runs this program once per DPI and scale; each run goes
// through both fonts, in English and in German): no control smaller than it asks to be, no label text
// wider or taller than its box, no two controls on one another, nothing
// outside its window, and no frame's title on its first row.
// A new window is covered by a row in kWindows.

#include "about/CAboutBox.h"
#include "recorder/CSavePastDlg.h"
#include "gui/settings/OptionsFixture.h"
#include "pastwin/CPastWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTranslator>
#include <sstream>
#include <tuple>

namespace layout {
namespace {

// The program's own fonts for the run: one wide, one narrow.
const char* const kFonts[] = {"DejaVu Sans", "Liberation Sans"};
// English, the tables' own; German, whose words run longer.
const char* const kLanguages[] = {"en", "de"};

std::string Name(const QWidget* w) {
  std::ostringstream out;
  out << w->metaObject()->className();
  if (auto* l = qobject_cast<const QLabel*>(w)) out << " \"" << l->text().toStdString() << '"';
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) out << " \"" << b->text().toStdString() << '"';
  if (auto* g = qobject_cast<const QGroupBox*>(w)) out << " \"" << g->title().toStdString() << '"';
  const QRect r = w->geometry();
  out << " at " << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
  return out.str();
}

// The text as drawn: without the mnemonic marks.
QString Shown(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

void CheckLabel(const QLabel* label) {
  if (label->text().isEmpty()) return;
  const QRect box = label->contentsRect();
  const QFontMetrics metrics(label->font());
  const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
  const QRect need = metrics.boundingRect(QRect(0, 0, box.width(), 100000), flags, Shown(label->text()));
  EXPECT_LE(need.width(), box.width()) << Name(label) << ": the text is wider than its box";
  EXPECT_LE(need.height(), box.height()) << Name(label) << ": the text is taller than its box";
  if (label->wordWrap()) {
    EXPECT_LE(label->heightForWidth(box.width()), label->height()) << Name(label);
  } else {
    EXPECT_LE(label->sizeHint().width(), label->width()) << Name(label);
    EXPECT_LE(label->sizeHint().height(), label->height()) << Name(label);
  }
}

// An edit's hinted width is a standard number of characters, not a need; its height is.
void CheckSize(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return CheckLabel(label);
  if (qobject_cast<const QLineEdit*>(w) != nullptr) {
    EXPECT_LE(w->sizeHint().height(), w->height()) << Name(w);
    EXPECT_LE(w->minimumSizeHint().width(), w->width()) << Name(w);
    return;
  }
  if (qobject_cast<const QGroupBox*>(w) != nullptr) {
    EXPECT_LE(w->minimumSizeHint().width(), w->width()) << Name(w) << ": the title is cut";
    return;
  }
  const QSize hint = w->sizeHint();
  if (!hint.isValid()) return;
  EXPECT_LE(hint.width(), w->width()) << Name(w) << " wants " << hint.width();
  EXPECT_LE(hint.height(), w->height()) << Name(w) << " wants " << hint.height();
}

bool IsFrameOf(const QWidget* frame, const QWidget* w) {
  return qobject_cast<const QGroupBox*>(frame) != nullptr && frame->geometry().contains(w->geometry()) && frame != w;
}

// The controls of one window (or page): its direct children, as its table made them.
void CheckWindow(const QWidget* window) {
  std::vector<QWidget*> controls;
  for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isWindow() && !w->isHidden()) controls.push_back(w);
  ASSERT_FALSE(controls.empty()) << window->metaObject()->className();
  for (const QWidget* w : controls) {
    SCOPED_TRACE(Name(w));
    CheckSize(w);
    EXPECT_TRUE(window->rect().contains(w->geometry())) << Name(w) << " lies outside its window";
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget* a = controls[i];
      const QWidget* b = controls[j];
      if (IsFrameOf(a, b) || IsFrameOf(b, a)) {
        const QWidget* frame = IsFrameOf(a, b) ? a : b;
        const QWidget* inner = frame == a ? b : a;
        // The title's line ends where the frame's contents begin.
        EXPECT_GE(inner->y(), frame->y() + frame->contentsRect().top())
            << Name(inner) << " is on the title of " << Name(frame);
        continue;
      }
      EXPECT_FALSE(a->geometry().intersects(b->geometry())) << Name(a) << " and " << Name(b) << " overlap";
    }
  }
}

using Row = std::tuple<const char*, const char*>;  // font, language

class WindowLayout : public opt::OptionsWindow, public ::testing::WithParamInterface<Row> {
 protected:
  const char* Font() const { return std::get<0>(GetParam()); }
  void SetUp() override {
    m_oldFont = QApplication::font();
    ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(Font())))
        << Font() << " is not installed (scripts/install-deps --test)";
    QApplication::setFont(QFont(QString::fromLatin1(Font())));
    const std::string language = std::get<1>(GetParam());
    if (language != "en") {
      ASSERT_TRUE(
          m_translator.load(QString::fromStdString("tollisk_" + language), QStringLiteral(TOLLISK_TRANSLATIONS_DIR)))
          << "the build makes " << TOLLISK_TRANSLATIONS_DIR << "/tollisk_" << language << ".qm";
      QCoreApplication::installTranslator(&m_translator);
    }
    opt::OptionsWindow::SetUp();
    Open();
  }
  void TearDown() override {
    opt::OptionsWindow::TearDown();
    QCoreApplication::removeTranslator(&m_translator);
    QApplication::setFont(m_oldFont);
  }
  QFont m_oldFont;
  QTranslator m_translator;
};

TEST_P(WindowLayout, MainWindow) {
  ASSERT_EQ(dlg->font().family(), QString::fromLatin1(Font())) << "the font the run asked for";
  if (std::string(std::get<1>(GetParam())) == "de") {
    EXPECT_EQ(dlg->GetDlgItemText(IDC_RECORD), "&Aufnehmen") << "the window speaks German";
  }
  // The DPI the run asked for reaches the fonts: 8 points are 8/72 inch.
  const int dpi = qEnvironmentVariableIntValue("TOLLISK_TEST_DPI");
  if (dpi > 0) {
    EXPECT_EQ(dlg->font().pointSize(), 8);
    EXPECT_NEAR(QFontInfo(dlg->font()).pixelSize(), 8.0 * dpi / 72, 1.0) << "at " << dpi << " dpi";
  }
  CheckWindow(dlg.get());
  // The logo is drawn for the screen's scale, not enlarged.
  auto* logo = qobject_cast<QLabel*>(dlg->GetDlgItem(IDC_LOGO));
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->pixmap().devicePixelRatio(), qApp->devicePixelRatio() > 1 ? 2.0 : 1.0);
  EXPECT_EQ(logo->pixmap().deviceIndependentSize().toSize(), QSize(100, 100));
}

TEST_P(WindowLayout, OptionsPages) {
  RunOptions([&](COptionDlg& sheet) {
    CPropertyPage* pages[] = {&sheet.m_pageGeneral, &sheet.m_pageRecording, &sheet.m_pageDisplay, &sheet.m_pageInput};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(pages[i]->Template().caption);
      ASSERT_EQ(sheet.SetActivePage(i), 1);
      CheckWindow(pages[i]);
      // The page is whole inside the sheet.
      const QRect inSheet(pages[i]->mapTo(&sheet, QPoint(0, 0)), pages[i]->size());
      EXPECT_TRUE(sheet.rect().contains(inSheet));
      auto* stack = sheet.findChild<QStackedWidget*>();
      ASSERT_NE(stack, nullptr);
      EXPECT_TRUE(stack->contentsRect().contains(pages[i]->geometry()));
    }
    CheckWindow(&sheet);
  });
}

TEST_P(WindowLayout, AboutBox) {
  CAboutBox about(&desktop, dlg.get());
  CheckWindow(&about);
}

TEST_P(WindowLayout, SavePastDialog) {
  CSavePastDlg save({}, 28, 0, true, dlg.get());
  CheckWindow(&save);
}

// "The Past": every text whole in every font and language, the window on a
// screen of 1024 pixels at 144 dpi.
TEST_P(WindowLayout, PastWindow) {
  dlg->OpenPastWindow();
  CPastWindow* past = dlg->PastWindow();
  ASSERT_NE(past, nullptr);
  if (std::string(std::get<1>(GetParam())) == "de") {
    EXPECT_EQ(past->windowTitle().toStdString(), "Die Vergangenheit") << "the window speaks German";
  }
  CheckWindow(past);
  if (qEnvironmentVariableIntValue("TOLLISK_TEST_DPI") == 144 && qApp->devicePixelRatio() == 1.0) {
    EXPECT_LE(past->frameGeometry().width(), 1024);
  }
  past->close();
}

std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  std::string name = std::string(std::get<0>(row.param)) + "_" + std::get<1>(row.param);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

INSTANTIATE_TEST_SUITE_P(FontsAndLanguages, WindowLayout,
                         ::testing::Combine(::testing::ValuesIn(kFonts), ::testing::ValuesIn(kLanguages)), RowName);

}  // namespace
}  // namespace layout
