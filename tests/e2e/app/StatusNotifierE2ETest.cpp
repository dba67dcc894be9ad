// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on a StatusNotifierItem tray: a watcher and host of the
// tests' own on a private session bus (a dbus-daemon started and stopped by
// PID). No display is needed: the item speaks D-Bus only.

#include "e2e/app/ProgramE2E.h"
#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <functional>
#include <memory>

namespace {

using e2e::CProgramHome;

constexpr int kRecord = 32772;

// Waits while both this process's event loop (the host answers the program)
// and the program's output run on.
class StatusNotifierE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<CPrivateBus>();
    ASSERT_FALSE(bus->Address().isEmpty()) << "no dbus-daemon (scripts/install-deps --test)";
    host = std::make_unique<CStatusNotifierHost>(bus->Address(), QStringLiteral("sni-host"));
    ASSERT_TRUE(host->Connected());
  }
  void TearDown() override {
    e2e::Stop(program);
    host.reset();
    bus.reset();
  }

  void StartProgram(const std::map<std::string, std::string>& settings = {}) {
    home = std::make_unique<CProgramHome>(settings);
    home->diagnostics = true;
    QProcessEnvironment env = home->Environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->Address());
    program.setProcessEnvironment(env);
    program.start(e2e::kProgram, {});
    ASSERT_TRUE(program.waitForStarted(5000));
  }

  bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      err += QString::fromUtf8(program.readAllStandardError());
      if (done()) return true;
      if (program.state() == QProcess::NotRunning) break;
    }
    return done();
  }
  bool Logged(const QString& event) const {
    return err.contains(
        QRegularExpression(QStringLiteral("^\\[diag\\] \\d+ ") + QRegularExpression::escape(event) + '$',
                           QRegularExpression::MultilineOption));
  }

  // The labels and ids of the menu's items, as a host lays it out.
  struct Shown {
    std::vector<int> ids;
    QStringList labels;
    uint revision = 0;
  };
  Shown Menu() const {
    Shown s;
    const MenuLayoutItem root = host->MenuLayout(&s.revision);
    for (const MenuLayoutItem& child : root.children) {
      s.ids.push_back(child.id);
      s.labels << (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                       ? QStringLiteral("-")
                       : child.properties.value(QStringLiteral("label")).toString());
    }
    return s;
  }
  // Opens the menu as a host does: AboutToShow, then the layout when it said so.
  Shown Open() const {
    bool ok = false;
    (void)host->AboutToShow(&ok);
    EXPECT_TRUE(ok) << "AboutToShow answered";
    return Menu();
  }

  std::unique_ptr<CPrivateBus> bus;
  std::unique_ptr<CStatusNotifierHost> host;
  std::unique_ptr<CProgramHome> home;
  QProcess program;
  QString err;
};

TEST_F(StatusNotifierE2E, TheItemRegistersWithItsPropertiesAndAMenuWhoseIdsStay) {
  ASSERT_TRUE(host->Start());
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return !host->Item().isEmpty(); })) << err.toStdString();
  EXPECT_TRUE(host->Item().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

  EXPECT_EQ(host->ItemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Tollisk"));
  EXPECT_EQ(host->ItemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_EQ(host->ItemProperty(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
  EXPECT_EQ(host->ItemProperty(QStringLiteral("Id")).toString(), QStringLiteral("example.corvane.Tollisk"));
  EXPECT_EQ(host->ItemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
  EXPECT_FALSE(host->ItemProperty(QStringLiteral("ItemIsMenu")).toBool());
  const SniToolTip tip = host->ToolTip();
  EXPECT_EQ(tip.title, QStringLiteral("Tollisk"));
  EXPECT_EQ(tip.text, QStringLiteral("Corvane Tollisk"));
  // Every size a panel may want, each drawn at its size.
  std::vector<int> widths;
  for (const SniPixmap& p : host->IconPixmaps()) {
    widths.push_back(p.width);
    EXPECT_EQ(p.height, p.width);
    EXPECT_EQ(p.bytes.size(), p.width * p.height * 4);
  }
  EXPECT_EQ(widths, (std::vector<int>{16, 22, 24, 32, 48, 64}));

  // The layout is there before the first opening, and three openings show the same items.
  const Shown before = Menu();
  EXPECT_EQ(before.labels, (QStringList{"_Open", "_Record", "Save the _Last 28 Seconds", "Save Since the Last Sa_ve",
                                        "Save the Pas_t...", "_Mark", "T_he Past...", "-", "_Close"}));
  const Shown first = Open(), second = Open(), third = Open();
  for (const Shown* s : {&first, &second, &third}) {
    EXPECT_EQ(s->ids, before.ids);
    EXPECT_EQ(s->labels, before.labels);
    EXPECT_EQ(s->revision, before.revision);
  }
}

TEST_F(StatusNotifierE2E, RecordFromTheMenuRecordsAndTheItemThenReadsStopRecording) {
  ASSERT_TRUE(host->Start());
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return !host->Item().isEmpty() && Logged(QStringLiteral("capturing")); }))
      << err.toStdString();
  const Shown idle = Menu();
  ASSERT_EQ(idle.labels.value(1), QStringLiteral("_Record"));
  const int iconsBefore = host->newIcons;

  ASSERT_TRUE(host->Click(kRecord));
  ASSERT_TRUE(WaitFor([&] { return err.contains(QStringLiteral("recording block")); })) << err.toStdString();
  // Told without being asked, and again when the host opens the menu.
  EXPECT_TRUE(WaitFor([&] { return host->propertiesUpdates > 0; }));
  const Shown recording = Open();
  EXPECT_EQ(recording.labels.value(1), QStringLiteral("_Stop Recording"));
  EXPECT_EQ(recording.ids, idle.ids) << "the same item, with a new text";
  // The recording picture blinks: new icons while recording.
  EXPECT_TRUE(WaitFor([&] { return host->newIcons >= iconsBefore + 2; }));

  // The same id now stops it, and the item reads Record again.
  ASSERT_TRUE(host->Click(kRecord));
  EXPECT_TRUE(WaitFor([&] { return Open().labels.value(1) == QStringLiteral("_Record"); }));
}

TEST_F(StatusNotifierE2E, ActivateShowsTheWindowThatWaitsInTheTray) {
  ASSERT_TRUE(host->Start());
  StartProgram({{"TrayStyle", "1"}});  // the tray-only style starts hidden
  ASSERT_TRUE(WaitFor([&] { return !host->Item().isEmpty() && Logged(QStringLiteral("capturing")); }))
      << err.toStdString();
  EXPECT_FALSE(Logged(QStringLiteral("window shown"))) << err.toStdString();
  ASSERT_TRUE(host->Activate());
  EXPECT_TRUE(WaitFor([&] { return Logged(QStringLiteral("window shown")); })) << err.toStdString();
}

TEST_F(StatusNotifierE2E, AWatcherThatComesLaterGetsTheItem) {
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("capturing")); })) << err.toStdString();
  ASSERT_TRUE(host->Start());
  ASSERT_TRUE(WaitFor([&] { return !host->Item().isEmpty(); })) << err.toStdString();
  EXPECT_EQ(host->ItemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Tollisk"));
  EXPECT_EQ(Menu().labels.value(1), QStringLiteral("_Record"));
}

}  // namespace
