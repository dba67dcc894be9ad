// SPDX-License-Identifier: GPL-3.0-or-later
// What the user reaches in the main window and the tray: the window's own
// menu with the About item, the logo, F1, the tray menu for each state, the
// tray icon's activations, the three display styles, Close and the tray host
// coming back.

#include "RecorderWindowFixture.h"

#include "about/CAboutBox.h"
#include "about/CLogoLink.h"
#include "platform/ui/NotifyAreaMenu.h"
#include "platform/ui/Resources.h"
#include "support/FakeDesktopServices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

namespace rec {
namespace {

const char kHelpFailedText[] =
    "There was a problem launching HtmlHelp.  You may not have it installed on your system.  Please see "
    "readme.txt for more information.";

// Adds a fake desktop, an empty help folder and an About box counter to the recorder window's
// fixture. The tests drive the window through events and messages, then read back what the fakes
// recorded.
class WindowCommands : public RecorderWindow {
 protected:
  // Both services are set here, before a test calls Open. The help folder starts without a page,
  // so a test that needs one writes it first.
  void SetUp() override {
    RecorderWindow::SetUp();
    services.desktop = &desktop;
    services.helpFolder = help.Path();
  }
  // The file is closed when f goes out of scope, so the page is complete on return. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void WriteHelpPage(const char* name) {
    QFile f(QString::fromStdString(help.File(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
  }
  // A right click on the window's background.
  void RightClickWindow() {
    // sendEvent returns only after the window has handled the click, so the menu's answer must be
    // in menus.choose beforehand and its effect can be checked right after.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.get(), &e);
  }
  // The message is posted and then pumped, so it reaches the window from the event loop. The
  // icon's id travels in wParam and the mouse message in lParam.
  void TrayMouse(std::uint32_t mouse) {
    PostMessage(dlg.get(), WM_TRAY_NOTIFY, IDI_TRAY, static_cast<LPARAM>(mouse));
    Pump();
  }
  // Counts the About boxes that open (each is closed again at once).
  void CountAboutBoxes() {
    // Call this before whatever opens the box: a modal box runs its own event loop, and only a
    // timer already ticking can close it from inside. As a child of the window, the timer goes
    // when the window does.
    auto* timer = new QTimer(dlg.get());
    QObject::connect(timer, &QTimer::timeout, [this] {
      // The cast gives null when no modal widget is active or when it is of another kind, so other
      // dialogs are neither counted nor closed.
      if (auto* box = qobject_cast<CAboutBox*>(QApplication::activeModalWidget())) {
        ++aboutBoxes;
        // The owner is read before reject, while the box is certain to exist.
        aboutOwner = box->parentWidget();
        box->reject();
      }
    });
    timer->start(0);
  }
  static std::vector<std::string> Texts(const CMenuPopup& popup) {
    std::vector<std::string> texts;
    for (const CMenuItem& item : popup.items) texts.push_back(item.IsSeparator() ? "-" : item.text);
    return texts;
  }
  // Both halves are needed: Qt still reports a minimized window as visible, and a hidden one need
  // not be minimized.
  bool ShownNormally() const { return dlg->isVisible() && !dlg->isMinimized(); }

  CFakeDesktopServices desktop;
  CTempDir help;
  int aboutBoxes = 0;
  QWidget* aboutOwner = nullptr;
};

TEST_F(WindowCommands, TheWindowsMenuEndsWithTheAboutItemWhichOpensTheAboutBox) {
  Open();
  CountAboutBoxes();
  menus.choose = ID_SYSTEM_ABOUT;
  RightClickWindow();
  ASSERT_EQ(menus.tracks.size(), 1u);
  const CMenuPopup& popup = menus.tracks[0].popup;
  EXPECT_EQ(Texts(popup),
            (std::vector<std::string>{"Mi&nimize", "&Close", "-", "Save the &Last 28 Seconds", "Save Since the Last Sa&ve",
                                      "Save the Pas&t...", "S&plit", "&Mark", "T&he Past...", "&About Tollisk..."}));
  // Positions count from zero and include the separator: "Mi&nimize" is 0, "&Close" 1, "-" 2, so
  // the first save item is 3 and the About item 9.
  EXPECT_EQ(GetMenuItemID(&popup, 3), ID_SYSTEM_SAVE_PAST);
  EXPECT_EQ(GetMenuItemID(&popup, 4), ID_SYSTEM_SAVE_NEW);
  EXPECT_EQ(GetMenuItemID(&popup, 5), ID_SYSTEM_SAVE_STRETCH);
  EXPECT_EQ(GetMenuItemID(&popup, 6), ID_SYSTEM_SPLIT);
  EXPECT_EQ(GetMenuItemID(&popup, 7), ID_SYSTEM_MARK);
  EXPECT_EQ(GetMenuItemID(&popup, 8), ID_SYSTEM_THE_PAST);
  // A literal, so renumbering the About item fails here even if the menu and its handler still
  // agree.
  EXPECT_EQ(GetMenuItemID(&popup, 9), 16u);
  // With TPM_RETURNCMD the chosen id is the return value of the menu call instead of a WM_COMMAND
  // to the owner. The tray menu is shown without this flag.
  EXPECT_NE(menus.tracks[0].flags & TPM_RETURNCMD, 0u);
  EXPECT_EQ(aboutBoxes, 1);
  EXPECT_EQ(aboutOwner, dlg.get());
  EXPECT_FALSE(dlg->IsEnded());

  // Its other items are the window's own commands; dismissing it does nothing.
  menus.choose = 0;
  RightClickWindow();
  EXPECT_FALSE(dlg->IsEnded());
  menus.choose = SC_CLOSE;
  RightClickWindow();
  EXPECT_TRUE(dlg->IsEnded());
  // Close from the window's own menu ends it with IDCANCEL, whereas "&Close" in the tray menu ends
  // the modal run with 0.
  EXPECT_EQ(dlg->EndResult(), IDCANCEL);
  // The timer has been running all along, so a count still at 1 shows that neither the dismissed
  // menu nor Close opened another box.
  EXPECT_EQ(aboutBoxes, 1);
}

TEST_F(WindowCommands, TheLogoShowsTheHelpCursorAndAClickOpensTheAboutBox) {
  Open();
  auto* logo = qobject_cast<CLogoLink*>(dlg->GetDlgItem(IDC_LOGO));
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->pixmap().isNull());
  EXPECT_EQ(logo->cursor().shape(), Qt::WhatsThisCursor);
  CountAboutBoxes();
  const QPointF at(10, 10);
  // Qt's convention for the held buttons: the press lists the left button among them, the release
  // no longer does.
  QMouseEvent press(QEvent::MouseButtonPress, at, logo->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, at, logo->mapToGlobal(at), Qt::LeftButton, {}, {});
  QApplication::sendEvent(logo, &press);
  QApplication::sendEvent(logo, &release);
  EXPECT_EQ(aboutBoxes, 1);
  EXPECT_EQ(aboutOwner, dlg.get());
}

TEST_F(WindowCommands, F1OpensTheWelcomePageOrTellsOnceWhyNot) {
  Open();
  auto pressF1 = [this] {
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &f1);
  };
  pressF1();  // no page yet
  EXPECT_TRUE(desktop.urls.empty());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, kHelpFailedText);
  EXPECT_EQ(dialogs.boxes[0].caption, "Help Failed to Launch");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONERROR);

