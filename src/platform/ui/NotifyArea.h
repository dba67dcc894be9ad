// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification area (system tray): add, change and remove one icon by its
// record, and have mouse events on it come back to a window as its callback
// message. The real form is Qt's tray icon; tests hand in a recording fake.
// User-interface thread only.

#include "platform/messages/Messages.h"
#include "platform/ui/Resources.h"

#include <QPointer>
#include <cstdint>

// Actions.
constexpr std::uint32_t NIM_ADD = 0;
constexpr std::uint32_t NIM_MODIFY = 1;
constexpr std::uint32_t NIM_DELETE = 2;
// Which members of the record a call carries.
constexpr std::uint32_t NIF_MESSAGE = 1;
constexpr std::uint32_t NIF_ICON = 2;
constexpr std::uint32_t NIF_TIP = 4;

// Mouse messages, delivered in lParam of the callback message.
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;      // 512
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;    // 513
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;      // 514
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;  // 515
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;    // 516
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;      // 517
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;    // 519
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;      // 520

// The size the record announces of itself: the first form, with a 64-byte tooltip.
constexpr std::uint32_t kNotifyIconDataSize = 88;
constexpr std::size_t kNotifyTipSize = 64;  // 63 characters and the terminating zero

// The record of one icon.
struct NOTIFYICONDATA {
  std::uint32_t cbSize = 0;
  QPointer<QObject> hWnd;  // receives the callback message; null once it is gone
  std::uint32_t uID = 0;
  std::uint32_t uFlags = 0;
  std::uint32_t uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[kNotifyTipSize] = {};
};

// Nonzero when the window still exists.
inline int IsWindow(const QPointer<QObject>& window) { return window.isNull() ? 0 : 1; }

// The name of the message posted to every window that has used the notification
// area when the tray host comes back (its number from RegisterWindowMessage).
constexpr const char* kTaskbarCreatedName = "TaskbarCreated";

class INotifyArea {
 public:
  virtual ~INotifyArea() = default;
  // Carries out the action on the icon (hWnd, uID) with the members uFlags names.
  // NIM_ADD adds it (re-adds it when the host has it already), NIM_MODIFY
  // changes it, NIM_DELETE removes it. Returns 1 on success, 0 on failure.
  virtual int Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) = 0;
  // 1 when a tray host is there to show icons, 0 when none is.
  virtual int IsTrayAvailable() = 0;
  // The window's menu for the icon (hWnd, uID) changed without a command from
  // it (a take started from the window). A host that shows the menu itself
  // and keeps what it read is given the menu again; others ask each time.
  virtual void MenuChanged(const NOTIFYICONDATA& data) { (void)data; }
};
