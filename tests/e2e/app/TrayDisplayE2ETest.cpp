// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a real X display with an XEmbed tray host: the icon
// docks, the tray-only style starts hidden, a double click on the docked icon
// brings the window back, the window manager's minimize hides it again, and
// the icon's menu can be used with the pointer and the keyboard, "&Close"
// ending the program with status 0. A signal to end closes whatever real box
// or dialog waits for the user.
//
// The suite starts its own display (Xvfb, openbox and trayer, through
// scripts/x-display) once for all its cases and stops it by PID at the end.

#include "e2e/platform/capture/E2eSupport.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QString kProgram = QStringLiteral(TOLLISK_BINARY_DIR "/bin/tollisk");
const QString kDisplayScript = QStringLiteral(TOLLISK_SOURCE_DIR "/scripts/x-display");

struct CommandResult {
  int exitCode = -1;
  QString out;
};

CommandResult Command(const QString& program, const QStringList& args, const QProcessEnvironment& env, int ms = 15000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  CommandResult r;
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(2000);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  return r;
}

bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

struct Rect {
  qulonglong id = 0;  // the X window
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

class TrayDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<CTempDir>();
    const QString dir = QString::fromStdString(s_dir->File("x"));
    const CommandResult started =
        Command(kDisplayScript, {QStringLiteral("start"), dir}, QProcessEnvironment::systemEnvironment(), 30000);
    if (started.exitCode != 0) return;
    QFile f(dir + QStringLiteral("/display"));
    if (f.open(QIODevice::ReadOnly)) s_display = QString::fromUtf8(f.readAll()).trimmed();
  }
  static void TearDownTestSuite() {
    if (s_dir)
      Command(kDisplayScript, {QStringLiteral("stop"), QString::fromStdString(s_dir->File("x"))},
              QProcessEnvironment::systemEnvironment(), 30000);
    s_dir.reset();
  }

  void SetUp() override {
    ASSERT_FALSE(s_display.isEmpty()) << "no X display: scripts/x-display start failed (scripts/install-deps --test)";
    for (const char* folder : {"config/Corvane", "run", "rec", "home"}) QDir().mkpath(Path(folder));
    QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void TearDown() override {
    if (m_program.state() != QProcess::NotRunning) {
      m_program.kill();
      m_program.waitForFinished(5000);
    }
  }

  QString Path(const QString& name) const { return QString::fromStdString(m_home.File(name.toStdString())); }
  QString m_source;  // PULSE_SOURCE for the program; empty: the server's default
  // The program's own boxes and dialogs, not the scripted ones, and its diagnostics.
  bool m_realBoxes = false;

  QProcessEnvironment X() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), s_display);
    return env;
  }

  // Starts the program with its arguments; with a limit, its files may grow
  // to that many KiB only, and a write beyond fails as on a full disk.
  void StartProgram(const char* trayStyle, const QStringList& args = {}, int fileSizeKb = 0) {
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + Path("rec").toUtf8() + "\nTrayStyle=" + trayStyle + "\n");
    ini.close();
    m_program.setProcessEnvironment(ProgramEnvironment());
    if (fileSizeKb > 0) {
      // The shell becomes the program (exec), so its process id is the program's.
      m_program.start(
          QStringLiteral("/bin/sh"),
          QStringList{QStringLiteral("-c"),
                      QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeKb), kProgram} +
              args);
    } else {
      m_program.start(kProgram, args);
    }
    ASSERT_TRUE(m_program.waitForStarted(5000));
  }
  QProcessEnvironment ProgramEnvironment() const {
    QProcessEnvironment env = X();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!m_realBoxes) env.insert(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"), QStringLiteral("1"));
    if (m_realBoxes) env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    // No session bus: the tray is the XEmbed host on this display, whatever
    // desktop the test runs in. (PULSE_CLIENTCONFIG comes from the test's environment.)
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    if (!m_source.isEmpty()) env.insert(QStringLiteral("PULSE_SOURCE"), m_source);
    return env;
  }

  // The program's icon docked in trayer's panel, found in the window tree.
  std::optional<Rect> DockedIcon() const {
    const CommandResult tree =
        Command(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, X());
    static const QRegularExpression kGeometry(
        QStringLiteral("(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    int panelIndent = -1;
    for (const QString& line : tree.out.split('\n')) {
      const int indent = static_cast<int>(line.indexOf(QRegularExpression(QStringLiteral("\\S"))));
      if (line.contains(QStringLiteral("(\"panel\" \"trayer\")"))) {
        panelIndent = indent;
        continue;
      }
      if (panelIndent >= 0 && indent <= panelIndent) panelIndent = -1;
      if (panelIndent >= 0 && line.contains(QStringLiteral("(\"tollisk\" \"tollisk\")"))) {
        const auto m = kGeometry.match(line);
        if (!m.hasMatch()) continue;
        Rect r{line.trimmed().section(' ', 0, 0).toULongLong(nullptr, 16), m.captured(3).toInt(), m.captured(4).toInt(),
               m.captured(1).toInt(), m.captured(2).toInt()};
        if (r.w > 1 && r.h > 1) return r;
      }
    }
    return std::nullopt;
  }

  // The visible windows of the program, as xdotool sees them.
  QStringList VisibleIds() const {
    return Command(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                    QStringLiteral("tollisk")},
                   X())
        .out.split('\n', Qt::SkipEmptyParts);
  }
  QString NameOf(const QString& id) const {
    return Command(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}, X()).out.trimmed();
  }
  QStringList VisibleNames() const {
    QStringList names;
    for (const QString& id : VisibleIds()) names << NameOf(id);
    return names;
  }
  // A menu of the program is up: a visible window that is neither the main
  // window, the Options sheet nor the docked icon.
  bool MenuShown(const Rect& icon) const {
    for (const QString& id : VisibleIds()) {
      if (id.toULongLong() == icon.id) continue;
      const QString name = NameOf(id);
      // The desktop may show the sheet's title with the program's name added.
      if (!name.endsWith(QStringLiteral("Corvane Tollisk")) && !name.startsWith(QStringLiteral("Options"))) return true;
    }
    return false;
  }
  // The visible window of that name (a regular expression), or an empty text.
  QString WindowNamed(const char* name) const {
    return Command(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QString::fromLatin1(name)},
                   X())
        .out.section('\n', 0, 0)
        .trimmed();
  }
  // Where the window stands on the screen, "x,y".
  QString PlaceOf(const QString& id) const {
    const QString out =
        Command(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, X())
            .out;
    static const QRegularExpression kX(QStringLiteral("X=(-?\\d+)")), kY(QStringLiteral("Y=(-?\\d+)"));
    return kX.match(out).captured(1) + ',' + kY.match(out).captured(1);
  }
  bool MainWindowShown() const {
    const QStringList names = VisibleNames();
    return names.contains(QStringLiteral("Corvane Tollisk")) || names.contains(QStringLiteral("(rec) Corvane Tollisk"));
  }
  QString ActiveWindowName() const {
    return Command(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}, X())
        .out.trimmed();
  }

  void Xdotool(const QStringList& args) const {
    EXPECT_EQ(Command(QStringLiteral("xdotool"), args, X()).exitCode, 0) << args.join(' ').toStdString();
  }
  void ClickIcon(const Rect& icon, int button, int times) const {
    Xdotool({QStringLiteral("mousemove"), QString::number(icon.cx()), QString::number(icon.cy()),
             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("--repeat"),
             QString::number(times), QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
  }
  // A right click on the icon opens its menu. The click is tried twice: on a
  // loaded machine one may be lost between xdotool and the tray host. (Input
  // that the window blocks is lost both times.)
  bool OpenTrayMenu(const Rect& icon) const {
    WaitFor([&] { return !MenuShown(icon); }, 5000);  // the last one has gone
    for (int attempt = 0; attempt < 2; ++attempt) {
      ClickIcon(icon, 3, 1);
      if (WaitFor([&] { return MenuShown(icon); }, 8000)) return true;
    }
    ADD_FAILURE() << "no menu; visible: " << VisibleNames().join(", ").toStdString();
    return false;
  }
  // Chooses an item of the open menu by its mnemonic.
  void Choose(const char* key) const { Xdotool({QStringLiteral("key"), QString::fromLatin1(key)}); }

  Rect WaitForDockedIcon() {
    std::optional<Rect> icon;
    const bool docked = WaitFor([&] {
      icon = DockedIcon();
      return icon.has_value();
    });
    EXPECT_TRUE(docked) << "the icon never docked in the tray host; program output: "
                        << QString::fromUtf8(m_program.readAllStandardError()).toStdString();
    return icon.value_or(Rect{});
  }

  static std::unique_ptr<CTempDir> s_dir;
  static QString s_display;
  CTempDir m_home;
  QProcess m_program;
};

std::unique_ptr<CTempDir> TrayDisplay::s_dir;
QString TrayDisplay::s_display;

// The tray-only style, and the login's start (--tray, as the autostart entry
// runs it) in the default style: both start in the tray, never shown.
TEST_F(TrayDisplay, TheIconDocksAndTrayOnlyStyleStartsHidden) {
  const struct {
    const char* style;
    QStringList args;
  } cases[] = {{"1", {}}, {"0", {QStringLiteral("--tray")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TrayStyle ") + c.style + " " + c.args.join(' ').toStdString());
    StartProgram(c.style, c.args);
    const Rect icon = WaitForDockedIcon();
    EXPECT_GT(icon.w, 1);
    // Long enough for the posted minimize to have run; the window never shows.
    QThread::msleep(1000);
    EXPECT_FALSE(MainWindowShown()) << VisibleNames().join(", ").toStdString();
    EXPECT_EQ(m_program.state(), QProcess::Running);
    ClickIcon(icon, 1, 2);
    EXPECT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000)) << "the icon brings it back";
    m_program.terminate();
    ASSERT_TRUE(m_program.waitForFinished(15000));
    ASSERT_TRUE(WaitFor([&] { return !DockedIcon().has_value(); }, 10000)) << "the icon went with it";
  }
}

TEST_F(TrayDisplay, ADoubleClickOnTheDockedIconBringsTheWindowBackAndMinimizeHidesItAgain) {
  StartProgram("1");
  const Rect icon = WaitForDockedIcon();
  QThread::msleep(500);
  ASSERT_FALSE(MainWindowShown());
  ClickIcon(icon, 1, 2);
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000))
      << "a double click reaches the docked icon and opens the window";
  EXPECT_TRUE(WaitFor([&] { return ActiveWindowName() == QStringLiteral("Corvane Tollisk"); }, 5000))
      << "and it is the active window";

  // The window manager's minimize in the tray-only style hides it: no task bar entry.
  Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
           QStringLiteral("^Corvane Tollisk$"), QStringLiteral("windowminimize")});
  EXPECT_TRUE(WaitFor([&] { return !MainWindowShown(); }, 10000));
  ClickIcon(icon, 1, 2);
  EXPECT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000)) << "and back again";
}

