// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/StatusNotifierItem.h"

#include "platform/ui/StatusNotifierTypes.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QtEndian>
#include <utility>

namespace {

// Publishes a tray icon and its menu on D-Bus and passes the host's clicks back to the program.
// CStatusNotifierItem holds the state; two adaptors, one for the icon and one for the menu, answer
// the host's reads from it and turn its change signals into bus signals. Setters store the new
// value before they signal, because the adaptors and the host read the item again in response.
// Register claims a bus name and exports both objects before it tells the watcher. Clicks are
// queued on the event loop, so the bus call is answered before a handler runs.
constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Hosts learn this path from the Menu property, whereas the item's own path is the one they expect
// by convention.
constexpr const char* kMenuPath = "/MenuBar";

// The sizes handed to the host when the icon names none of its own.
constexpr int kFallbackSizes[] = {16, 22, 24, 32, 48, 64};

// Renders the icon once per size, so the host can pick the closest one. A null icon gives an empty
// list, and a size that yields no image is left out.
QList<SniPixmap> Pixmaps(const QIcon& icon) {
  QList<SniPixmap> out;
  if (icon.isNull()) return out;
  QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty())
    for (int s : kFallbackSizes) sizes.append(QSize(s, s));
  for (const QSize& size : sizes) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    SniPixmap p;
    p.width = image.width();
    p.height = image.height();
    // Four bytes a pixel without row padding: a 22x22 picture takes 1936 bytes. The width is
    // widened first so that the product is not computed in int.
    p.bytes.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* to = reinterpret_cast<quint32*>(p.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // The protocol wants the bytes in the order A, R, G, B. A little-endian machine keeps
      // 0xAARRGGBB as B, G, R, A, so each pixel is swapped there.
      for (int x = 0; x < image.width(); ++x) *to++ = qToBigEndian(row[x]);
    }
    out.append(p);
  }
  return out;
}

// The program's menus mark the access key with '&'; the menu protocol with '_'.
QString MenuLabel(const QString& text) {
  // "Save && E&xit_1" becomes "Save & E_xit__1": a doubled '&' is a literal one, a single '&'
  // marks the access key, and a literal '_' is doubled so that it is not taken for a mark.
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += c;
        ++i;
      } else {
        out += QLatin1Char('_');
      }
    } else if (c == QLatin1Char('_')) {
      out += QStringLiteral("__");
    } else {
      out += c;
    }
  }
  return out;
}

QVariantMap EntryProperties(const CStatusNotifierItem::MenuEntry& e) {
  QVariantMap p;
  if (e.separator) {
    p.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    p.insert(QStringLiteral("label"), MenuLabel(e.label));
    // Written out even when true, the protocol's default: the update signal lists no removed
    // properties, so leaving it out would hide a change from disabled back to enabled.
    p.insert(QStringLiteral("enabled"), e.enabled);
  }
  p.insert(QStringLiteral("visible"), true);
  return p;
}

// An empty list of names asks for all properties, as the menu protocol defines it.
QVariantMap Filtered(QVariantMap p, const QStringList& names) {
  if (names.isEmpty()) return p;
  // erase returns the following entry; stepping on from an erased iterator would be invalid.
  for (auto it = p.begin(); it != p.end();) it = names.contains(it.key()) ? std::next(it) : p.erase(it);
  return p;
}

}  // namespace

// ---- the D-Bus faces ----

class CSniAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconThemePath READ Empty)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QString IconName READ Empty)
  Q_PROPERTY(QList<SniPixmap> IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ Empty)
  Q_PROPERTY(QList<SniPixmap> OverlayIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionIconName READ Empty)
  Q_PROPERTY(QList<SniPixmap> AttentionIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ Empty)
  Q_PROPERTY(SniToolTip ToolTip READ ToolTip)
 public:
  // Qt sends an adaptor's signals out on the bus, so the item's signals are chained to those of
  // the same name here.
  CSniAdaptor(QObject* object, CStatusNotifierItem* item) : QDBusAbstractAdaptor(object), m_item(item) {
    connect(item, &CStatusNotifierItem::NewIcon, this, &CSniAdaptor::NewIcon);
    connect(item, &CStatusNotifierItem::NewToolTip, this, &CSniAdaptor::NewToolTip);
    connect(item, &CStatusNotifierItem::NewStatus, this, &CSniAdaptor::NewStatus);
  }
  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const { return m_item->ItemId(); }
  QString Title() const { return m_item->Title(); }
  QString Status() const { return m_item->Status(); }
  int WindowId() const { return 0; }
  // Serves the properties that have nothing to offer. With no icon name given, the host turns to
  // IconPixmap.
  QString Empty() const { return {}; }
  QDBusObjectPath Menu() const { return QDBusObjectPath(QString::fromLatin1(kMenuPath)); }
  // False tells the host that a primary click should call Activate rather than just open the menu.
  bool ItemIsMenu() const { return false; }
  QList<SniPixmap> IconPixmap() const { return Pixmaps(m_item->Icon()); }
  QList<SniPixmap> NoPixmaps() const { return {}; }
  SniToolTip ToolTip() const {
    SniToolTip t;
    t.title = m_item->Title();
    t.text = m_item->ToolTipText();
    return t;
  }

 public slots:
  void Activate(int, int) { Call(m_item->onActivate); }
  void SecondaryActivate(int, int) { Call(m_item->onSecondaryActivate); }
  void ContextMenu(int, int) { Call(m_item->onContextMenu); }
  void Scroll(int, const QString&) {}

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  // Runs after the call has been answered: what it does may open a window.
  void Call(const std::function<void()>& f) {
    // The handler is copied into the queued call, so replacing it meanwhile does no harm. If this
    // adaptor is destroyed first, Qt drops the call.
    if (f)
      QMetaObject::invokeMethod(
          this, [f] { f(); }, Qt::QueuedConnection);
  }
  CStatusNotifierItem* m_item;
};

// Keeps no copy of the menu: each answer is built from the item at the time of the call, so it
// reflects the latest SetMenu.
class CMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
 public:
  CMenuAdaptor(QObject* object, CStatusNotifierItem* item) : QDBusAbstractAdaptor(object), m_item(item) {
    // Sends the full property set of each changed entry. SetMenu has stored the new entries by
    // now, so Properties returns the new values.
    connect(item, &CStatusNotifierItem::MenuPropertiesChanged, this, [this](const std::vector<int>& ids) {
      QList<MenuItemProperties> updated;
      for (int id : ids) updated.append(MenuItemProperties{id, m_item->Properties(id, {})});
      emit ItemsPropertiesUpdated(updated, {});
    });
    // Parent 0 is the root, which makes the host read the whole menu again.
    connect(item, &CStatusNotifierItem::MenuLayoutChanged, this,
            [this](unsigned revision) { emit LayoutUpdated(revision, 0); });
  }
  uint Version() const { return 3; }
  QString TextDirection() const { return QStringLiteral("ltr"); }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, MenuLayoutItem& layout) {
    // An unknown id answers an empty node: the host reads the layout again on the next change.
    if (!m_item->Layout(parentId, recursionDepth, propertyNames, &layout)) layout = MenuLayoutItem{parentId, {}, {}};
    // The return value goes out ahead of the layout argument, and lets the host match this layout
    // with the revision in LayoutUpdated.
    return m_item->Revision();
  }
  QList<MenuItemProperties> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    QList<MenuItemProperties> out;
    // No ids means every entry of the menu. With ids given, unknown ones are skipped without an
    // error.
    if (ids.isEmpty()) {
      for (const auto& e : m_item->Menu())
        out.append(MenuItemProperties{e.id, m_item->Properties(e.id, propertyNames)});
      return out;
    }
    for (int id : ids)
      if (m_item->HasItem(id)) out.append(MenuItemProperties{id, m_item->Properties(id, propertyNames)});
    return out;
  }
  QDBusVariant GetProperty(int id, const QString& name) {
    return QDBusVariant(m_item->Properties(id, {name}).value(name));
  }
  void Event(int id, const QString& eventId, const QDBusVariant&, uint) { m_item->MenuEvent(id, eventId); }
  // An unknown id does not stop the group: the other events are still delivered, and the unknown
  // ids are returned.
  QList<int> EventGroup(const QList<MenuEvent>& events) {
    QList<int> errors;
    for (const auto& e : events) {
      if (m_item->HasItem(e.id))
        m_item->MenuEvent(e.id, e.eventId);
      else
        errors.append(e.id);
    }
    return errors;
  }
  // True tells the host to fetch the menu again before showing it. For an id other than the root,
  // the opening handler is not run at all.
  bool AboutToShow(int id) { return id == 0 && m_item->MenuOpening(); }
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    // Holds the root at most when the opening handler changed something; known entries have no
    // submenu to refresh and are passed over.
    QList<int> updates;
    for (int id : ids) {
      if (id == 0) {
        if (m_item->MenuOpening()) updates.append(0);
      } else if (!m_item->HasItem(id)) {
        idErrors.append(id);
      }
    }
    return updates;
  }

 signals:
  void ItemsPropertiesUpdated(const QList<MenuItemProperties>& updated, const QList<MenuItemPropertyNames>& removed);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  CStatusNotifierItem* m_item;
};

