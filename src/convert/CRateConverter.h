// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placeholder until the converter lands: same rate only.
#include <cstdint>
#include <vector>
class CRateConverter {
 public:
  int Begin(std::uint32_t fromRate, std::uint32_t toRate) { m_same = fromRate == toRate; return 1; }
  int Convert(const void* in, std::uint32_t bytes, std::vector<char>* out) {
    if (!m_same) return 0;
    out->insert(out->end(), static_cast<const char*>(in), static_cast<const char*>(in) + bytes);
    return 1;
  }
  int Finish(std::vector<char>*) { return 1; }
 private:
  bool m_same = true;
};
