// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Resources.h"

#include "res/Resource.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <charconv>
#include <map>

// The built-in resource file lives in a static library, so it is brought in on
// first use. (Outside any namespace: the macro declares the resource's entry.)
static void InitResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(tollisk);
    return true;
  }();
  (void)done;
}

namespace {

struct ImageEntry {
  std::uint32_t id;
  const char* path;
  // The same picture drawn for each tray size, "%1" standing for the size;
  // null when the one picture is all there is.
  const char* sizedPath = nullptr;
};
// Which picture stands behind each icon and bitmap number.
constexpr ImageEntry kIcons[] = {
    {IDR_MAINFRAME, ":/tollisk/icon128.png"},
    {IDI_TRAY, ":/tollisk/icon140.png", ":/tollisk/tray/icon140-%1.png"},
    {IDI_TRAY_REC, ":/tollisk/icon141.png", ":/tollisk/tray/icon141-%1.png"},
};
constexpr ImageEntry kBitmaps[] = {
    {IDB_LOGO, ":/tollisk/logo134.png"},
};

// The sizes a tray draws its icons at: small panels, 22/24 px panels, 2x screens.
constexpr int kTraySizes[] = {16, 22, 24, 32, 48, 64};

template <std::size_t N>
const ImageEntry* FindEntry(const ImageEntry (&table)[N], std::uint32_t id) {
  for (const auto& e : table)
    if (e.id == id) return &e;
  return nullptr;
}
template <std::size_t N>
const char* FindPath(const ImageEntry (&table)[N], std::uint32_t id) {
  const ImageEntry* e = FindEntry(table, id);
  return e == nullptr ? nullptr : e->path;
}

QIcon* NewPicture(const QIcon*, const ImageEntry& entry) {
  if (entry.sizedPath == nullptr) return new QIcon(QString::fromLatin1(entry.path));
  auto* icon = new QIcon;
  for (int size : kTraySizes) icon->addFile(QString::fromLatin1(entry.sizedPath).arg(size), QSize(size, size));
  return icon;
}
QPixmap* NewPicture(const QPixmap*, const ImageEntry& entry) { return new QPixmap(QString::fromLatin1(entry.path)); }

std::string ReadResourceText(const char* path) {
  InitResources();
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

const std::string& StringTable() {
  static const std::string text = ReadResourceText(":/tollisk/strings.txt");
  return text;
}
const std::string& MenuTable() {
  static const std::string text = ReadResourceText(":/tollisk/menus.txt");
  return text;
}

// Calls f(line) for every line that is neither empty nor a comment, until f returns false.
template <class F>
void ForEachLine(std::string_view table, F f) {
  while (!table.empty()) {
    std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!f(line)) return;
  }
}

bool ParseId(std::string_view text, std::uint32_t* id) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *id);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits "<id>\t<text>". Returns false when the line has no such form.
bool SplitIdLine(std::string_view line, std::uint32_t* id, std::string_view* text) {
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos || !ParseId(line.substr(0, tab), id)) return false;
  *text = line.substr(tab + 1);
  return true;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == 'n')) {
      out += text[i + 1] == 't' ? '\t' : '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr std::string_view kMenuKeyword = "MENU ";
constexpr std::string_view kPopupKeyword = "POPUP ";
constexpr std::string_view kSeparatorKeyword = "SEPARATOR";

}  // namespace

namespace {

// Icons and bitmaps are loaded once by their id and shared for the life of the
// process, never freed, like the program's own resources.
template <class Picture, class Table>
const Picture* LoadShared(const Table& table, std::uint32_t id) {
  static auto* cache = new std::map<std::uint32_t, Picture*>;
  auto it = cache->find(id);
  if (it != cache->end()) return it->second;
  const ImageEntry* entry = FindEntry(table, id);
  if (entry == nullptr) return nullptr;
  InitResources();
  Picture* picture = NewPicture(static_cast<const Picture*>(nullptr), *entry);
  if (picture->isNull()) {
    delete picture;
    return nullptr;
  }
  cache->emplace(id, picture);
  return picture;
}

}  // namespace

HICON LoadIcon(std::uint32_t id) { return LoadShared<QIcon>(kIcons, id); }