// ---- the item ----

CStatusNotifierItem::CStatusNotifierItem(const QDBusConnection& bus, QString itemId, QObject* parent)
    : QObject(parent), m_bus(bus), m_itemId(std::move(itemId)) {
  RegisterStatusNotifierTypes();
  // Each bus path exports the adaptors of one object, so the icon and the menu need an object
  // each. These belong to the item, and the adaptors belong to them.
  m_itemObject = new QObject(this);
  m_menuObject = new QObject(this);
  new CSniAdaptor(m_itemObject, this);
  new CMenuAdaptor(m_menuObject, this);
}

CStatusNotifierItem::~CStatusNotifierItem() {
  // A failed Register withdraws what it had claimed, so without m_registered there is nothing to
  // undo.
  if (!m_registered) return;
  m_bus.unregisterObject(QString::fromLatin1(kItemPath));
  m_bus.unregisterObject(QString::fromLatin1(kMenuPath));
  (void)m_bus.unregisterService(m_service);
}

// Returns 1 when the item is on the bus, also on a repeated call, and 0 on failure, after which it
// may be called again.
int CStatusNotifierItem::Register() {
  if (m_registered) return 1;
  if (!m_bus.isConnected()) return 0;
  // One name per item of this process, as the protocol's hosts expect it.
  static int counter = 0;  // user-interface thread only
  // The first item of process 4321 is named org.kde.StatusNotifierItem-4321-1. A failed attempt
  // uses up its number, so the next try asks for a new name.
  m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
  if (!m_bus.registerService(m_service)) return 0;
  const auto exported = QDBusConnection::ExportAdaptors;
  if (!m_bus.registerObject(QString::fromLatin1(kItemPath), m_itemObject, exported) ||
      !m_bus.registerObject(QString::fromLatin1(kMenuPath), m_menuObject, exported)) {
    m_bus.unregisterObject(QString::fromLatin1(kItemPath));
    (void)m_bus.unregisterService(m_service);
    return 0;
  }
  m_registered = true;
  // Sent last, since a host may read the properties as soon as it hears of the name; both objects
  // have to be there by then.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherService),
      QStringLiteral("RegisterStatusNotifierItem"));
  call << m_service;
  // Not waited for: the watcher may be busy; it shows the item when it gets to it.
  (void)m_bus.asyncCall(call);
  return 1;
}

QString CStatusNotifierItem::Title() const {
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? m_itemId : name;
}

