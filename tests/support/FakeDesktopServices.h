#pragma once
// A desktop for tests: records every address it is asked to open and answers
// with `result` (1: the desktop took it, 0: nothing could open it).

#include "platform/ui/DesktopServices.h"

#include <string>
#include <vector>

class CFakeDesktopServices : public IDesktopServices {
 public:
  int OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return result;
  }

  std::vector<std::string> urls;
  int result = 1;
};
