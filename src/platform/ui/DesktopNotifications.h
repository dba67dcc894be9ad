// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passing messages through the desktop's notification server: for what the
// program did while the user may not be looking (a recording saved under its
// automatic name, one moved to the trash). They add to the message boxes,
// never replace them. Tests hand in a fake that records the notices.
// User-interface thread only.

#include <memory>
#include <string>

class QDBusConnection;

class IDesktopNotifier {
 public:
  virtual ~IDesktopNotifier() = default;
  // Sends one notice. Returns 1 when a notification server was there to take
  // it, 0 when there is none (then nothing is sent). Never waits for the server.
  virtual int Notify(const std::string& summary, const std::string& body) = 0;
};

// org.freedesktop.Notifications on a D-Bus bus: the session bus, or one given.
class CDBusNotifier : public IDesktopNotifier {
 public:
  CDBusNotifier();  // the session bus
  explicit CDBusNotifier(const QDBusConnection& bus);
  ~CDBusNotifier() override;
  CDBusNotifier(const CDBusNotifier&) = delete;
  CDBusNotifier& operator=(const CDBusNotifier&) = delete;

  int Notify(const std::string& summary, const std::string& body) override;

 private:
  std::unique_ptr<QDBusConnection> m_bus;
};
