#pragma once
// Handing a web address or a local file to the desktop: the help pages and the
// maker's web site open in the user's browser. Tests hand in a fake that
// records what was asked.

#include <string>

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;
  // Opens the URL (https://... or file://...) with the desktop's handler.
  // 1 when the desktop took it, 0 when nothing could open it.
  virtual int OpenUrl(const std::string& url) = 0;
};

// QDesktopServices::openUrl.
class CQtDesktopServices : public IDesktopServices {
 public:
  int OpenUrl(const std::string& url) override;
};