void CStatusNotifierItem::SetIcon(const QIcon& icon) {
  // QIcon has no equality test. Copies of one icon share the key, but an icon built afresh from
  // the same picture has another and is announced again.
  if (icon.cacheKey() == m_icon.cacheKey()) return;
  m_icon = icon;
  emit NewIcon();
}

void CStatusNotifierItem::SetToolTip(const QString& text) {
  if (text == m_toolTip) return;
  m_toolTip = text;
  emit NewToolTip();
}

// Hiding leaves the item registered; the host is told through the status alone.
void CStatusNotifierItem::SetVisible(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  emit NewStatus(Status());
}

// Compares ids and separators by position to choose the signal. If entries 1, 2, 3 come back with
// only 2 relabelled, the revision stays and MenuPropertiesChanged carries 2; the order 1, 3, 2
// raises the revision and signals a new layout. Returns whether anything changed.
bool CStatusNotifierItem::SetMenu(const std::vector<MenuEntry>& entries) {
  bool sameShape = entries.size() == m_menu.size();
  for (std::size_t i = 0; sameShape && i < entries.size(); ++i)
    sameShape = entries[i].id == m_menu[i].id && entries[i].separator == m_menu[i].separator;
  if (!sameShape) {
    m_menu = entries;
    ++m_revision;
    emit MenuLayoutChanged(m_revision);
    return true;
  }
  // Collected before m_menu is overwritten, as the old entries are needed for the comparison.
  std::vector<int> changed;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!(entries[i] == m_menu[i])) changed.push_back(entries[i].id);
  m_menu = entries;
  if (changed.empty()) return false;
  emit MenuPropertiesChanged(changed);
  return true;
}

bool CStatusNotifierItem::HasItem(int id) const {
  for (const auto& e : m_menu)
    if (e.id == id) return true;
  return false;
}

QVariantMap CStatusNotifierItem::Properties(int id, const QStringList& names) const {
  // The root is not in m_menu; this property tells the host that it has children.
  if (id == 0) return Filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
  for (const auto& e : m_menu)
    if (e.id == id) return Filtered(EntryProperties(e), names);
  return {};
}

// Leaves out untouched when it returns false, so the caller has to fill in its own answer.
bool CStatusNotifierItem::Layout(int parentId, int depth, const QStringList& names, MenuLayoutItem* out) const {
  if (parentId != 0 && !HasItem(parentId)) return false;
  *out = MenuLayoutItem{parentId, Properties(parentId, names), {}};
  // The menu is one level deep, so a depth of 1 and the unlimited -1 give the same result, and 0
  // gives the root alone.
  if (parentId == 0 && depth != 0)
    for (const auto& e : m_menu) out->children.append(MenuLayoutItem{e.id, Properties(e.id, names), {}});
  return true;
}

bool CStatusNotifierItem::MenuOpening() {
  // Both are compared afterwards because a changed label or enabled state leaves the revision as
  // it was.
  const unsigned revision = m_revision;
  const std::vector<MenuEntry> before = m_menu;
  if (onMenuOpening) onMenuOpening();
  return revision != m_revision || !(before == m_menu);
}

void CStatusNotifierItem::MenuEvent(int id, const QString& eventId) {
  // Hosts also report events such as "hovered" and "opened", which call for no action here.
  if (eventId != QLatin1String("clicked")) return;
  for (const auto& e : m_menu) {
    if (e.id != id) continue;
    // Checked against the present menu, since the host may still be showing an entry that has been
    // disabled since.
    if (e.separator || !e.enabled || !onMenuItem) return;
    // After the answer: the command may open a dialog with a loop of its own.
    auto f = onMenuItem;
    // Carries copies of the handler and the id, so a menu rebuilt in the meantime does not affect
    // it; Qt drops the call if the item is destroyed first.
    QMetaObject::invokeMethod(
        this, [f, id] { f(id); }, Qt::QueuedConnection);
    return;
  }
}

#include "StatusNotifierItem.moc"