// With the window shown, minimized or hidden, the icon still takes input.
TEST_F(TrayDisplay, InTaskBarAndTrayStyleADoubleClickRestoresTheMinimizedWindow) {
  StartProgram("0");
  const Rect icon = WaitForDockedIcon();
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000));
  Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
           QStringLiteral("^Corvane Tollisk$"), QStringLiteral("windowminimize")});
  ASSERT_TRUE(WaitFor([&] { return !MainWindowShown(); }, 10000));
  ClickIcon(icon, 1, 2);
  EXPECT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000)) << "the docked icon is not blocked by the window";
  EXPECT_TRUE(WaitFor([&] { return ActiveWindowName() == QStringLiteral("Corvane Tollisk"); }, 5000));
}

TEST_F(TrayDisplay, TheIconsMenuItemsCanBeChosenAndCloseEndsTheProgramWithZero) {
  StartProgram("1");
  const Rect icon = WaitForDockedIcon();
  QThread::msleep(500);

  ASSERT_TRUE(OpenTrayMenu(icon)) << "a right click on the docked icon opens its menu";
  Choose("o");  // &Open
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000));

  ASSERT_TRUE(OpenTrayMenu(icon));
  Choose("r");  // &Record
  EXPECT_TRUE(WaitFor([&] { return VisibleNames().contains(QStringLiteral("(rec) Corvane Tollisk")); }, 10000));

  ASSERT_TRUE(OpenTrayMenu(icon));
  Choose("c");  // &Close
  ASSERT_TRUE(m_program.waitForFinished(15000)) << "\"&Close\" ends the program";
  EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(m_program.exitCode(), 0);
  EXPECT_FALSE(DockedIcon().has_value()) << "the icon is gone with it";
}

