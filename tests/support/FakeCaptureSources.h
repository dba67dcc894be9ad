// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture sources for tests: a list to report and a record of every choice.

#include "platform/capture/CaptureSources.h"

#include <functional>
#include <string>
#include <vector>

class CFakeCaptureSources : public ICaptureSources {
 public:
  std::vector<CaptureSource> ListSources() override {
    ++listCalls;
    if (listing && !listing()) return {};
    return sources;
  }
  int SetSource(const std::string& name) override {
    chosen.push_back(name);
    return answer;
  }

  std::vector<CaptureSource> sources;
  std::vector<std::string> chosen;  // every SetSource, in order
  int answer = 1;
  int listCalls = 0;
  // When set, the list is reported only while it says so (a real backend
  // lists its server's sources only while its device is open); else always.
  std::function<bool()> listing;
};
