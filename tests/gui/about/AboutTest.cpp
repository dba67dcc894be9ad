// SPDX-License-Identifier: GPL-3.0-or-later
// The help pages, the About box and the logo that opens it.

#include "about/CAboutBox.h"
#include "about/CLogoLink.h"
#include "about/HelpTopic.h"
#include "platform/ui/DesktopServices.h"
#include "res/Resource.h"
#include "res/SiteAddress.h"
#include "support/FakeDesktopServices.h"
#include "support/FakeUserDialogs.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises opening a help page, the About box's contents and buttons, and the click that brings
// the box up. Fakes stand in for the desktop and the message boxes and record the URLs and boxes
// they are given; one test uses the real desktop class instead and puts a script of its own first
// on PATH. Opening the box blocks in its own event loop, so those tests queue what to do inside it
// before they open it. The text here is the one expected in the failure box.
const char kFailedText[] =
    "There was a problem launching HtmlHelp.  You may not have it installed on your system.  Please see "
    "readme.txt for more information.";

// The file is closed when f goes out of scope, so the page is complete once this returns. A failed
// open ends only this helper, because ASSERT_TRUE returns from the function it stands in; the
// calling test carries on with the failure recorded.
void WriteFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><body>help</body></html>\n");
}

std::string FileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

TEST(HelpTopic, OpensThePageOrTellsTheUserOnce) {
  CTempDir folder;
  const std::string spaced = folder.File("help pages");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(spaced)));
  WriteFile(spaced + "/Welcome.htm");
  struct Case {
    const char* name;
    const char* topic;
    int opener;   // what the desktop answers
    int result;   // ShowHelpTopic's
    bool opened;  // the page's URL reached the desktop
  } cases[] = {
      {"a page that is there opens", "Welcome.htm", 1, 1, true},
      {"the opener fails", "Welcome.htm", 0, 0, true},
      {"the page is missing", "Options.htm", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeDesktopServices desktop;
    desktop.result = c.opener;
    CFakeUserDialogs dialogs;
    EXPECT_EQ(ShowHelpTopic(nullptr, spaced, c.topic, &desktop, &dialogs), c.result);
    // Reaching the desktop and succeeding are separate: in the second row the URL is handed over,
    // yet the result is 0 and the box appears.
    if (c.opened) {
      ASSERT_EQ(desktop.urls.size(), 1u);
      EXPECT_EQ(desktop.urls[0], FileUrl(spaced + "/" + c.topic));
      EXPECT_EQ(desktop.urls[0].find(' '), std::string::npos) << "the space is encoded";
    } else {
      EXPECT_TRUE(desktop.urls.empty());
    }
    if (c.result) {
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u) << "one box per request";
      EXPECT_EQ(dialogs.boxes[0].text, kFailedText);
      EXPECT_EQ(dialogs.boxes[0].caption, "Help Failed to Launch");
      EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONERROR);
    }
  }
}

TEST(HelpTopic, TheDefaultFolderLiesBesideTheProgramsOwn) {
  // The test program runs from <build>/bin, so the pages are looked for where
  // the build copies them.
  EXPECT_EQ(DefaultHelpFolder(), std::string(TOLLISK_BINARY_DIR) + "/share/tollisk/help");
  CFakeDesktopServices desktop;
  CFakeUserDialogs dialogs;
  const std::string page = DefaultHelpFolder() + "/Welcome.htm";
  // An empty folder name selects the default folder.
  const int shown = ShowHelpTopic(nullptr, std::string(), "Welcome.htm", &desktop, &dialogs);
  // Whether the pages were copied beside the program depends on the build, so either outcome is
  // accepted as long as it matches what is on disk.
  if (QFile::exists(QString::fromStdString(page))) {
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(desktop.urls, std::vector<std::string>{FileUrl(page)});
  } else {
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
  }
}

// The desktop's opener is run and its exit status read: one that exits 3 (it
// found nothing to open the page with) brings the failure box, once; one that
// succeeds brings none; a missing page is told at once without running it.
TEST(HelpTopic, TheOpenersExitStatusDecidesWhetherTheFailureIsShownOnce) {
  CTempDir bin, help;
  WriteFile(help.File("Welcome.htm"));
  const std::string log = bin.File("opened.txt");
  const QByteArray savedPath = qgetenv("PATH");
  // The temporary folder goes in front, so the script named xdg-open is found before one installed
  // on the system; the rest of PATH stays, so the script can still find its tools.
  qputenv("PATH", QByteArray::fromStdString(bin.Path()) + ":" + savedPath);
  // The destructor puts PATH back even when an ASSERT leaves the test early, so later tests in
  // this process don't run the script.
  struct Restore {
    QByteArray path;
    ~Restore() { qputenv("PATH", path); }
  } restore{savedPath};
  const struct Case {
    const char* name;
    int exitStatus;
    const char* topic;
    std::size_t boxes;
    int opened;
  } cases[] = {
      {"an opener that exits 3", 3, "Welcome.htm", 1, 1},
      {"an opener that opens it", 0, "Welcome.htm", 0, 1},
      {"a page that is missing", 0, "Gone.htm", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script appends to the log, so a log left from the previous row would pass for a run in
    // this one.
    QFile::remove(QString::fromStdString(log));
    const QString opener = QString::fromStdString(bin.File("xdg-open"));
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\necho \"$1\" >> '" + QByteArray::fromStdString(log) + "'\nexit " +
                 QByteArray::number(c.exitStatus) + "\n");
    // Closing writes the script out, and Linux can refuse to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    CQtDesktopServices desktop;
    CFakeUserDialogs dialogs;
    QWidget owner;
    const int shown = ShowHelpTopic(&owner, help.Path(), c.topic, &desktop, &dialogs);
    // The result only tells that the opener was started: the row that exits 3 still returns 1, and
    // its failure box comes later.
    EXPECT_EQ(shown, c.opened);
    // The opener's end comes back through the event loop.
    QDeadlineTimer deadline(5000);
    // Waits up to five seconds for the log and the expected boxes. With a missing page nothing is
    // started, so the loop is skipped.
    while (!deadline.hasExpired() && c.opened &&
           !(QFile::exists(QString::fromStdString(log)) && dialogs.boxes.size() >= c.boxes))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // At least 100 ms more of event handling, so that a surplus box, such as a second one or one
    // after exit status 0, has time to show up before the count.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    }
    ASSERT_EQ(dialogs.boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(dialogs.boxes[0].text, kFailedText);
      EXPECT_EQ(dialogs.boxes[0].caption, "Help Failed to Launch");
    }
    QFile opened(QString::fromStdString(log));
    if (c.opened) {
      ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
      // Comparing the whole log also catches a second run, which would have added another line.
      EXPECT_EQ(opened.readAll().trimmed(),
                QUrl::fromLocalFile(QString::fromStdString(help.File(c.topic))).toEncoded());
    } else {
      EXPECT_FALSE(opened.exists()) << "nothing run for a missing page";
    }
  }
}

