// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAutoRecordCommandLine.h"

#include "TolliskVersion.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/system/PastFolder.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"

#include <cctype>
#include <limits>

// Shown in the user's language, so start-up installs the translation before it reads the command line.
const char* const kUsageText = QT_TRANSLATE_NOOP("Message",
                                                 "Usage:  tollisk [--headless] [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]\n\n"
                                                 "  /a\tAutomatically record for MINS minutes\n"
                                                 "  /s\tSave the last seconds that the running Tollisk heard\n"
                                                 "  /s new\tSave what it heard since its last save\n"
                                                 "  /s SECONDS\tSave its last SECONDS seconds, from the past on disk too\n"
                                                 "  /s HH:MM-HH:MM\tSave that stretch of today's clock\n"
                                                 "  /split\tGo on recording in a new file\n"
                                                 "  /m\tMark this moment in the recording\n"
                                                 "  /v\tShow the past that the running Tollisk holds\n"
                                                 "  /tray\tStart in the system tray, as at login\n"
                                                 "  --headless\tRun without a window");

// Reads as atoi does but clamps to the 32-bit range: spaces, one sign, then digits up to the first
// other character. "12abc" gives 12, and text without digits gives 0.
std::int32_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMax + 1) value = kMax + 1;  // already beyond either end; keep it from growing
  }
  // The cap above is 2147483648, one past kMax, because its negative is exactly kMin; a positive
  // value there is brought down to 2147483647.
  if (negative) value = -value;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

namespace {
// Lowers the case of text only, so word must be given in lower case.
bool SameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}
// "tray", after the switch character: also "--tray", as other programs spell a long switch.
bool IsTraySwitch(std::string_view param) {
  // ParseCommandLine has already taken one dash off, so "--tray" arrives here as "-tray".
  if (!param.empty() && param.front() == '-') param.remove_prefix(1);
  return SameWord(param, "tray");
}
// "HH:MM" or "HH:MM:SS": the second of the day.
int ParseClockTime(std::string_view text, std::uint32_t* second) {
  std::uint32_t parts[3] = {0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  // Each pass takes exactly two digits and then the end or a colon, so "9:05" fails at its first
  // part.
  while (count < 3) {
    if (i + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[i])) ||
        !std::isdigit(static_cast<unsigned char>(text[i + 1])))
      return 0;
    parts[count++] = static_cast<std::uint32_t>((text[i] - '0') * 10 + (text[i + 1] - '0'));
    i += 2;
    if (i == text.size()) break;
    if (text[i++] != ':') return 0;
  }
  // A lone "10" fails for want of minutes. "10:20" gives 10 * 3600 + 20 * 60 = 37200; on failure
  // *second is left as it was.
  if (i != text.size() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return 0;
  *second = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return 1;
}

}  // namespace

// Splits at the first dash and writes the results only when both times parse and differ. A begin
// later than the end is not refused here; ClockStretchSeconds works out the length.
int ParseClockStretch(std::string_view text, std::uint32_t* from, std::uint32_t* seconds) {
  const std::size_t dash = text.find('-');
  std::uint32_t begin = 0, end = 0;
  if (dash == std::string_view::npos || !ParseClockTime(text.substr(0, dash), &begin) ||
      !ParseClockTime(text.substr(dash + 1), &end) || begin == end)
    return 0;
  *from = begin;
  *seconds = ClockStretchSeconds(begin, end);
  return 1;
}

CAutoRecordCommandLine::CAutoRecordCommandLine(IUserDialogs* dialogs) : m_pDialogs(dialogs) {}

// Packs the parsed line into one number. The narrower forms of /s are tested before the plain one,
// and minutes come last, when no other request is set.
std::uint32_t CAutoRecordCommandLine::Request() const {
  if (m_bSavePast) {
    if (m_bSaveNew) return kRemoteSaveNew;
    if (m_nSaveSeconds > 0) return kRemoteSavePastSeconds + m_nSaveSeconds;
    if (m_nStretchSeconds > 0) return RemoteStretchRequest(m_nStretchFrom, m_nStretchSeconds);
    return kRemoteSavePast;
  }
  if (m_bSplit) return kRemoteSplit;
  if (m_bMark) return kRemoteMark;
  if (m_bShowPast) return kRemoteShowPast;
  return static_cast<std::uint32_t>(m_nMinutes);
}

