// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Handing a web address or a local file to the desktop: the help pages and the
// maker's web site open in the user's browser. Tests hand in a fake that
// records what was asked.

#include <functional>
#include <string>

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;
  // Opens the URL (https://... or file://...) with the desktop's handler.
  // 0 when nothing could take it. 1 when it was handed on; should the handler
  // find later that it cannot open it, onFailure (when given) runs then, once,
  // on the user-interface thread.
  virtual int OpenUrl(const std::string& url, std::function<void()> onFailure = {}) = 0;
};

// The desktop's opener, xdg-open, run without waiting for it: its exit status
// tells whether something opened the address (it may wait for the browser it
// started). Without xdg-open, QDesktopServices::openUrl.
class CQtDesktopServices : public IDesktopServices {
 public:
  int OpenUrl(const std::string& url, std::function<void()> onFailure = {}) override;
};