// The tray-only style with the Options sheet open: the window manager's
// minimize takes the sheet into the tray with the window, the icon keeps
// working meanwhile, and its double click brings both back, the window where
// it stood and the sheet on top, taking input; after the sheet the window
// takes input again.
TEST_F(TrayDisplay, MinimizingWithTheOptionsSheetOpenHidesBothAndTheIconBringsBothBackWhereTheyWere) {
  StartProgram("1");
  const Rect icon = WaitForDockedIcon();
  QThread::msleep(500);
  ClickIcon(icon, 1, 2);
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000));
  const QString window = WindowNamed("^Corvane Tollisk$");
  ASSERT_FALSE(window.isEmpty());
  QThread::msleep(500);  // the window manager has placed it
  const QString place = PlaceOf(window);

  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
           QStringLiteral("--clearmodifiers"), QStringLiteral("alt+o")});
  ASSERT_TRUE(WaitFor([&] { return !WindowNamed("^Options( — Tollisk)?$").isEmpty(); }, 10000))
      << "Alt+O opens the sheet";
  const QString sheet = WindowNamed("^Options( — Tollisk)?$");
  Xdotool({QStringLiteral("windowmove"), sheet, QStringLiteral("420"), QStringLiteral("300")});
  EXPECT_TRUE(WaitFor([&] { return PlaceOf(sheet).startsWith(QStringLiteral("4")); }, 5000)) << "moved aside";

  ASSERT_TRUE(OpenTrayMenu(icon)) << "the icon's menu opens while the sheet is up";
  Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
  ASSERT_TRUE(WaitFor([&] { return !MenuShown(icon); }, 5000))
      << "visible: " << VisibleNames().join(", ").toStdString();

  Xdotool({QStringLiteral("windowminimize"), window});
  EXPECT_TRUE(WaitFor([&] { return !MainWindowShown() && WindowNamed("^Options( — Tollisk)?$").isEmpty(); }, 10000))
      << "both leave the screen; visible: " << VisibleNames().join(", ").toStdString();

  ClickIcon(icon, 1, 2);
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown() && !WindowNamed("^Options( — Tollisk)?$").isEmpty(); }, 10000))
      << "a double click brings both back; visible: " << VisibleNames().join(", ").toStdString();
  EXPECT_TRUE(WaitFor([&] { return PlaceOf(window) == place; }, 5000))
      << "the window is where it was: " << place.toStdString() << ", now " << PlaceOf(window).toStdString();
  EXPECT_TRUE(WaitFor([&] { return ActiveWindowName().startsWith(QStringLiteral("Options")); }, 5000))
      << "the sheet is on top and has the focus; active: " << ActiveWindowName().toStdString();

  Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
  EXPECT_TRUE(WaitFor([&] { return WindowNamed("^Options( — Tollisk)?$").isEmpty(); }, 5000))
      << "the sheet takes the Escape";
  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
           QStringLiteral("--clearmodifiers"), QStringLiteral("alt+o")});
  EXPECT_TRUE(WaitFor([&] { return !WindowNamed("^Options( — Tollisk)?$").isEmpty(); }, 10000))
      << "the window takes input again";
}

