// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the user meets, read off the screen once in English and once in
// German: the main window idle and recording, its menu and the tray's, the
// message line after a save of the last seconds and the box of one that
// fails, each page of the Options sheet with the boxes its checks bring and
// its folder dialog, the About box, the usage box, F1 without help, Save As
// for each format, a take cut short by a full disk and one ended by the
// automatic stop (their boxes and Save As), one of a second start's /a that
// the automatic stop cuts short, partly from the default input and its folder
// moved (its box and message line), the tray's tips and the notices.
// Boxes and file dialogs are Qt's real ones, closed as they appear. A German
// text equal to its English one was never looked up in the translation, or
// the translation lacks it; only what reads the same in both languages
// (names, numbers, units, "OK") may stay.
//
// CTest runs this with a German system locale, as a German user would start
// the program, so the program's own InstallTranslations loads both catalogues.

#include "about/CAboutBox.h"
#include "pastwin/CPastWindow.h"
#include "recorder/CSavePastDlg.h"
#include "platform/ui/DialogTemplate.h"
#include "app/CAutoRecordCommandLine.h"
#include "gui/settings/OptionsFixture.h"
#include "platform/messages/Messages.h"
#include "platform/ui/NotifyAreaMenu.h"
#include "platform/ui/QtUserDialogs.h"
#include "platform/ui/Translation.h"
#include "saving/SaveNames.h"
#include "saving/WriterFactory.h"
#include "support/FakeNotifier.h"
#include "writers/CFlacFile.h"
#include "writers/CMp3File.h"
#include "writers/CWavFile.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QTimer>
#include <utility>
#include <memory>

