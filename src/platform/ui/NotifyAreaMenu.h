// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pop-up menus shown at the pointer, as the tray icon's menu. The real form is
// a QMenu; tests hand in a recording fake. User-interface thread only.

#include "platform/ui/Resources.h"

#include <QPoint>

class QObject;

// TrackPopupMenu flags.
constexpr unsigned TPM_LEFTALIGN = 0x0000;
constexpr unsigned TPM_RIGHTBUTTON = 0x0002;
constexpr unsigned TPM_RIGHTALIGN = 0x0008;
constexpr unsigned TPM_RETURNCMD = 0x0100;  // return the chosen command instead of posting it

class IPopupMenuHost {
 public:
  virtual ~IPopupMenuHost() = default;
  virtual QPoint GetCursorPos() = 0;
  // Raises and activates the window when it is a widget. Returns nonzero when it is.
  virtual int SetForegroundWindow(QObject* window) = 0;
  // Shows the pop-up with its corner at pos (the right corner with TPM_RIGHTALIGN)
  // until an item is chosen or the menu is dismissed. A chosen item is posted to
  // owner as WM_COMMAND with its command id. Returns nonzero when the menu was shown;
  // with TPM_RETURNCMD nothing is posted and the result is the chosen command, 0 for none.
  virtual int TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) = 0;
};
