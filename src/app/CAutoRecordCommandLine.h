// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line: tollisk [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]
// (--headless is taken out before, by main). Switches begin with "/" or "-" ("--tray" too) and their
// names are compared without regard to case. A wrong argument shows the usage
// message once; every argument after it is ignored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IUserDialogs;

class CAutoRecordCommandLine {
 public:
  explicit CAutoRecordCommandLine(IUserDialogs* dialogs);

  // One argument, in order: param is the text after the switch character for a
  // switch, or the whole argument otherwise; last is set for the final argument.
  void ParseParam(std::string_view param, bool isSwitch, bool isLast);

  std::int32_t m_nMinutes = 0;  // 0: no auto-record
  int m_bSavePast = 0;          // /s: save what the running instance heard
  int m_bSaveNew = 0;           // /s new: only what it heard since its last save
  int m_bSplit = 0;             // /split: its take goes on in a new file
  int m_bMark = 0;              // /m: a mark in its take
  int m_bShowPast = 0;          // /v: its "The Past" window opens
  // The request for the running instance: the minutes, or a request kind.
  std::uint32_t Request() const;
  // A request that only a running instance can carry out (all but /a).
  bool AsksRunningInstance() const { return m_bSavePast || m_bSplit || m_bMark || m_bShowPast; }
  int m_bTray = 0;              // /tray: start in the tray (the login's start); a running instance is left alone
  std::uint32_t m_nSaveSeconds = 0;  // /s SECONDS: its last that many seconds (0: what its ring holds)
  // /s HH:MM[:SS]-HH:MM[:SS]: the second of the day it begins at, and its length (0: none asked for).
  std::uint32_t m_nStretchFrom = 0;
  std::uint32_t m_nStretchSeconds = 0;
  int m_bParseOK = 1;
  int m_bSwitchSeen = 0;

 private:
  void ShowUsage();
  IUserDialogs* m_pDialogs;
};

// Hands each argument after the program's name to ParseParam, as a switch when
// it begins with "/" or "-".
void ParseCommandLine(CAutoRecordCommandLine& info, const std::vector<std::string>& arguments);

// The leading decimal integer of text: optional leading white space and sign,
// then digits up to the first other character; 0 without digits. Values beyond
// the 32-bit range stop at its ends.
std::int32_t LeadingInteger(std::string_view text);

// "HH:MM[:SS]-HH:MM[:SS]", hours 0 to 23: 1 with the second of the day the
// stretch begins at and its length in seconds (across midnight when the end
// is the earlier clock time); 0 for any other text or an empty stretch.
int ParseClockStretch(std::string_view text, std::uint32_t* from, std::uint32_t* seconds);

extern const char* const kUsageText;

// --help and --version: besides the usage box every unknown switch brings,
// they print the usage or the version on a terminal.
enum class TerminalRequest { kNone, kHelp, kVersion };
TerminalRequest TerminalRequestIn(const std::vector<std::string>& arguments);
// What --version prints: the program's name and version.
std::string VersionLine();
