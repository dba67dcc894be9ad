// SPDX-License-Identifier: GPL-3.0-or-later
// The StatusNotifierItem as a tray host reads it over D-Bus: a watcher and
// host of the tests' own on a private bus (a dbus-daemon of the test's,
// started and stopped by its PID), the item on a connection of its own.

#include "platform/ui/StatusNotifierItem.h"

#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Entry = CStatusNotifierItem::MenuEntry;

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    host = std::make_unique<CStatusNotifierHost>(bus.Address(), QStringLiteral("sni-host"));
    ASSERT_TRUE(host->Start());
    item = std::make_unique<CStatusNotifierItem>(QDBusConnection::connectToBus(bus.Address(), kItemConnection),
                                                 QStringLiteral("test.item"));
    item->onMenuItem = [this](int id) { clicked.push_back(id); };
    (void)item->SetMenu(menu);
    ASSERT_EQ(item->Register(), 1);
    ASSERT_TRUE(WaitFor([&] { return !host->Item().isEmpty(); })) << "the item registered with the watcher";
  }
  void TearDown() override {
    item.reset();
    QDBusConnection::disconnectFromBus(kItemConnection);
    host.reset();
  }

  // The menu as the host lays it out: each child's properties by id.
  std::vector<MenuLayoutItem> Shown(uint* revision = nullptr) const {
    uint r = 0;
    const MenuLayoutItem root = host->MenuLayout(&r);
    if (revision != nullptr) *revision = r;
    return {root.children.begin(), root.children.end()};
  }

  static inline const QString kItemConnection = QStringLiteral("sni-item");
  CPrivateBus bus;
  std::unique_ptr<CStatusNotifierHost> host;
  std::unique_ptr<CStatusNotifierItem> item;
  std::vector<Entry> menu{{100, "&Open"}, {101, "&Record", false, false}, {102, {}, true}, {103, "&Close"}};
  std::vector<int> clicked;
};

// ARGB32 in network byte order: alpha, red, green, blue, whatever the
// machine's own order is.
TEST_F(StatusNotifierItemTest, TheIconsPixelsGoInNetworkByteOrder) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(0x10, 0x20, 0x30));
  image.setPixelColor(15, 0, QColor(0xA0, 0xB0, 0xC0));
  item->SetIcon(QIcon(QPixmap::fromImage(image)));
  const SniPixmapList pixmaps = host->IconPixmaps();
  ASSERT_EQ(pixmaps.size(), 1);
  const SniPixmap& p = pixmaps[0];
  ASSERT_EQ(p.width, 16);
  ASSERT_EQ(p.height, 16);
  ASSERT_EQ(p.bytes.size(), 16 * 16 * 4);
  const auto pixel = [&](int x, int y) { return p.bytes.mid((y * 16 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0), QByteArray("\xFF\x10\x20\x30", 4));
  EXPECT_EQ(pixel(15, 0), QByteArray("\xFF\xA0\xB0\xC0", 4)) << "the last pixel of the first row";
  EXPECT_EQ(pixel(0, 1), QByteArray("\xFF\x10\x20\x30", 4));
}

// The program's menus mark the access key with '&' and write a literal one as
// "&&"; the menu protocol marks it with '_' and writes a literal one as "__".
TEST_F(StatusNotifierItemTest, LabelsTurnTheAccessKeyMarkIntoTheProtocols) {
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"&Record", "_Record"},
      {"Save the &Last 30 Seconds", "Save the _Last 30 Seconds"},
      {"Rock && Roll", "Rock & Roll"},
      {"take_one.wav", "take__one.wav"},
      {"&&&Tom", "&_Tom"},
      {"A_&B", "A___B"},
      {"Plain", "Plain"},
  };
  std::vector<Entry> entries;
  for (const auto& c : cases) entries.push_back({200 + static_cast<int>(entries.size()), c.label});
  ASSERT_TRUE(item->SetMenu(entries));
  const std::vector<MenuLayoutItem> shown = Shown();
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i].properties.value(QStringLiteral("label")).toString(), QString::fromUtf8(cases[i].shown))
        << cases[i].label;
}

// A disabled entry is shown as such, and a click on it, or on a separator,
// does nothing; a click on an enabled one runs its command.
TEST_F(StatusNotifierItemTest, ADisabledEntryIsExportedAsDisabledAndIgnoresClicks) {
  const std::vector<MenuLayoutItem> shown = Shown();
  ASSERT_EQ(shown.size(), 4u);
  const auto enabled = [](const MenuLayoutItem& m) { return m.properties.value(QStringLiteral("enabled"), true); };
  EXPECT_TRUE(enabled(shown[0]).toBool());
  ASSERT_TRUE(shown[1].properties.contains(QStringLiteral("enabled"))) << "a host takes a missing one for enabled";
  EXPECT_FALSE(enabled(shown[1]).toBool());
  EXPECT_EQ(shown[2].properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));

  ASSERT_TRUE(host->Click(101));
  ASSERT_TRUE(host->Click(102));
  ASSERT_TRUE(host->Click(100));
  // The commands run in the order of the clicks, so once the last has run the others would have.
  ASSERT_TRUE(WaitFor([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, (std::vector<int>{100}));

  // Enabled again: the host is told, and the click runs.
  const int updates = host->propertiesUpdates;
  menu[1].enabled = true;
  ASSERT_TRUE(item->SetMenu(menu));
  ASSERT_TRUE(WaitFor([&] { return host->propertiesUpdates > updates; }));
  EXPECT_TRUE(enabled(Shown()[1]).toBool());
  ASSERT_TRUE(host->Click(101));
  ASSERT_TRUE(WaitFor([&] { return clicked.size() == 2; }));
  EXPECT_EQ(clicked, (std::vector<int>{100, 101}));
}

// A host that kept an earlier layout learns from the revision that the menu
// has a new shape; a new text alone keeps the shape and the revision.
TEST_F(StatusNotifierItemTest, ANewEntryRaisesTheRevisionAndANewTextDoesNot) {
  uint first = 0;
  ASSERT_EQ(Shown(&first).size(), 4u);
  ASSERT_NE(first, 0u);

  const int layouts = host->layoutUpdates;
  menu.insert(menu.begin() + 2, Entry{104, "Save the &Last 30 Seconds"});
  ASSERT_TRUE(item->SetMenu(menu));
  ASSERT_TRUE(WaitFor([&] { return host->layoutUpdates > layouts; }));
  uint second = 0;
  const std::vector<MenuLayoutItem> shown = Shown(&second);
  EXPECT_GT(second, first);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[2].id, 104);

  const int updates = host->propertiesUpdates;
  menu[1].label = "&Stop Recording";
  ASSERT_TRUE(item->SetMenu(menu));
  ASSERT_TRUE(WaitFor([&] { return host->propertiesUpdates > updates; }));
  uint third = 0;
  EXPECT_EQ(Shown(&third)[1].properties.value(QStringLiteral("label")).toString(), QStringLiteral("_Stop Recording"));
  EXPECT_EQ(third, second);
  EXPECT_FALSE(item->SetMenu(menu)) << "the same menu again changes nothing";
}

}  // namespace