namespace shown {
namespace {

struct Seen {
  std::string where;  // the same in both languages: the scene and the control's place in it
  std::string text;
};

// The text as drawn: without the mnemonic marks.
QString Drawn(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// What reads the same in English and German: the program's and maker's
// names, the names of formats and channel modes, "OK", "Version" and its number, units,
// addresses, and numbers without a fraction (a fraction is written "5,05" in
// German); and the names the program is given (the sound server's for its
// sources, the one it was started by) or gives its files automatically.
bool SameInBothLanguages(const QString& shown, const QStringList& givenNames) {
  static const QRegularExpression kSame(
      QStringLiteral("\\b(Corvane|Tollisk|WAV|MP3|FLAC|CCITT|Joint|Stereo|Mono|OK|MB|kbps|Hz|kHz|ms|s|dB)\\b|\\(rec\\)|"
                     "https?://\\S+|\\S+@\\S+"));
  static const QRegularExpression kFraction(QStringLiteral("\\d[.,]\\d"));
  static const QRegularExpression kVersion(QStringLiteral("\\bVersion [0-9.]+"));
  // Automatic file names stay English, so that they never depend on who recorded
  // (a saved past's carries the second too).
  static const QRegularExpression kFileName(
      QStringLiteral("^Tollisk [A-Z][a-z]+ [A-Z][a-z]+ \\d\\d \\d\\d_\\d\\d(_\\d\\d)?( \\d+)?\\.(wav|flac|mp3)$"));
  QString rest = Drawn(shown);
  if (givenNames.contains(rest) || rest.contains(kFileName)) return true;
  rest.remove(kVersion);
  if (rest.contains(kFraction)) return false;
  rest.remove(kSame);
  return !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

class Scenes : public opt::OptionsWindow, public QObject {
 public:
  void TestBody() override {}

  // Every scene in the language whose translation is installed now.
  std::vector<Seen> Run() {
    qApp->installEventFilter(this);
    services.createWriter = [this](const CRecorderSettings& s, IUserDialogs* d) -> std::unique_ptr<CSoundFile> {
      if (!diskFull) return CreateConfiguredWriter(s, d);
      // Room for the header and two blocks: the third write fails.
      return std::make_unique<CWavFile>(std::make_unique<rec::CDiskFullFile>(kWavHeaderBytes + 2 * rec::kBlock));
    };
    SetUp();
    services.dialogs = &qtDialogs;  // real boxes and file dialogs
    services.notifier = &notifier;
    MainWindowAndMenus();
    SaveOfThePast();
    SavePastDialog();
    ThePast();
    Help();
    OptionsSheet();
    About();
    Usage();
    SaveAsForEachFormat();
    TakeCutShort();
    TakeStoppedAutomatically();
    TakeOfASecondStartCutShort();
    for (std::size_t i = 0; i < notifier.notices.size(); ++i) {
      Add("notice " + std::to_string(i) + " summary", QString::fromStdString(notifier.notices[i].summary));
      Add("notice " + std::to_string(i) + " body", QString::fromStdString(notifier.notices[i].body));
    }
    TearDown();
    qApp->removeEventFilter(this);
    return seen;
  }
  const std::vector<CaptureSource>& SourceList() const { return sources.sources; }

 private:
  void Add(const std::string& where, const QString& text) {
    if (!text.trimmed().isEmpty()) seen.push_back({where, text.toStdString()});
  }
  // The texts of a window and of every control of it the user can see.
  void Read(const std::string& scene, QWidget* window) {
    Add(scene + " title", window->windowTitle());
    QList<QWidget*> controls = window->findChildren<QWidget*>();
    controls.prepend(window);
    int n = 0;
    for (QWidget* w : controls) {
      if (w != window && !w->isVisibleTo(window)) continue;
      // A file dialog's folder list and the folders it offers are the user's own names.
      if (w->objectName() == QLatin1String("lookInCombo")) continue;
      const std::string at = scene + "/" + w->metaObject()->className() + "#" + std::to_string(n++);
      if (auto* label = qobject_cast<QLabel*>(w)) Add(at, label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(w)) Add(at, button->text());
      if (auto* group = qobject_cast<QGroupBox*>(w)) Add(at, group->title());
      if (auto* list = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < list->count(); ++i) Add(at + " item " + std::to_string(i), list->itemText(i));
      if (auto* tabs = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < tabs->count(); ++i) Add(at + " tab " + std::to_string(i), tabs->tabText(i));
      if (auto* edit = qobject_cast<QLineEdit*>(w)) Add(at + " placeholder", edit->placeholderText());
      Add(at + " tip", w->toolTip());
      Add(at + " accessible name", w->accessibleName());
      Add(at + " accessible description", w->accessibleDescription());
    }
  }
  void ReadTray(const std::string& scene) {
    for (const auto& [id, icon] : area.icons)
      Add(scene + " tip " + std::to_string(id), QString::fromStdString(icon.tip));
  }
  void ReadMenu(const std::string& scene) {
    ASSERT_FALSE(menus.tracks.empty()) << scene;
    const CMenuPopup popup = menus.tracks.back().popup;
    for (std::size_t i = 0; i < popup.items.size(); ++i)
      Add(scene + " item " + std::to_string(i), QString::fromStdString(popup.items[i].text));
  }

  // A box or file dialog is read once it is up, and closed as the user would.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(object);
    if (event->type() == QEvent::Show && dialog != nullptr &&
        (qobject_cast<QMessageBox*>(dialog) != nullptr || qobject_cast<QFileDialog*>(dialog) != nullptr)) {
      QTimer::singleShot(0, dialog, [this, dialog] {
        Read("box " + std::to_string(++shownBoxes), dialog);
        dialog->reject();
      });
    }
    return false;
  }

  void MainWindowAndMenus() {
    Open({{"TrayStyle", "0"}, {"AutoShutoff", "1"}});
    Arrive(4);
    Read("main window", dlg.get());
    ReadTray("tray");
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.get(), &click);
    ReadMenu("window menu");
    PostMessage(dlg.get(), WM_TRAY_NOTIFY, IDI_TRAY, static_cast<LPARAM>(WM_RBUTTONUP));
    rec::Pump();
    ReadMenu("tray menu");
  }
  void SaveOfThePast() {
    Arrive(2);
    SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);
    Add("message line after a save", QString::fromStdString(dlg->GetDlgItemText(IDC_MESSAGE)));
    diskFull = true;  // six blocks held, room for two: its box
    SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_SAVE_PAST, 0);
    diskFull = false;
  }
  // "Save the Past…" and the box of each stretch it refuses.
  void SavePastDialog() {
    QTimer::singleShot(0, dlg.get(), [this] {
      auto* d = qobject_cast<CSavePastDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      Read("save the past", d);
      const QTime now = d->ToEdit()->time();
      // The same time, a To before its From, a stretch before anything held.
      for (const auto& [from, to] : {std::pair{now, now}, std::pair{now.addSecs(600), now},
                                     std::pair{now.addSecs(-7200), now.addSecs(-3600)}}) {
        d->FromEdit()->setTime(from);
        d->ToEdit()->setTime(to);
        qobject_cast<QPushButton*>(GetDlgItemById(d, IDOK))->click();
      }
      d->reject();
    });
    SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_SAVE_STRETCH, 0);
  }
  void Help() {
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &f1);  // no help page: its box
  }
  void OptionsSheet() {
    RunOptions([&](COptionDlg& sheet) {
      CPropertyPage* pages[] = {&sheet.m_pageGeneral, &sheet.m_pageRecording, &sheet.m_pageDisplay, &sheet.m_pageInput};
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(sheet.SetActivePage(i), 1);
        Read("options page " + std::to_string(i), pages[i]);
      }
      ASSERT_EQ(sheet.SetActivePage(opt::kGeneral), 1);
      Read("options sheet", &sheet);
      // Each check's box, one OK at a time.
      const struct {
        int id;
        const char* bad;
        const char* good;
      } checks[] = {{IDC_BUFFER_SECS, "5", "30"},
                    {IDC_AUTO_SHUTOFF, "x", "10"},
                    {IDC_AUTO_SHUTOFF, "0", "10"},
                    {IDC_PAUSE_SECS, "99", "2"},
                    {IDC_DIRECTORY, "/nonexistent/folder", ""}};
      for (const auto& c : checks) {
        const std::string before = opt::Text(sheet.m_pageGeneral, c.id);
        opt::SetText(sheet.m_pageGeneral, c.id, c.bad);
        if (c.id == IDC_PAUSE_SECS) opt::Click(sheet.m_pageGeneral, IDC_START_AT_PAUSE);
        sheet.PressOK();
        ASSERT_TRUE(sheet.isVisible()) << c.bad << " is refused";
        opt::SetText(sheet.m_pageGeneral, c.id, *c.good != 0 ? c.good : before.c_str());
        if (c.id == IDC_PAUSE_SECS) opt::Click(sheet.m_pageGeneral, IDC_START_AT_PAUSE);
      }
      opt::Click(sheet.m_pageGeneral, IDC_BROWSE);  // the folder dialog
      ASSERT_EQ(sheet.SetActivePage(opt::kRecording), 1);
      opt::Choose(sheet.m_pageRecording, IDC_REC_TYPE, 1);  // MP3: the speed warning
    });
  }
  // "The Past", over what the ring holds by now.
  void ThePast() {
    dlg->OpenPastWindow();
    Read("the past", dlg->PastWindow());
    dlg->PastWindow()->close();
  }
  void About() {
    CAboutBox about(&desktop, dlg.get());
    Read("about box", &about);
  }
  void Usage() {
    CAutoRecordCommandLine line(&qtDialogs);
    ParseCommandLine(line, {"/x"});
  }
  void SaveAsForEachFormat() {
    CWavFile wav;
    CFlacFile flac;
    CMp3File mp3(&qtDialogs);
    for (const CSoundFile* writer : {static_cast<const CSoundFile*>(&wav), static_cast<const CSoundFile*>(&flac),
                                     static_cast<const CSoundFile*>(&mp3)}) {
      char filter[512];
      BuildSaveFilterList(writer->GetDescription(), writer->GetFilterPattern(), filter, sizeof filter);
      SaveFileRequest request;
      request.owner = dlg.get();
      request.filter = filter;
      request.initialDirectory = recDir.Path();
      request.defaultExtension = writer->GetExtension();
      request.flags = OFN_OVERWRITEPROMPT;
      std::string name = "take";
      EXPECT_EQ(qtDialogs.GetSaveFileName(request, &name), 0) << "closed without a name";
    }
  }
  void TakeCutShort() {
    diskFull = true;
    PressRecord();
    ASSERT_TRUE(dlg->Engine().TakeFile()) << "recording";
    Read("main window recording", dlg.get());
    ReadTray("tray recording");
    PostMessage(dlg.get(), WM_TRAY_NOTIFY, IDI_TRAY, static_cast<LPARAM>(WM_RBUTTONUP));
    rec::Pump();
    ReadMenu("tray menu recording");
    Arrive(6);  // the disk fills: its box, then Save As, which the user closes
    diskFull = false;
    Read("main window after the take", dlg.get());
  }
  void TakeStoppedAutomatically() {
    PressRecord();
    ASSERT_TRUE(dlg->Engine().TakeFile()) << "recording";
    Arrive(241);  // one minute: its box, then Save As
    ASSERT_FALSE(dlg->Engine().TakeFile()) << "stopped";
    Read("main window after the automatic stop", dlg.get());
  }

  void TakeOfASecondStartCutShort() {
    dlg->InputDevice = sources.sources.back().name;
    SendMessage(dlg.get(), WM_REMOTE_COMMAND, 60, 0);  // the automatic stop comes at one minute
    ASSERT_TRUE(dlg->Engine().TakeFile()) << "recording";
    Arrive(2);
    device.ReportSource(true);  // the chosen input goes
    rec::Pump();
    const QString folder = QString::fromStdString(recDir.Path());
    ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
    Arrive(241);  // its box says where the take went
    ASSERT_TRUE(QDir().rename(folder + ".moved", folder));
    ASSERT_FALSE(dlg->Engine().TakeFile()) << "stopped";
    Add("message line after a take of a second start's /a", QString::fromStdString(dlg->GetDlgItemText(IDC_MESSAGE)));
    device.ReportSource(false);
    rec::Pump();
  }

  CQtUserDialogs qtDialogs;
  CFakeNotifier notifier;
  bool diskFull = false;
  int shownBoxes = 0;
  std::vector<Seen> seen;
};

