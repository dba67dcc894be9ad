// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records the notices the program sends; `serverThere` decides the answer.

#include "platform/ui/DesktopNotifications.h"

#include <string>
#include <vector>

class CFakeNotifier : public IDesktopNotifier {
 public:
  struct Notice {
    std::string summary;
    std::string body;
  };
  int Notify(const std::string& summary, const std::string& body) override {
    if (!serverThere) return 0;
    notices.push_back({summary, body});
    return 1;
  }
  bool serverThere = true;
  std::vector<Notice> notices;
};