// "Save the Last N Seconds" in the icon's menu and in the window's own menu:
// each saves what the ring holds into a file of its own, and the program runs on.
TEST_F(TrayDisplay, TheSaveItemsOfTheTrayAndWindowMenusSaveWhatWasJustHeard) {
  StartProgram("0");
  const Rect icon = WaitForDockedIcon();
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000));
  QThread::msleep(2000);  // the ring fills
  const auto saved = [&] { return QDir(Path("rec")).entryList({QStringLiteral("Tollisk *.wav")}, QDir::Files).size(); };

  ASSERT_TRUE(OpenTrayMenu(icon));
  Choose("l");  // Save the &Last 28 Seconds
  EXPECT_TRUE(WaitFor([&] { return saved() == 1; }, 10000)) << "the tray's item saves the past";

  // A right click on the window's background opens its menu.
  WaitFor([&] { return !MenuShown(icon); }, 5000);
  Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
           QStringLiteral("^Corvane Tollisk$"), QStringLiteral("mousemove"), QStringLiteral("--window"),
           QStringLiteral("%1"), QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("sleep"),
           QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("3")});
  ASSERT_TRUE(WaitFor([&] { return MenuShown(icon); }, 8000)) << VisibleNames().join(", ").toStdString();
  Choose("l");
  EXPECT_TRUE(WaitFor([&] { return saved() == 2; }, 10000)) << "the window menu's item saves it too";
  EXPECT_EQ(m_program.state(), QProcess::Running);
  EXPECT_TRUE(MainWindowShown());
}