TEST(ShownTexts, EveryTextTheUserMeetsIsGermanInGermanUnlessItReadsTheSameInBoth) {
  ASSERT_EQ(QLocale::system().language(), QLocale::German) << "run by CTest with a German locale";
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::vector<Seen> english;
  // A box without a caption of its own is titled with the program's name.
  QStringList givenNames{QGuiApplication::applicationDisplayName()};
  {
    Scenes scenes;
    english = scenes.Run();
    for (const CaptureSource& source : scenes.SourceList()) givenNames << QString::fromStdString(source.description);
  }
  ASSERT_EQ(InstallTranslations(TOLLISK_TRANSLATIONS_DIR), 1);
  ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
      << "Qt's own translation (scripts/install-deps --test installs qt6-translations-l10n)";
  QLocale::setDefault(QLocale::system());
  std::vector<Seen> german;
  {
    Scenes scenes;
    german = scenes.Run();
  }
  QLocale::setDefault(QLocale::c());

  ASSERT_EQ(german.size(), english.size()) << "the same texts in both runs";
  int boxes = 0;
  for (std::size_t i = 0; i < english.size(); ++i) {
    ASSERT_EQ(german[i].where, english[i].where) << "the same scenes in both runs";
    if (english[i].where.rfind("box ", 0) == 0 && english[i].where.find(" title") != std::string::npos) ++boxes;
    const QString text = QString::fromStdString(german[i].text);
    EXPECT_TRUE(german[i].text != english[i].text || SameInBothLanguages(text, givenNames))
        << german[i].where << " stays English: \"" << german[i].text << '"';
  }
  // F1, the failed save of the past, five checks, the folder dialog, the speed warning, the usage,
  // three Save As, the full disk's box and its Save As, the automatic stop's box and its Save As,
  // the saved-elsewhere box.
  EXPECT_GE(boxes, 18) << "every box and file dialog was shown and read";
}

// A figure with a fraction is written with the locale's separator, and
// never with a group separator.
TEST(ShownTexts, FiguresUseTheLocalesDecimalSeparator) {
  const struct {
    QLocale locale;
    double value;
    const char* written;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), 5.046, "5,05"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 5.046, "5.05"},
      {QLocale(QLocale::German, QLocale::Germany), 722534399.83, "722534399,83"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 12345.0, "12345.00"},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(FormatDecimal(c.value, 2), c.written);
  }
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace shown
