// SPDX-License-Identifier: GPL-3.0-or-later
#include "tray/CShellNotifyIcon.h"

#include "platform/ui/NotifyAreaMenu.h"
#include "platform/ui/Resources.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Keeps one notification area icon up to date through a single record, m_iconData, which is handed
// to INotifyArea with flags naming the parts that count. The hIcon in that record steers
// UpdateIcon: null makes the next icon an add, anything else a modify or a delete. SetTarget has
// to come before ShowIcon, because UpdateIcon passes the callback message only when a window and a
// message are set. Clicks come back through OnIconNotify, which opens the menu or sends its first
// command.
void CopyNotifyTip(char (&tip)[kNotifyTipSize], std::string_view text) {
  // One byte is kept back for the closing zero.
  std::size_t n = std::min(text.size(), kNotifyTipSize - 1);
  // Step back over continuation bytes when the cut falls inside a UTF-8 character.
  if (n < text.size()) {
    // text[start] is the first byte left out. If the cut splits the two bytes C3 A9, it is A9, and
    // the loop steps back to C3 so that both are dropped.
    std::size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
    n = start;
  }
  std::memcpy(tip, text.data(), n);
  tip[n] = 0;
}

CShellNotifyIcon::CShellNotifyIcon(std::uint32_t resourceId, INotifyArea* notifyArea, IPopupMenuHost* menus)
    : m_pNotifyArea(notifyArea), m_pMenus(menus) {
  m_iconData.cbSize = kNotifyIconDataSize;
  // The same id names the icon here, its tip text and, in OnIconNotify, its menu.
  m_iconData.uID = resourceId;
  m_iconData.uCallbackMessage = 0;
  CopyNotifyTip(m_iconData.szTip, LoadString(resourceId));
}

// Removing the icon may still call the notify area, so that object must outlive this one.
CShellNotifyIcon::~CShellNotifyIcon() { ShowIcon(0); }

void CShellNotifyIcon::SetTarget(QObject* window, std::uint32_t callbackMessage) {
  m_iconData.hWnd = window;
  m_iconData.uCallbackMessage = callbackMessage;
}

int CShellNotifyIcon::ShowIcon(std::uint32_t resourceId) {
  if (resourceId == 0) return UpdateIcon(nullptr, nullptr);
  CopyNotifyTip(m_iconData.szTip, LoadString(resourceId));
  // Without a picture of that id this is a removal.
  return UpdateIcon(LoadIcon(resourceId), nullptr);
}

int CShellNotifyIcon::ChangeIcon(HICON icon) {
  m_iconData.uFlags = NIF_ICON;
  // An unchanged icon counts as success without a call to the notify area.
  if (icon == m_iconData.hIcon) return 1;
  m_iconData.hIcon = icon;
  if (m_pNotifyArea != nullptr && m_pNotifyArea->Shell_NotifyIcon(NIM_MODIFY, m_iconData)) return 1;
  // After a failed change the icon counts as gone, so the next ShowIcon with a picture adds it
  // anew. ChangeTip does the same.
  m_iconData.hIcon = nullptr;
  return 0;
}

int CShellNotifyIcon::ChangeTip(std::string_view text) {
  m_iconData.uFlags = NIF_TIP;
  CopyNotifyTip(m_iconData.szTip, text);
  if (m_pNotifyArea != nullptr && m_pNotifyArea->Shell_NotifyIcon(NIM_MODIFY, m_iconData)) return 1;
  m_iconData.hIcon = nullptr;
  return 0;
}

void CShellNotifyIcon::MenuChanged() {
  if (m_pNotifyArea != nullptr && m_iconData.hIcon != nullptr) m_pNotifyArea->MenuChanged(m_iconData);
}

int CShellNotifyIcon::UpdateIcon(HICON icon, const char* tip) {
  m_iconData.uFlags = 0;
  std::uint32_t action;
  if (icon != nullptr) {
    // This must be decided before hIcon is overwritten on the next line, or each add would become
    // a modify.
    action = m_iconData.hIcon != nullptr ? NIM_MODIFY : NIM_ADD;
    m_iconData.hIcon = icon;
    m_iconData.uFlags = NIF_ICON;
  } else {
    if (m_iconData.hIcon == nullptr) return 1;  // nothing to remove
    action = NIM_DELETE;
  }
  if (tip != nullptr) CopyNotifyTip(m_iconData.szTip, tip);
  if (m_iconData.szTip[0] != 0) m_iconData.uFlags |= NIF_TIP;
  // A window that no longer exists gets no message flag.
  if (m_iconData.uCallbackMessage != 0 && IsWindow(m_iconData.hWnd)) m_iconData.uFlags |= NIF_MESSAGE;
  const int ok = m_pNotifyArea != nullptr ? m_pNotifyArea->Shell_NotifyIcon(action, m_iconData) : 0;
  // A failed removal keeps the icon, so a later removal tries again.
  if (action == NIM_DELETE && ok) m_iconData.hIcon = nullptr;
  return ok;
}

LRESULT CShellNotifyIcon::OnShellRestart(WPARAM, LPARAM) {
  HICON shown = m_iconData.hIcon;
  // A restarted shell has lost its icons. Clearing hIcon first makes UpdateIcon add the icon;
  // otherwise it would send a modify for one the shell does not know.
  m_iconData.hIcon = nullptr;
  if (shown != nullptr) UpdateIcon(shown, nullptr);
  return 0;
}

LRESULT CShellNotifyIcon::OnIconNotify(WPARAM, LPARAM lParam) {
  if (lParam != WM_RBUTTONUP && lParam != WM_LBUTTONDBLCLK) return 0;
  std::unique_ptr<CMenu> menu = LoadMenu(m_iconData.uID);
  CMenuPopup* popup = GetSubMenu(menu.get(), 0);
  if (popup == nullptr) return 0;
  QObject* window = m_iconData.hWnd.data();
  if (lParam == WM_RBUTTONUP) {
    if (m_pMenus == nullptr) return 0;
    SetMenuDefaultItem(popup, 0);
    const QPoint pos = m_pMenus->GetCursorPos();
    // The window must be in front before the menu opens, or the menu may stay open when the user
    // clicks elsewhere.
    m_pMenus->SetForegroundWindow(window);
    m_pMenus->TrackPopupMenu(*popup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, pos, window);
    // Lets the menu close properly when the user clicks elsewhere. (The window
    // is looked up again: the menu ran a nested event loop.)
    PostMessage(m_iconData.hWnd.data(), WM_NULL, 0, 0);
  } else {
    // A double click runs the item that the right-click menu marks as its default, item 0.
    SendMessage(window, WM_COMMAND, GetMenuItemID(popup, 0), 0);
  }
  return 1;
}