HBITMAP LoadBitmap(std::uint32_t id) {
  // On a screen with more device pixels than pixels the picture drawn for
  // twice the resolution (name@2x.png) is taken, where there is one, instead
  // of the plain one enlarged.
  static auto* sharp = new std::map<std::uint32_t, QPixmap*>;
  if (auto it = sharp->find(id); it != sharp->end()) return it->second;
  const char* path = FindPath(kBitmaps, id);
  if (path != nullptr && QGuiApplication::instance() != nullptr && qGuiApp->devicePixelRatio() > 1) {
    InitResources();
    QString name = QString::fromLatin1(path);
    name.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
    if (QFile::exists(name)) {
      auto* picture = new QPixmap(name);
      if (!picture->isNull()) {
        picture->setDevicePixelRatio(2);
        sharp->emplace(id, picture);
        return picture;
      }
      delete picture;
    }
  }
  return LoadShared<QPixmap>(kBitmaps, id);
}

std::string IconResourcePath(std::uint32_t id) {
  const char* path = FindPath(kIcons, id);
  return path == nullptr ? std::string() : std::string(path);
}

// The tables' texts in the user's language.
std::string LoadString(std::uint32_t id) {
  const std::string text = FindStringInTable(StringTable(), id);
  return text.empty() ? text : QCoreApplication::translate("String", text.c_str()).toStdString();
}

std::unique_ptr<CMenu> LoadMenu(std::uint32_t id) {
  std::unique_ptr<CMenu> menu = FindMenuInTable(MenuTable(), id);
  if (menu == nullptr) return menu;
  for (CMenuPopup& popup : menu->popups)
    for (CMenuItem& item : popup.items)
      if (!item.text.empty()) item.text = QCoreApplication::translate("Menu", item.text.c_str()).toStdString();
  return menu;
}

std::string FindStringInTable(std::string_view table, std::uint32_t id) {
  std::string found;
  ForEachLine(table, [&](std::string_view line) {
    std::uint32_t lineId = 0;
    std::string_view text;
    if (SplitIdLine(line, &lineId, &text) && lineId == id) {
      found = Unescape(text);
      return false;
    }
    return true;
  });
  return found;
}

std::unique_ptr<CMenu> FindMenuInTable(std::string_view table, std::uint32_t id) {
  std::unique_ptr<CMenu> menu;
  bool inside = false;
  ForEachLine(table, [&](std::string_view line) {
    if (line.substr(0, kMenuKeyword.size()) == kMenuKeyword) {
      if (inside) return false;  // the next menu begins: ours is complete
      std::uint32_t menuId = 0;
      if (ParseId(line.substr(kMenuKeyword.size()), &menuId) && menuId == id) {
        inside = true;
        menu = std::make_unique<CMenu>();
        menu->id = id;
      }
      return true;
    }
    if (!inside) return true;
    if (line.substr(0, kPopupKeyword.size()) == kPopupKeyword) {
      menu->popups.push_back({std::string(line.substr(kPopupKeyword.size())), {}, -1});
      return true;
    }
    if (menu->popups.empty()) return true;  // an item before any pop-up has nowhere to go
    auto& items = menu->popups.back().items;
    std::uint32_t itemId = 0;
    std::string_view text;
    if (line == kSeparatorKeyword)
      items.push_back({});
    else if (SplitIdLine(line, &itemId, &text) && itemId != 0 && !text.empty())
      items.push_back({itemId, Unescape(text)});
    return true;
  });
  return menu;
}

CMenuPopup* GetSubMenu(CMenu* menu, int position) {
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->popups.size()) return nullptr;
  return &menu->popups[static_cast<std::size_t>(position)];
}

std::uint32_t GetMenuItemID(const CMenuPopup* popup, int position) {
  if (popup == nullptr || position < 0 || static_cast<std::size_t>(position) >= popup->items.size()) return kNoMenuItem;
  const CMenuItem& item = popup->items[static_cast<std::size_t>(position)];
  return item.IsSeparator() ? kNoMenuItem : item.id;
}

int SetMenuDefaultItem(CMenuPopup* popup, int position) {
  if (popup == nullptr || position < 0 || static_cast<std::size_t>(position) >= popup->items.size()) return 0;
  popup->defaultItem = position;
  return 1;
}
