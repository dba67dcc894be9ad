// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The D-Bus types of the StatusNotifierItem and the menu it exports: icon
// pixmaps, the tooltip and the menu layout, with their marshalling. Both the
// item and the test host use them.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One picture: width, height and ARGB32 pixels in network byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using SniPixmapList = QList<SniPixmap>;

struct SniToolTip {
  QString iconName;
  SniPixmapList pixmaps;
  QString title;
  QString text;
};

// One node of the menu's layout: its id, its properties and its children.
struct MenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayoutItem> children;
};

// The properties of one item, as ItemsPropertiesUpdated and GetGroupProperties carry them.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// Property names removed from one item.
struct MenuItemPropertyNames {
  int id = 0;
  QStringList names;
};
using MenuItemPropertyNamesList = QList<MenuItemPropertyNames>;

// One event of EventGroup.
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(MenuLayoutItem)
Q_DECLARE_METATYPE(MenuItemProperties)
Q_DECLARE_METATYPE(MenuItemPropertyNames)
Q_DECLARE_METATYPE(MenuEvent)

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemPropertyNames& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemPropertyNames& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& e);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& e);

// Registers the types with Qt's D-Bus layer; safe to call more than once.
void RegisterStatusNotifierTypes();
