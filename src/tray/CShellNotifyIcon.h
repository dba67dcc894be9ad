// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One icon in the notification area: its record, adding, changing and removing
// it, the default reaction to mouse events on it, and adding it again after the
// tray host came back. One resource id names the icon, the tooltip string and
// the pop-up menu. User-interface thread only.
//
// The record's icon is non-null exactly while the object believes its icon to
// be in the tray. A failed change of icon or tooltip makes it forget the icon,
// so the next ShowIcon adds it anew.

#include "platform/messages/Messages.h"
#include "platform/ui/NotifyArea.h"

#include <cstdint>
#include <string_view>

class IPopupMenuHost;

class CShellNotifyIcon {
 public:
  // No call reaches the notification area here. The menu host is needed only
  // for the pop-up menu of OnIconNotify and may be null.
  CShellNotifyIcon(std::uint32_t resourceId, INotifyArea* notifyArea, IPopupMenuHost* menus = nullptr);
  // Removes the icon if it is shown. (Not virtual: nothing derives to delete through it.)
  ~CShellNotifyIcon();
  CShellNotifyIcon(const CShellNotifyIcon&) = delete;
  CShellNotifyIcon& operator=(const CShellNotifyIcon&) = delete;

  // The window that receives the callback message and owns the menus.
  void SetTarget(QObject* window, std::uint32_t callbackMessage);
  // A nonzero id shows that resource's icon and tooltip (adding or changing
  // the icon); 0 removes the icon. Returns 1 on success, 0 on failure.
  int ShowIcon(std::uint32_t resourceId);
  // Returns 1 when the icon is unchanged or the change succeeded.
  int ChangeIcon(HICON icon);
  int ChangeTip(std::string_view text);
  // The window's menu for the icon changed (Record became Stop Recording).
  void MenuChanged();
  // Adds, changes or removes (icon null) the icon; a tooltip, when given, replaces the stored one.
  int UpdateIcon(HICON icon, const char* tip);

  // The default mouse handler: a right click shows the first pop-up of the
  // menu, a double click sends its first item's command. Returns 1 when handled.
  virtual LRESULT OnIconNotify(WPARAM wParam, LPARAM lParam);
  // Adds the icon again when it was shown. Returns 0.
  virtual LRESULT OnShellRestart(WPARAM wParam, LPARAM lParam);

  const NOTIFYICONDATA& IconData() const { return m_iconData; }

 private:
  NOTIFYICONDATA m_iconData;
  INotifyArea* m_pNotifyArea;
  IPopupMenuHost* m_pMenus;
};

// Copies text into a tooltip buffer: at most 63 bytes, always terminated, and
// never ending inside a multi-byte character.
void CopyNotifyTip(char (&tip)[kNotifyTipSize], std::string_view text);
