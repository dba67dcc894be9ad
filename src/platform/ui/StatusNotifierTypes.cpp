// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/StatusNotifierTypes.h"

#include <QDBusMetaType>

// Marshals the icon, tooltip and menu structs to and from D-Bus arguments, each as one structure.
// The order in which the fields are streamed is the wire signature, so the two operators of a pair
// must change together. The menu layout is the one recursive type: its children travel inside
// variants. RegisterStatusNotifierTypes makes the operators known to Qt's meta-type system, which
// must happen before such a value is sent or read in a QVariant.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
  arg.beginStructure();
  arg << p.width << p.height << p.bytes;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
  arg.beginStructure();
  arg >> p.width >> p.height >> p.bytes;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
  arg.beginStructure();
  arg << t.iconName << t.pixmaps << t.title << t.text;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
  arg.beginStructure();
  arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
  arg.endStructure();
  return arg;
}

// (ia{sv}av): the children go as variants, each holding a node of the same form.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayoutItem& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  // Naming the element type lets an item without children still write a valid empty array (av).
  arg.beginArray(QMetaType::fromType<QDBusVariant>());
  // Writing the variant runs this same operator for the child, so the type must be registered by
  // then.
  for (const MenuLayoutItem& child : item.children) arg << QDBusVariant(QVariant::fromValue(child));
  arg.endArray();
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayoutItem& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  // The loop below only appends, so children already in the target would otherwise stay.
  item.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant v;
    arg >> v;
    MenuLayoutItem child;
    // A structure inside a variant arrives as a still packed QDBusArgument; streaming it out calls
    // this operator again, one level deeper, until a node has an empty array.
    qvariant_cast<QDBusArgument>(v.variant()) >> child;
    item.children.append(child);
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemPropertyNames& item) {
  arg.beginStructure();
  arg << item.id << item.names;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemPropertyNames& item) {
  arg.beginStructure();
  arg >> item.id >> item.names;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& e) {
  arg.beginStructure();
  arg << e.id << e.eventId << e.data << e.timestamp;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& e) {
  arg.beginStructure();
  arg >> e.id >> e.eventId >> e.data >> e.timestamp;
  arg.endStructure();
  return arg;
}

void RegisterStatusNotifierTypes() {
  // The static's initializer runs once per process, so later calls cost nothing. The list types
  // need entries of their own.
  static const bool done = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemPropertyNames>();
    qDBusRegisterMetaType<MenuItemPropertyNamesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    return true;
  }();
  (void)done;
}
