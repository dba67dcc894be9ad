// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pop-up menu host for tests: records what would be shown and, when asked,
// posts a chosen command to the owner (or returns it, with TPM_RETURNCMD) as
// the real menu does.

#include "platform/messages/Messages.h"
#include "platform/ui/NotifyAreaMenu.h"

#include <vector>

class CFakePopupMenuHost : public IPopupMenuHost {
 public:
  struct Track {
    CMenuPopup popup;
    unsigned flags;
    QPoint pos;
    QObject* owner;
  };

  QPoint GetCursorPos() override { return cursor; }
  int SetForegroundWindow(QObject* window) override {
    foreground.push_back(window);
    return 1;
  }
  int TrackPopupMenu(const CMenuPopup& popup, unsigned flags, QPoint pos, QObject* owner) override {
    tracks.push_back({popup, flags, pos, owner});
    if ((flags & TPM_RETURNCMD) != 0) return static_cast<int>(choose);
    if (choose != 0) PostMessage(owner, WM_COMMAND, MAKEWPARAM(choose, BN_CLICKED), 0);
    return 1;
  }

  QPoint cursor{640, 700};
  std::uint32_t choose = 0;  // the command the user picks; 0 dismisses the menu
  std::vector<QObject*> foreground;
  std::vector<Track> tracks;
};
