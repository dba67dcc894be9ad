// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One global shortcut registered with the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus): a session is
// created, the shortcut bound (the desktop asks the user which keys; none are
// suggested), and each activation calls the handler. Where the portal is
// missing or refuses, nothing happens and the desktop action is the way.
// User-interface thread only; every bus call is asynchronous.

#include <functional>
#include <memory>
#include <string>

class CGlobalShortcutPortal;
class QDBusConnection;

class CGlobalShortcut {
 public:
  // `id` names the shortcut to the portal, `description` is what the
  // desktop shows for it. The portal is asked on the session bus, or on `bus`.
  CGlobalShortcut(const std::string& id, const std::string& description);
  CGlobalShortcut(const std::string& id, const std::string& description, const QDBusConnection& bus);
  ~CGlobalShortcut();
  CGlobalShortcut(const CGlobalShortcut&) = delete;
  CGlobalShortcut& operator=(const CGlobalShortcut&) = delete;

  // The handler of an activation; the first non-empty one starts the
  // registration. Empty: activations are ignored from now on.
  void Watch(std::function<void()> onActivated);

 private:
  std::unique_ptr<CGlobalShortcutPortal> m_pPortal;
};
