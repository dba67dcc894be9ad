// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file for the window tests of slow writes.

#include "RecorderWindowFixture.h"

#include <functional>

namespace rec {

// A real file whose every write of sound first lets the test act, as if time
// passed while the disk took it.
class CBusyDiskFile final : public CPassThroughFile {
 public:
  explicit CBusyDiskFile(std::function<void()> onSound) : m_onSound(std::move(onSound)) {}
  std::size_t Write(const void* data, std::size_t n) override {
    if (n >= kBlock) m_onSound();
    return m_real.Write(data, n);
  }

 private:
  std::function<void()> m_onSound;
};

}  // namespace rec