  // The window is not reopened, so this also shows that the page is looked for at each key press
  // and not once at start-up.
  WriteHelpPage("Welcome.htm");
  pressF1();
  const std::string url =
      QUrl::fromLocalFile(QString::fromStdString(help.File("Welcome.htm"))).toString(QUrl::FullyEncoded).toStdString();
  EXPECT_EQ(desktop.urls, std::vector<std::string>{url});
  EXPECT_EQ(dialogs.boxes.size(), 1u);

  // The address is still handed to the desktop, which makes two in all, and the refusal then
  // brings up the second box.
  desktop.result = 0;  // nothing can open it
  pressF1();
  EXPECT_EQ(desktop.urls.size(), 2u);
  EXPECT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_FALSE(dlg->IsEnded()) << "back to the window";
}

TEST_F(WindowCommands, TheTrayMenuFollowsTheWriterAndItsItemsArriveAsCommands) {
  Open({{"TrayStyle", "0"}});
  Arrive(4);
  TrayMouse(WM_RBUTTONUP);
  ASSERT_EQ(menus.tracks.size(), 1u);
  EXPECT_EQ(Texts(menus.tracks[0].popup),
            (std::vector<std::string>{"&Open", "&Record", "Save the &Last 28 Seconds", "Save Since the Last Sa&ve",
                                      "Save the Pas&t...", "&Mark", "T&he Past...", "-", "&Close"}));
  EXPECT_EQ(menus.tracks[0].popup.defaultItem, 0) << "\"&Open\" is the default";
  // The exact flags, without TPM_RETURNCMD: the choice reaches the window as a command.
  EXPECT_EQ(menus.tracks[0].flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
  EXPECT_EQ(menus.tracks[0].pos, menus.cursor);
  EXPECT_EQ(menus.tracks[0].owner, dlg.get());
  // Win32 asks for the owner to be in the foreground before a tray menu is tracked; otherwise a
  // click elsewhere does not dismiss the menu.
  EXPECT_EQ(menus.foreground, std::vector<QObject*>{dlg.get()});

  // "&Record" records; the menu read while recording offers the stop.
  menus.choose = ID_TRAY_RECORD;
  TrayMouse(WM_RBUTTONUP);
  ASSERT_TRUE(Recording());
  TrayMouse(WM_RBUTTONUP);  // chooses the same command: stop
  ASSERT_EQ(menus.tracks.size(), 3u);
  // Track 1 was built before its command started the recording, so track 2 is the first to offer
  // the stop. The command id is the same; only the text differs.
  EXPECT_EQ(Texts(menus.tracks[2].popup),
            (std::vector<std::string>{"&Open", "&Stop Recording", "Save the &Last 28 Seconds", "Save Since the Last Sa&ve",
                                      "Save the Pas&t...", "&Mark", "T&he Past...", "-", "&Close"}));
  EXPECT_EQ(menus.tracks[2].popup.defaultItem, 0);
  EXPECT_TRUE(Idle()) << "stopped, Save As cancelled";

  // Other mouse messages show nothing.
  menus.choose = 0;
  // The double click is left out because it does have an effect: it opens the window.
  for (std::uint32_t mouse : {WM_LBUTTONUP, WM_MOUSEMOVE, WM_MBUTTONUP}) {
    EXPECT_EQ(SendMessage(dlg.get(), WM_TRAY_NOTIFY, IDI_TRAY, static_cast<LPARAM>(mouse)), 0);
  }
  EXPECT_EQ(menus.tracks.size(), 3u);
}

TEST_F(WindowCommands, TrayOnlyStyleHidesOnMinimizeAndEveryOpenPathBringsItBack) {
  Open({{"TrayStyle", "1"}});
  dlg->hide();  // as the modal run leaves it at start
  Pump();       // the posted minimize
  EXPECT_FALSE(dlg->isVisible());
  // The icon must be there while the window is hidden, as it is the user's way back.
  EXPECT_TRUE(area.IsShown(IDI_TRAY));
  const struct {
    const char* path;
    std::function<void()> open;
  } paths[] = {
      {"double click", [this] { TrayMouse(WM_LBUTTONDBLCLK); }},
      {"the tray menu's Open",
       [this] {
         menus.choose = ID_TRAY_OPEN;
         TrayMouse(WM_RBUTTONUP);
         menus.choose = 0;
       }},
      {"a second start's show request",
       [this] {
         PostMessage(dlg.get(), WM_REMOTE_COMMAND, 0, 0);
         Pump();
       }},
      {"restore", [this] { SendMessage(dlg.get(), WM_SYSCOMMAND, SC_RESTORE, 0); }},
  };
  // Each round ends with a minimize, so the next path again starts from a hidden window.
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    p.open();
    Pump();
    EXPECT_TRUE(ShownNormally());  // (that it is active shows on a real display: tests/e2e/app)
    // Restoring a window already shown leaves it shown.
    SendMessage(dlg.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(ShownNormally());
    SendMessage(dlg.get(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(dlg->isVisible()) << "minimize hides it: no task bar entry";
  }
  // The window manager's own minimize button takes the same road.
  TrayMouse(WM_LBUTTONDBLCLK);
  dlg->setWindowState(Qt::WindowMinimized);
  Pump();
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(WindowCommands, MinimizeIsOrdinaryInTheOtherStylesAndInTrayOnlyWithoutATrayHost) {
  // The last case is tray-only style with no host: a hidden window would have no icon to bring it
  // back, so it has to minimize like the others.
  const struct {
    const char* style;
    int trayHost;
  } cases[] = {{"0", 1}, {"2", 1}, {"1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TrayStyle ") + c.style + (c.trayHost ? "" : " without a tray host"));
    // Set before Open, so the window finds the host present or absent from its start.
    area.available = c.trayHost;
    Open({{"TrayStyle", c.style}});
    dlg->show();
    SendMessage(dlg.get(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isMinimized());
    SendMessage(dlg.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(ShownNormally());
    // The window is torn down and the flag cleared, so that the next round can open a fresh one on
    // the same fixture.
    Destroy();
    dlg.reset();
    destroyed = false;
  }
}

// The modal run as start-up makes it, ended by "&Close" from the tray menu.
TEST_F(WindowCommands, StartsHiddenInTrayOnlyStyleUnlessNoTrayHostAndCloseEndsWithZero) {
  for (int trayHost : {1, 0}) {
    SCOPED_TRACE(trayHost ? "tray host" : "no tray host");
    CFakeNotifyArea tray;
    tray.available = trayHost;
    CFakePopupMenuHost trayMenus;
    trayMenus.choose = ID_TRAY_CLOSE;
    // A copy, so the fixture's services keep their own fakes. The local tray and menu host are
    // declared before the window and therefore outlive it.
    CRecorderServices s = services;
    s.notifyArea = &tray;
    s.menus = &trayMenus;
    Settings({{"TrayStyle", "1"}});
    CRecorderDlg window(s);
    bool visible = false, minimized = false;
    // Queued before DoModal, which blocks until the window ends. The state is sampled inside the
    // run, and the posted right click then picks "&Close", which is what ends it.
    QTimer::singleShot(50, &window, [&] {
      visible = window.isVisible();
      minimized = window.isMinimized();
      PostMessage(&window, WM_TRAY_NOTIFY, IDI_TRAY, static_cast<LPARAM>(WM_RBUTTONUP));
    });
    EXPECT_EQ(window.DoModal(), 0) << "\"&Close\" ends the window with 0";
    EXPECT_EQ(window.windowModality(), Qt::NonModal) << "input to the tray icon's window is not blocked";
    // With a host the window is neither visible nor minimized; without one it is both, since a
    // minimized window counts as visible.
    EXPECT_EQ(visible, trayHost == 0) << "hidden only where the icon can bring it back";
    EXPECT_EQ(minimized, trayHost == 0);
    EXPECT_EQ(window.Engine().Capturing(), 0) << "torn down";
    EXPECT_FALSE(tray.IsShown(IDI_TRAY)) << "the teardown removes the icon";
  }
}

TEST_F(WindowCommands, TheTrayHostComingBackGetsTheIconAgainWithItsTooltipExceptInTaskBarOnlyStyle) {
  // Registering the same name gives the same message number, so this is the number the window
  // listens for.
  const std::uint32_t taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);
  Open({{"TrayStyle", "0"}});
  Arrive(4);
  PressRecord();
  Arrive(20);  // five seconds: the tooltip shows the time
  const std::string tip = area.icons[IDI_TRAY].tip;
  EXPECT_EQ(tip, "00:05 of sound recorded...");
  // Stands for a host that restarted and lost its icons. The calls are counted from here, so the
  // check below sees only the answer to the message.
  area.ForgetAll();
  const std::size_t before = area.calls.size();
  SendMessage(dlg.get(), taskbarCreated, 0, 0);
  ASSERT_EQ(area.calls.size(), before + 1);
  // It has to be an add: the host no longer knows the icon, and NIM_MODIFY works only on an
  // existing one.
  EXPECT_EQ(area.calls.back().action, NIM_ADD);
  EXPECT_TRUE(area.IsShown(IDI_TRAY));
  EXPECT_EQ(area.icons[IDI_TRAY].tip, tip);
  Destroy();
  dlg.reset();
  destroyed = false;

  CFakeNotifyArea quiet;
  services.notifyArea = &quiet;
  Open({{"TrayStyle", "2"}});
  EXPECT_EQ(SendMessage(dlg.get(), taskbarCreated, 0, 0), 0);
  // The list covers Open as well: in this style the window makes no call to the notification area
  // at start-up either.
  EXPECT_TRUE(quiet.calls.empty());
}

}  // namespace
}  // namespace rec
