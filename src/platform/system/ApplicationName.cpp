// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/ApplicationName.h"

namespace {
// The getter and setter share one string, built on first call, even during static initialisation.
std::string& Name() {
  static std::string name = "tollisk";
  return name;
}
}  // namespace

const std::string& GetApplicationName() { return Name(); }
void SetApplicationName(const std::string& name) { Name() = name; }
