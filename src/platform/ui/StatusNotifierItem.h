// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One icon on a StatusNotifierItem host (the tray of most Linux desktops and of
// every Wayland session), spoken over D-Bus by the program itself: the item at
// /StatusNotifierItem and its menu at /MenuBar, registered with the watcher.
//
// The menu keeps its items: their ids stay as long as the menu's shape does,
// and a new text or state goes out as a property change. So a host that kept
// the layout it read earlier still clicks the right item.
// User-interface thread only.

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct MenuLayoutItem;

class CStatusNotifierItem : public QObject {
  Q_OBJECT
 public:
  struct MenuEntry {
    int id = 0;     // the command id, or a number of its own for a separator
    QString label;  // '&' marks the access key, as in the program's menus
    bool separator = false;
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
  };

  // Nothing reaches the bus here. itemId is the item's Id property.
  CStatusNotifierItem(const QDBusConnection& bus, QString itemId, QObject* parent = nullptr);
  // Leaves the bus; the watcher sees the name go.
  ~CStatusNotifierItem() override;

  // Takes a name of its own on the bus, exports the item and its menu and asks
  // the watcher to show it. Returns 1 when the name and objects are there.
  [[nodiscard]] int Register();
  QString ServiceName() const { return m_service; }

  void SetIcon(const QIcon& icon);
  void SetToolTip(const QString& text);
  // Passive asks the host to keep the item out of sight.
  void SetVisible(bool visible);
  // Takes the menu's entries. Same ids in the same order: only the changed
  // items go out (ItemsPropertiesUpdated); another shape is a new layout
  // revision. Returns whether anything changed.
  bool SetMenu(const std::vector<MenuEntry>& entries);
  const std::vector<MenuEntry>& Menu() const { return m_menu; }

  // What the host asks for. Each may be empty.
  std::function<void()> onActivate;           // a click on the item
  std::function<void()> onSecondaryActivate;  // a middle click
  std::function<void()> onContextMenu;        // a host that shows no menu itself
  std::function<void()> onMenuOpening;        // the host is about to show the menu
  std::function<void(int id)> onMenuItem;     // an item was clicked

  // ---- for the adaptors ----
  QString ItemId() const { return m_itemId; }
  QString Title() const;
  QString Status() const { return m_visible ? QStringLiteral("Active") : QStringLiteral("Passive"); }
  const QIcon& Icon() const { return m_icon; }
  QString ToolTipText() const { return m_toolTip; }
  unsigned Revision() const { return m_revision; }
  // The layout below parentId, depth levels deep (-1: all), with the named
  // properties (empty: all). False when there is no such item.
  bool Layout(int parentId, int depth, const QStringList& names, MenuLayoutItem* out) const;
  QVariantMap Properties(int id, const QStringList& names) const;
  bool HasItem(int id) const;
  // An AboutToShow: refills the menu; true when the host should read it again.
  bool MenuOpening();
  void MenuEvent(int id, const QString& eventId);

 signals:
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void MenuPropertiesChanged(const std::vector<int>& ids);
  void MenuLayoutChanged(unsigned revision);

 private:
  QDBusConnection m_bus;
  QString m_itemId;
  QString m_service;
  QIcon m_icon;
  QString m_toolTip;
  bool m_visible = true;
  std::vector<MenuEntry> m_menu;
  unsigned m_revision = 1;
  bool m_registered = false;
  QObject* m_itemObject = nullptr;  // children, holding the D-Bus adaptors
  QObject* m_menuObject = nullptr;
};
