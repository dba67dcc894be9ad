// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the input is split at NUL bytes into arguments (as the
// kernel hands them over), parsed, and checked:
//  - the usage message shows at most once, and exactly when the parse failed;
//  - the minutes are never negative, and stay 0 until a switch was seen;
//  - the leading integer of every argument agrees with strtol in the C
//    locale, clamped to 32 bits.

#include "app/CAutoRecordCommandLine.h"
#include "platform/ui/UserDialogs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

class CCountingDialogs final : public IUserDialogs {
 public:
  int MessageBox(QWidget*, const std::string& text, const std::string&, unsigned) override {
    ++boxes;
    if (text != kUsageText) __builtin_trap();
    return IDOK;
  }
  int GetSaveFileName(const SaveFileRequest&, std::string*) override { __builtin_trap(); }
  int BrowseForFolder(QWidget*, const std::string&, std::string*) override { __builtin_trap(); }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  int boxes = 0;
};

std::int32_t ReferenceLeadingInteger(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end && arguments.size() < 64) {
    const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
    const char* stop = nul != nullptr ? nul : end;
    arguments.emplace_back(p, stop);
    p = stop + (nul != nullptr ? 1 : 0);
  }

  for (const std::string& a : arguments)
    if (LeadingInteger(a) != ReferenceLeadingInteger(a)) __builtin_trap();

  CCountingDialogs dialogs;
  CAutoRecordCommandLine info(&dialogs);
  ParseCommandLine(info, arguments);
  if (dialogs.boxes > 1) __builtin_trap();
  if ((dialogs.boxes == 1) != (info.m_bParseOK == 0)) __builtin_trap();
  if (info.m_nMinutes < 0) __builtin_trap();
  if (!info.m_bSwitchSeen && info.m_nMinutes != 0) __builtin_trap();
  return 0;
}
