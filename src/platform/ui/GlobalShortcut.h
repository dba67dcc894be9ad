// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's global shortcuts registered with the desktop's
// GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts on the
// session bus): one session is created, every shortcut bound in it with one
// call (the desktop asks the user which keys; none are suggested), and each
// activation calls the handler of its shortcut. One session, because the
// portal binds a session's shortcuts once and the session's tokens are the
// program's own. Where the portal is missing or refuses, nothing happens and
// the desktop action is the way. User-interface thread only; every bus call
// is asynchronous.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGlobalShortcutPortal;
class QDBusConnection;

// `id` names a shortcut to the portal, `description` is what the desktop
// shows for it.
struct CShortcutEntry {
  std::string id;
  std::string description;
};

class CGlobalShortcut {
 public:
  // The portal is asked on the session bus, or on `bus`.
  CGlobalShortcut(const std::string& id, const std::string& description);
  CGlobalShortcut(const std::string& id, const std::string& description, const QDBusConnection& bus);
  explicit CGlobalShortcut(const std::vector<CShortcutEntry>& shortcuts);
  CGlobalShortcut(const std::vector<CShortcutEntry>& shortcuts, const QDBusConnection& bus);
  ~CGlobalShortcut();
  CGlobalShortcut(const CGlobalShortcut&) = delete;
  CGlobalShortcut& operator=(const CGlobalShortcut&) = delete;

  // The handler of an activation of the first shortcut, or of the one named
  // `id`; the first non-empty handler starts the registration of them all.
  // Empty: that shortcut's activations are ignored from now on.
  void Watch(std::function<void()> onActivated);
  void Watch(const std::string& id, std::function<void()> onActivated);

 private:
  std::unique_ptr<CGlobalShortcutPortal> m_pPortal;
};
