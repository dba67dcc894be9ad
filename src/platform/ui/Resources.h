// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's resources by number: icons, the logo bitmap, the string table
// and the menu table, kept in res/ and built into the program.
//
// Icons and bitmaps are loaded once and shared for the life of the process, so
// the same id always gives the same handle and nobody frees one.
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIcon;
class QPixmap;

using HICON = const QIcon*;
using HBITMAP = const QPixmap*;

// Null when the program has no icon or bitmap of that id.
HICON LoadIcon(std::uint32_t id);
HBITMAP LoadBitmap(std::uint32_t id);
// The file inside the built-in resources, for places that want a path (":/..."); empty when none.
std::string IconResourcePath(std::uint32_t id);

// The string of that id, or empty when there is none.
std::string LoadString(std::uint32_t id);

constexpr std::uint32_t kNoMenuItem = 0xFFFFFFFFu;

struct CMenuItem {
  std::uint32_t id = 0;  // 0 for a separator
  std::string text;      // empty for a separator
  bool IsSeparator() const { return id == 0 && text.empty(); }
};

struct CMenuPopup {
  std::string name;
  std::vector<CMenuItem> items;
  int defaultItem = -1;  // position of the default item, -1 for none
};

struct CMenu {
  std::uint32_t id = 0;
  std::vector<CMenuPopup> popups;
};

// A fresh copy of the menu of that id (the caller may change it), or null when there is none.
std::unique_ptr<CMenu> LoadMenu(std::uint32_t id);
// The pop-up at a position, or null.
CMenuPopup* GetSubMenu(CMenu* menu, int position);
// The command id of the item at a position; kNoMenuItem for a separator or no item.
std::uint32_t GetMenuItemID(const CMenuPopup* popup, int position);
// By position only. Returns 1, or 0 when there is no item at that position.
int SetMenuDefaultItem(CMenuPopup* popup, int position);

// The two table readers, open to tests. Lines starting with '#' and empty lines are skipped.
// String table: "<id>\t<text>", where "\t" and "\n" in the text stand for a tab and a line break.
std::string FindStringInTable(std::string_view table, std::uint32_t id);
// Menu table: "MENU <id>", "POPUP <name>", "<id>\t<text>", "SEPARATOR".
std::unique_ptr<CMenu> FindMenuInTable(std::string_view table, std::uint32_t id);