// Unseen, the program hands the blocks it captures to its window a few at a
// time; what still waits is the latest sound of all, and /s saves it too. Of
// two saves 3.75 s apart the second holds 3.75 s more, but for what is still
// on its way at either (a fragment of the server's, a partly filled block).
// The gap is no multiple of the blocks handed back together, so blocks left
// waiting would show as a second too short or too long.
TEST_F(TrayDisplay, UnseenInTheTrayEachSaveHoldsTheSoundUpToItsRequest) {
  m_source = QStringLiteral("nullsink.monitor");  // a steady source
  StartProgram("1");
  WaitForDockedIcon();
  QThread::msleep(4000);  // capture runs steadily
  const auto save = [&] {
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment());
    second.start(kProgram, {QStringLiteral("/s")});
    return second.waitForFinished(5000) && second.exitCode() == 0;
  };
  const auto saves = [&] {
    QStringList files = QDir(Path("rec")).entryList({QStringLiteral("Tollisk *.wav")}, QDir::Files);
    for (QString& f : files) f = Path("rec/" + f);
    return files;
  };
  QElapsedTimer between;
  between.start();
  ASSERT_TRUE(save());
  ASSERT_TRUE(WaitFor([&] { return saves().size() == 1; }, 10000));
  const QString firstSave = saves().at(0);
  QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, 3750 - between.elapsed())));
  const double apart = double(between.restart()) / 1000;
  ASSERT_TRUE(save());
  ASSERT_TRUE(WaitFor([&] { return saves().size() == 2; }, 10000));
  QStringList both = saves();
  both.removeAll(firstSave);
  ASSERT_EQ(both.size(), 1);
  const auto seconds = [](const QString& path) {
    return double(QFileInfo(path).size() - static_cast<qint64>(kWavHeaderBytes)) / (4 * 44100);
  };
  const double grown = seconds(both[0]) - seconds(firstSave);
  std::printf("[figure] unseen, two saves %.2f s apart: the second holds %.2f s more\n", apart, grown);
  EXPECT_NEAR(grown, apart, 0.5) << "sound heard before a request is missing from its save";
  EXPECT_FALSE(MainWindowShown());
}

// While a recording runs, the meter on the screen follows the sound: dark on
// silence, lit while a tone plays, dark again once it stops. The sound comes
// from a null sink of the test's own, so no other test hears it.
TEST_F(TrayDisplay, WhileARecordingRunsTheMeterOnTheScreenFollowsTheSound) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const CommandResult loaded =
      Command(QStringLiteral("pactl"),
              {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=meter_e2e"),
               QStringLiteral("rate=44100"), QStringLiteral("channels=2")},
              env);
  ASSERT_EQ(loaded.exitCode, 0) << "no null sink of the test's own";
  struct Unload {
    QString module;
    QProcessEnvironment env;
    ~Unload() { Command(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}, env); }
  } unload{loaded.out.trimmed(), env};
  const std::string tone = m_home.File("tone.wav");
  ASSERT_TRUE(CTonePlayer::Make(tone, 1000, 60));

  m_source = QStringLiteral("meter_e2e.monitor");
  StartProgram("0");
  WaitForDockedIcon();
  ASSERT_TRUE(WaitFor([&] { return MainWindowShown(); }, 10000));
  QProcess second;  // a second start asks the running one to record
  second.setProcessEnvironment(ProgramEnvironment());
  second.start(kProgram, {QStringLiteral("/a"), QStringLiteral("5")});
  ASSERT_TRUE(second.waitForFinished(10000));
  const QString window = [&] {
    QString id;
    WaitFor([&] { return !(id = WindowNamed("^\\(rec\\) Corvane Tollisk$")).isEmpty(); }, 10000);
    return id;
  }();
  ASSERT_FALSE(window.isEmpty()) << "no recording started; visible: " << VisibleNames().join(", ").toStdString();

  // The pixels of the window in the meter's lit green.
  const QString shot = Path("shot.ppm");
  const auto litPixels = [&] {
    if (Command(QStringLiteral("import"), {QStringLiteral("-window"), window, shot}, X()).exitCode != 0) return -1;
    const QImage image(shot);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) lit += image.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
    return lit;
  };
  int silent = litPixels();
  ASSERT_GE(silent, 0) << "no picture of the window";
  EXPECT_EQ(silent, 0) << "the meter is dark on silence";

  std::optional<CTonePlayer> player(std::in_place);
  ASSERT_TRUE(player->Play(tone, 1000, QStringLiteral("meter_e2e")));
  int lit = 0;
  EXPECT_TRUE(WaitFor([&] { return (lit = litPixels()) > 0; }, 5000)) << "the meter never lit up";
  // Silence again: the level falls; only the held peak's frame may stay.
  player.reset();  // stopped by its PID
  EXPECT_TRUE(WaitFor([&] { return (silent = litPixels()) >= 0 && silent * 4 < lit; }, 5000))
      << "the meter stayed at " << silent << " lit pixels of " << lit;
  EXPECT_TRUE(MainWindowShown());
  EXPECT_FALSE(WindowNamed("^\\(rec\\) Corvane Tollisk$").isEmpty()) << "the recording ran throughout";
}

