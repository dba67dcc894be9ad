// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Resources.h"

#include "res/Resource.h"

#include <QIcon>
#include <QPixmap>
#include <gtest/gtest.h>
#include <set>

namespace {

// Checks that numeric ids lead to the right pictures, strings and menus. The first, second and
// last tests go through LoadIcon, LoadBitmap, LoadString and LoadMenu and so see the program's own
// resources, while the third hands small tables to FindStringInTable and FindMenuInTable to reach
// malformed input. An id that isn't found gives null or an empty string. Many expected numbers and
// texts are written out here, so a changed menu or string has to be changed here too.
TEST(ResourcesTest, TheProgramsPicturesLoadAtTheirSizesAndUnknownIdsGiveNone) {
  struct Case {
    std::uint32_t id;
    int size;
  };
  for (const Case& c : {Case{140, 16}, Case{141, 16}, Case{128, 64}}) {
    SCOPED_TRACE(c.id);
    HICON icon = LoadIcon(c.id);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIcon(c.id), icon) << "one shared handle per id";
    // value(0) gives an invalid size for an icon without pictures, so that case fails here instead
    // of reading past the list. For 140 and 141 it is the first of several sizes.
    EXPECT_EQ(icon->availableSizes().value(0), QSize(c.size, c.size));
  }
  EXPECT_NE(LoadIcon(140), LoadIcon(141));
  HBITMAP logo = LoadBitmap(134);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->size(), QSize(100, 100));
  EXPECT_EQ(LoadIcon(999), nullptr);
  // 140 names an icon, a string and a menu but no bitmap: each kind of resource has its own
  // numbers.
  EXPECT_EQ(LoadBitmap(140), nullptr);
  // The tray pictures: the idle one is darker than the recording one at the centre.
  const QImage dark = LoadIcon(140)->pixmap(16).toImage(), light = LoadIcon(141)->pixmap(16).toImage();
  EXPECT_LT(dark.pixelColor(8, 8).red(), light.pixelColor(8, 8).red());
  EXPECT_EQ(dark.pixelColor(0, 0).alpha(), 0) << "transparent ground";
  // Both tray pictures are drawn at every size a panel asks for, so none is a scaled 16 px one.
  const QList<QSize> traySizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
  for (std::uint32_t id : {140u, 141u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(LoadIcon(id)->availableSizes(), traySizes);
    // The list above is the stricter check: QIcon scales a larger picture down, so a missing 48 px
    // one could still come back at 48 from the 64 px one.
    for (const QSize& size : traySizes) EXPECT_EQ(LoadIcon(id)->pixmap(size).size(), size);
  }
  // A 32 px picture drawn at 32 px has a soft rim of its own, not a 16 px one doubled:
  // pairs of neighbouring pixels differ somewhere along the centre line.
  const QImage big = LoadIcon(140)->pixmap(32).toImage();
  bool differs = false;
  // Doubling would fill columns 2k and 2k + 1 from the same column k, making each pair (0,1),
  // (2,3) .. (30,31) equal. One unequal pair is enough.
  for (int x = 0; x < 32; x += 2) differs = differs || big.pixel(x, 16) != big.pixel(x + 1, 16);
  EXPECT_TRUE(differs);
}

TEST(ResourcesTest, StringsAndMenusComeFromTheTables) {
  EXPECT_EQ(LoadString(140), "Corvane Tollisk");
  EXPECT_EQ(LoadString(101), "&About Tollisk...");
  EXPECT_EQ(LoadString(7), "");

  auto menu = LoadMenu(140);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->popups.size(), 2u);
  const struct {
    int position;
    const char* name;
    const char* record;
  } popups[] = {{0, "Tray", "&Record"}, {1, "TrayRec", "&Stop Recording"}};
  // The pop-ups differ in name and in the text of item 1; the ids match position by position, so
  // 32772 alone doesn't tell which was shown.
  for (const auto& p : popups) {
    CMenuPopup* popup = GetSubMenu(menu.get(), p.position);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->name, p.name);
    ASSERT_EQ(popup->items.size(), 9u);
    EXPECT_EQ(GetMenuItemID(popup, 0), 32774u);
    EXPECT_EQ(popup->items[1].text, p.record);
    EXPECT_EQ(GetMenuItemID(popup, 1), 32772u);
    EXPECT_EQ(GetMenuItemID(popup, 2), 32775u);
    // Loading leaves the %u in place; no number is filled in yet.
    EXPECT_EQ(popup->items[2].text, "Save the &Last %u Seconds");
    EXPECT_EQ(GetMenuItemID(popup, 3), 32776u);
    EXPECT_EQ(popup->items[3].text, "Save Since the Last Sa&ve");
    EXPECT_EQ(GetMenuItemID(popup, 4), 32785u);
    EXPECT_EQ(popup->items[4].text, "Save the Pas&t...");
    EXPECT_EQ(GetMenuItemID(popup, 5), 32777u);
    EXPECT_EQ(popup->items[5].text, "&Mark");
    EXPECT_EQ(GetMenuItemID(popup, 6), 32786u);
    EXPECT_EQ(popup->items[6].text, "T&he Past...");
    EXPECT_EQ(GetMenuItemID(popup, 7), kNoMenuItem);  // separator
    EXPECT_EQ(GetMenuItemID(popup, 8), 32773u);
    // One past the nine items gives the same value as the separator at 7.
    EXPECT_EQ(GetMenuItemID(popup, 9), kNoMenuItem);
  }
  EXPECT_EQ(GetSubMenu(menu.get(), 2), nullptr);
  EXPECT_EQ(LoadMenu(141), nullptr);
}

