// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture sources a backend can record from, and the choice among them:
// microphones and line inputs, and the monitors that carry what a sound card
// plays. The choice "" is the system's default source.
//
// Threads: called on the user-interface thread.

#include <string>
#include <vector>

struct CaptureSource {
  std::string name;         // the backend's name for it, as stored in the settings
  std::string description;  // what a person reads, e.g. "Monitor of Built-in Audio"
};

class ICaptureSources {
 public:
  virtual ~ICaptureSources() = default;
  // The sources the backend reports, in its order; empty when it cannot list them.
  virtual std::vector<CaptureSource> ListSources() = 0;
  // Capture from this source from now on ("" for the default), without
  // losing the ring's past. 1 when the choice was taken.
  virtual int SetSource(const std::string& name) = 0;
};