// A signal to end that comes while the program waits on a window of its own
// for the user closes that window and ends the program as the automatic stop
// of /a does: a take, if one runs or waits for its name, is saved under its
// automatic name, no temporary file stays, and the status is 0. The real
// boxes and dialogs, each found by its window before the signal goes.
TEST_F(TrayDisplay, ASignalWhileABoxOrDialogWaitsClosesItAndEndsTheProgram) {
  m_realBoxes = true;
  const auto key = [this](const QString& window, const char* keys) {
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
             QStringLiteral("--clearmodifiers"), QString::fromLatin1(keys)});
  };
  const auto rightClick = [this](const QString& window) {
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("4"), QStringLiteral("4"),
             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("3")});
  };
  // A visible window of the program that is not its main window (a menu has no name).
  const auto otherWindow = [this] {
    for (const QString& id : VisibleIds())
      if (!NameOf(id).endsWith(QStringLiteral("Corvane Tollisk"))) return id;
    return QString();
  };
  const struct Case {
    const char* name;
    QStringList args;
    int fileSizeKb;    // a limit on the program's files, as a full disk; 0: none
    bool recordFirst;  // Record is pressed in the window first
    std::function<void(const QString& window)> open;
    const char* waiting;  // the waiting window's name (a regular expression); null: a menu
    bool saved;           // a take is saved under its automatic name
  } cases[] = {
      {"the write failure's box of /a",
       {QStringLiteral("/a"), QStringLiteral("1")},
       200,
       false,
       [](const QString&) {},
       "^Recording Error$",
       true},
      {"Save As after Stop", {}, 0, true, [&](const QString& w) { key(w, "alt+s"); }, "^Save As", true},
      {"the Options sheet", {}, 0, false, [&](const QString& w) { key(w, "alt+o"); }, "^Options", false},
      {"the window's menu while recording", {}, 0, true, rightClick, nullptr, true},
      {"the About box while recording",
       {},
       0,
       true,
       [&](const QString& w) {
         rightClick(w);
         if (WaitFor([&] { return !otherWindow().isEmpty(); }, 8000)) Choose("a");
       },
       "^About Corvane Tollisk$",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& f : QDir(Path("rec")).entryList(QDir::Files | QDir::Hidden)) QFile::remove(Path("rec/" + f));
    StartProgram("2", c.args, c.fileSizeKb);
    QString err;
    const auto said = [&](const char* text) {
      m_program.waitForReadyRead(20);  // takes in what the program wrote
      err += QString::fromUtf8(m_program.readAllStandardError());
      return err.contains(QLatin1String(text));
    };
    QString window;
    ASSERT_TRUE(WaitFor([&] { return !(window = WindowNamed("Corvane Tollisk$")).isEmpty(); }, 10000));
    if (c.recordFirst) {
      ASSERT_TRUE(WaitFor([&] { return said(" capturing\n"); }, 10000)) << err.toStdString();
      key(window, "alt+r");
      ASSERT_TRUE(WaitFor([&] { return said(" recording block "); }, 10000)) << err.toStdString();
    }
    c.open(window);
    const auto up = [&] { return c.waiting != nullptr ? WindowNamed(c.waiting) : otherWindow(); };
    ASSERT_TRUE(WaitFor([&] { return !up().isEmpty(); }, 10000))
        << "nothing waits; visible: " << VisibleNames().join(", ").toStdString() << "\n"
        << err.toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(m_program.processId()), SIGTERM), 0);
    const bool ended = m_program.waitForFinished(15000);
    said("");
    if (!ended) {
      ADD_FAILURE() << "still running 15 s after the signal; visible: " << VisibleNames().join(", ").toStdString();
      m_program.kill();
      m_program.waitForFinished(5000);
      continue;
    }
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0) << err.toStdString();
    const QStringList files = QDir(Path("rec")).entryList(QDir::Files | QDir::Hidden);
    if (c.saved) {
      ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
      EXPECT_TRUE(files[0].startsWith(QStringLiteral("Tollisk ")) && files[0].endsWith(QStringLiteral(".wav")))
          << files[0].toStdString();
      EXPECT_GT(QFileInfo(Path("rec/" + files[0])).size(), static_cast<qint64>(kWavHeaderBytes)) << "it holds sound";
    } else {
      EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
    }
  }
}

}  // namespace