TEST(ResourcesTest, TableReadersSkipCommentsAndMalformedLinesAndKeepMenusApart) {
  const char* strings =
      "# comment\r\n"
      "12x\tnot a number\n"
      "5 no tab\n"
      "7\tline\\none\\ttab\r\n"
      "8\t\n";
  // The table holds a backslash and a letter, which become a real newline and tab; the carriage
  // return at the line's end is dropped.
  EXPECT_EQ(FindStringInTable(strings, 7), "line\none\ttab");
  EXPECT_EQ(FindStringInTable(strings, 5), "");
  EXPECT_EQ(FindStringInTable(strings, 12), "");
  // An entry with empty text can't be told from a missing one.
  EXPECT_EQ(FindStringInTable(strings, 8), "");

  const char* menus =
      "1\tan item before any menu\n"
      "MENU 10\n"
      "2\tan item before any pop-up\n"
      "POPUP First\n"
      "3\t&Three\n"
      "0\tan item with id 0\n"
      "SEPARATOR\n"
      "MENU 20\n"
      "POPUP Other\n"
      "4\t&Four\n";
  auto ten = FindMenuInTable(menus, 10);
  ASSERT_NE(ten, nullptr);
  ASSERT_EQ(ten->popups.size(), 1u);
  // Of the three lines after the pop-up, the item with id 0 is dropped, leaving &Three and the
  // separator.
  ASSERT_EQ(ten->popups[0].items.size(), 2u);
  EXPECT_EQ(ten->popups[0].items[0].text, "&Three");
  EXPECT_TRUE(ten->popups[0].items[1].IsSeparator());
  auto twenty = FindMenuInTable(menus, 20);
  ASSERT_NE(twenty, nullptr);
  EXPECT_EQ(twenty->popups[0].items[0].id, 4u);
  EXPECT_EQ(FindMenuInTable(menus, 1), nullptr);
}

// The tables in res/ are data typed by hand; the numbers the code uses live in
// res/Resource.h. Every number a table names must be one the code knows.
TEST(ResourcesTest, TheTablesUseTheNumbersOfTheResourceHeader) {
  // This works one way: a number in the table but not in this set fails, while a command missing
  // from the table goes unnoticed here.
  const std::set<std::uint32_t> commands{ID_TRAY_OPEN, ID_TRAY_RECORD,       ID_TRAY_SAVE_PAST, ID_TRAY_SAVE_NEW,
                                         ID_TRAY_MARK, ID_TRAY_SAVE_STRETCH, ID_TRAY_CLOSE,     ID_TRAY_THE_PAST};
  auto menu = LoadMenu(IDR_TRAY_MENU);
  ASSERT_NE(menu, nullptr);
  for (const auto& popup : menu->popups) {
    for (const auto& item : popup.items) {
      if (!item.IsSeparator()) {
        EXPECT_TRUE(commands.count(item.id)) << popup.name << ": " << item.id;
      }
    }
  }
  for (int id : {IDS_ABOUTBOX, IDS_TRAY_TIP}) EXPECT_FALSE(LoadString(static_cast<std::uint32_t>(id)).empty()) << id;
  for (int id : {IDR_MAINFRAME, IDI_TRAY, IDI_TRAY_REC})
    EXPECT_NE(LoadIcon(static_cast<std::uint32_t>(id)), nullptr) << id;
  EXPECT_NE(LoadBitmap(IDB_LOGO), nullptr);
}

}  // namespace
