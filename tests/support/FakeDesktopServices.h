// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop for tests: records every address it is asked to open and answers
// with `result` (1: the desktop took it, 0: nothing could open it); the
// failure reports it was handed are kept for the test to run.

#include "platform/ui/DesktopServices.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CFakeDesktopServices : public IDesktopServices {
 public:
  int OpenUrl(const std::string& url, std::function<void()> onFailure = {}) override {
    urls.push_back(url);
    if (result) failures.push_back(std::move(onFailure));
    return result;
  }

  std::vector<std::string> urls;
  std::vector<std::function<void()>> failures;
  int result = 1;
};
