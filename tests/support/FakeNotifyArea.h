// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notification area for tests: records every call with a copy of the record
// and keeps the icons it holds as the real one does (an add replaces, a change
// or removal of an absent icon fails). Any call can be made to fail, and the
// tray host can be missing.

#include "platform/ui/NotifyArea.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

class CFakeNotifyArea : public INotifyArea {
 public:
  struct Call {
    std::uint32_t action;
    std::uint32_t flags;
    std::uint32_t id;
    QObject* window;
    std::uint32_t callbackMessage;
    HICON icon;
    std::string tip;
  };
  struct Shown {
    HICON icon = nullptr;
    std::string tip;
    std::uint32_t callbackMessage = 0;
  };

  int Shell_NotifyIcon(std::uint32_t action, const NOTIFYICONDATA& data) override {
    calls.push_back({action, data.uFlags, data.uID, data.hWnd.data(), data.uCallbackMessage, data.hIcon,
                     std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip))});
    if (failNext > 0) {
      --failNext;
      return 0;
    }
    if (data.cbSize != kNotifyIconDataSize) return 0;
    auto it = icons.find(data.uID);
    switch (action) {
      case NIM_ADD:
        icons[data.uID] = Shown{};
        Apply(icons[data.uID], data);
        return 1;
      case NIM_MODIFY:
        if (it == icons.end()) return 0;
        Apply(it->second, data);
        return 1;
      case NIM_DELETE:
        if (it == icons.end()) return 0;
        icons.erase(it);
        return 1;
      default: return 0;
    }
  }

  int IsTrayAvailable() override { return available; }

  // The shell lost all its icons (the tray host went away and came back).
  void ForgetAll() { icons.clear(); }
  bool IsShown(std::uint32_t id) const { return icons.count(id) != 0; }

  std::vector<Call> calls;
  std::map<std::uint32_t, Shown> icons;
  int failNext = 0;   // the next this many calls fail
  int available = 1;  // whether a tray host is there

 private:
  static void Apply(Shown& shown, const NOTIFYICONDATA& data) {
    if (data.uFlags & NIF_ICON) shown.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) shown.tip = std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip));
    if (data.uFlags & NIF_MESSAGE) shown.callbackMessage = data.uCallbackMessage;
  }
};
