// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/Diagnostics.h"

#include "platform/system/ApplicationName.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {
// Writes flushed lines to standard error or, for a terminal only, standard output. The environment
// is read once, so a later change to it has no effect.
bool Enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TOLLISK_DIAG");
    // Unset, empty or starting with 0 means off: "01" is off, "no" is on.
    return value != nullptr && *value != 0 && *value != '0';
  }();
  return enabled;
}
}  // namespace

bool DiagnosticsEnabled() { return Enabled(); }

void Diagnostic(const char* event) {
  if (!Enabled()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 500000 ns print as 2000500.
  std::fprintf(stderr, "[diag] %lld %s\n", static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000, event);
  std::fflush(stderr);
}

void ReportOnTerminal(const char* text) {
  std::fprintf(stderr, "%s: %s\n", GetApplicationName().c_str(), text);
  std::fflush(stderr);
}

void PrintOnTerminal(const char* text) {
  if (::isatty(STDOUT_FILENO) != 1) return;
  std::fprintf(stdout, "%s\n", text);
  std::fflush(stdout);
}