// Runs `step` on the modal box once it is up, then closes whatever is still open.
void WhileModal(const std::function<void(CAboutBox*)>& step) {
  // The timer fires only once an event loop runs, so this must be called before the call that
  // blocks. The step is copied because the lambda outlives this function; what the step refers to
  // must last until the box closes.
  QTimer::singleShot(0, [step] {
    auto* box = qobject_cast<CAboutBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    step(box);
    // Without this, a step that leaves the box open would block the test for good.
    if (box->isVisible()) box->reject();
  });
}

QPushButton* Button(QWidget* box, int id) {
  for (auto* b : box->findChildren<QPushButton*>())
    if (b->property("dlgId").toInt() == id) return b;
  return nullptr;
}

TEST(AboutBox, ShowsTheVersionFromTheProjectAndItsTable) {
  CAboutBox box(nullptr);
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About Corvane Tollisk"));
  QStringList texts;
  bool icon = false;
  for (auto* label : box.findChildren<QLabel*>()) {
    texts << label->text();
    if (!label->pixmap().isNull()) icon = true;
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Tollisk Version 3.4"))) << texts.join('|').toStdString();
  EXPECT_TRUE(icon) << "icon 128";
  // The addresses may sit inside a longer label, so the joined text is searched; the version above
  // must be a label of its own.
  EXPECT_TRUE(texts.join('\n').contains(QString::fromLatin1(kMakerSiteAddress)));
  EXPECT_TRUE(texts.join('\n').contains(QString::fromLatin1(kMakerMailAddress)));
  EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("the Tollisk developers")));
  QPushButton* visit = Button(&box, IDC_VISIT_WEB_SITE);
  QPushButton* ok = Button(&box, IDOK);
  ASSERT_NE(visit, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(visit->text(), QStringLiteral("Visit &Web Site"));
  EXPECT_TRUE(visit->isDefault());
  EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
  EXPECT_FALSE(ok->isDefault());
}

TEST(AboutBox, VisitWebSiteOpensTheSiteAndLeavesTheBoxOpenAsEnterDoes) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the browser does not come up" : "the browser comes up");
    CFakeDesktopServices desktop;
    desktop.result = failing ? 0 : 1;
    CAboutBox box(&desktop);
    bool openAfterClick = false, openAfterEnter = false;
    WhileModal([&](CAboutBox* b) {
      Button(b, IDC_VISIT_WEB_SITE)->click();
      openAfterClick = b->isVisible();
      // The key goes to the box itself, which passes Enter on to its default button, the web site
      // one.
      QTest::keyClick(b, Qt::Key_Return);
      openAfterEnter = b->isVisible();
      Button(b, IDOK)->click();
    });
    EXPECT_EQ(box.DoModal(), QDialog::Accepted) << "OK closes it";
    EXPECT_TRUE(openAfterClick);
    EXPECT_TRUE(openAfterEnter);
    // One entry from the click and one from Enter, also when the browser fails.
    EXPECT_EQ(desktop.urls, (std::vector<std::string>{kMakerSiteAddress, kMakerSiteAddress}));
  }
}

TEST(LogoLink, ShowsTheHelpCursorAndAClickOpensTheAboutBoxModally) {
  CFakeDesktopServices desktop;
  QWidget window;
  auto* logo = new CLogoLink(&desktop, &window);
  logo->setGeometry(10, 10, 100, 100);
  window.resize(200, 200);
  EXPECT_EQ(logo->cursor().shape(), Qt::WhatsThisCursor);

  int opened = 0;
  QWidget* owner = nullptr;
  WhileModal([&](CAboutBox* b) {
    ++opened;
    owner = b->parentWidget();
    EXPECT_EQ(b->windowModality(), Qt::WindowModal) << "modal to the window, not to the tray icon";
  });
  // Returns only after the queued step has run and the box has been closed, so opened and owner
  // are set by then.
  QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(owner, &window);

  // A press that leaves the logo before the release is no click.
  QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(50, 50));
  // Positions are relative to the logo, which is 100 by 100, so (150, 150) lies outside it.
  QTest::mouseRelease(logo, Qt::LeftButton, {}, QPoint(150, 150));
  EXPECT_EQ(opened, 1);
  QApplication::processEvents();
}

}  // namespace