// Called once per argument, in order; the flags set by earlier calls decide what the next word may
// mean. After the first wrong word the rest is ignored.
void CAutoRecordCommandLine::ParseParam(std::string_view param, bool isSwitch, bool isLast) {
  if (!m_bParseOK) return;
  if (isSwitch) {
    // One request at a time: /s beside /a (or a second /s) is a wrong line,
    // and /tray stands alone.
    const bool one = param.size() == 1;
    // /a needs a word after it, so as the last argument it falls through to the usage text.
    if (one && !isLast && !AsksRunningInstance() && !m_bTray && (param[0] == 'a' || param[0] == 'A')) {
      m_bSwitchSeen = 1;
      return;
    }
    const bool first = !m_bSwitchSeen && !AsksRunningInstance() && !m_bTray;
    if (one && first && (param[0] == 's' || param[0] == 'S')) {
      m_bSavePast = 1;
      return;
    }
    if (first && IsTraySwitch(param)) {
      m_bTray = 1;
      return;
    }
    if (first && (SameWord(param, "m") || SameWord(param, "split"))) {
      (SameWord(param, "m") ? m_bMark : m_bSplit) = 1;
      return;
    }
    if (first && SameWord(param, "v")) {
      m_bShowPast = 1;
      return;
    }
    ShowUsage();
    return;
  }
  // Open only while /s has no value yet: in "/s 30 40" the 40 skips this block and ends in the
  // usage text.
  if (m_bSavePast && !m_bSaveNew && m_nSaveSeconds == 0 && m_nStretchSeconds == 0) {
    if (SameWord(param, "new")) {
      m_bSaveNew = 1;
      return;
    }
    // /s HH:MM[:SS]-HH:MM[:SS]: a stretch of the clock, at most kMaxClockStretchSeconds.
    std::uint32_t from = 0, length = 0;
    if (ParseClockStretch(param, &from, &length) && length <= kMaxClockStretchSeconds) {
      m_nStretchFrom = from;
      m_nStretchSeconds = length;
      return;
    }
    // /s SECONDS: digits alone, one to kRemoteMaxPastSeconds.
    std::uint32_t seconds = 0;
    // Six digits at most keep the sum within 999999, so it cannot overflow before the range check.
    bool digits = !param.empty() && param.size() <= 6;
    for (char c : param) {
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits) seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits && seconds >= 1 && seconds <= kRemoteMaxPastSeconds) {
      m_nSaveSeconds = seconds;
      return;
    }
  }
  // A value is left over here unless /a came before it.
  if (!m_bSwitchSeen || AsksRunningInstance()) {
    ShowUsage();
    return;
  }
  m_nMinutes = LeadingInteger(param);
  if (m_nMinutes >= 0) return;
  // Cleared so that Request cannot turn a negative count into a huge unsigned one: -5 would become
  // 4294967291.
  m_nMinutes = 0;
  ShowUsage();
}

// Clearing m_bParseOK makes ParseParam return at once from then on, so one bad line brings up one
// box. Without dialogs only the flag changes.
void CAutoRecordCommandLine::ShowUsage() {
  if (m_pDialogs != nullptr) m_pDialogs->MessageBox(nullptr, kUsageText, std::string(), MB_OK | MB_ICONWARNING);
  m_bParseOK = 0;
}

void ParseCommandLine(CAutoRecordCommandLine& info, const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view arg = arguments[i];
    // The test looks at the first character alone, so "-5" after /a arrives as the switch "5", not
    // as a value, and an empty argument counts as a value.
    const bool isSwitch = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
    if (isSwitch) arg.remove_prefix(1);
    info.ParseParam(arg, isSwitch, i + 1 == arguments.size());
  }
}

// Looks through all the arguments by exact, case-sensitive match, apart from ParseParam; whichever
// of the two words comes first wins.
TerminalRequest TerminalRequestIn(const std::vector<std::string>& arguments) {
  for (const std::string& arg : arguments) {
    if (arg == "--help") return TerminalRequest::kHelp;
    if (arg == "--version") return TerminalRequest::kVersion;
  }
  return TerminalRequest::kNone;
}

// The two literals are joined at compile time, so TOLLISK_VERSION must be a string literal.
std::string VersionLine() { return "Tollisk " TOLLISK_VERSION; }
