// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings: one table of name, default and load check, in load order, read
// by the load procedure below and by the Options sheet's apply step (which
// writes in the table's write order).

#include "settings/RecorderSettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

enum class SettingCheck : std::uint8_t {
  kAny,        // any stored value is taken
  kBelow,      // taken only if below limit, compared unsigned
  kBoolean,    // any nonzero value becomes 1
  kRingSize,   // the ring's seconds: brought into kMinWindowSecs..kMaxWindowSecs
  kPauseSecs,  // a text of seconds, kMinPauseSecs..kMaxPauseSecs (ParsePauseSeconds)
};

// The ring sizes a stored WindowSecs is clamped to. The stored value itself
// is left as it is.
constexpr std::uint32_t kMinWindowSecs = 10;
constexpr std::uint32_t kMaxWindowSecs = 600;
// The pause before a take, in seconds.
constexpr double kMinPauseSecs = 0.5;
constexpr double kMaxPauseSecs = 30.0;

enum class SettingKind : std::uint8_t { kNumber, kText };

struct CSettingDef {
  const char* name;
  SettingKind kind;
  std::uint32_t defaultValue;  // numbers only; the directory's default is found at load
  SettingCheck check;
  std::uint32_t limit;  // kBelow only
  // The main window's field: one of the two for numbers held in the settings
  // fields; neither for the texts, WindowSecs (a ring member) and SpeedWarned.
  std::int32_t CRecorderSettings::*field;
  std::uint32_t CRecorderSettings::*unsignedField;
  bool loadedAtStart;  // SpeedWarned is read only by the Recording page
  int writeRank;       // position in the apply step's write order, 0 when not written there
  // A text's field. An absent directory falls back to the default directory,
  // any other absent text to "".
  std::string CRecorderSettings::*textField = nullptr;
  // A text's value when it is absent or refused by its check; null for "".
  const char* defaultText = nullptr;
};

// Every setting, in load order (TrayStyle first).
std::span<const CSettingDef> SettingsTable();
const CSettingDef* FindSetting(const std::string& name);
// The rows the apply step writes, in its order.
std::vector<const CSettingDef*> SettingsInWriteOrder();

// 1 when text is a plain decimal number of seconds ("2", "0.5", "12.25": digits
// with at most one point, nothing else) within kMinPauseSecs..kMaxPauseSecs,
// with its value in *seconds (which may be null).
int ParsePauseSeconds(const std::string& text, double* seconds);

// Applies the row's load check to a stored number: 1 with the value to use in
// *taken, 0 when the default stays.
int CheckSettingValue(const CSettingDef& def, std::uint32_t stored, std::uint32_t* taken);

// The row's field in s, as a number; the row's default when it has no field.
std::uint32_t GetSettingField(const CRecorderSettings& s, const CSettingDef& def);
// Sets the row's field in s; 0 when the row has no field there.
int SetSettingField(CRecorderSettings* s, const CSettingDef& def, std::uint32_t value);

class CSettingsSnapshot;

// Reads one number row and checks it: 1 with the value in *value, 0 when
// absent or refused (then *value is unchanged). The second form reads it from
// a snapshot of the store.
int LoadSettingNumber(const CSettingDef& def, std::uint32_t* value);
int LoadSettingNumber(const CSettingsSnapshot& store, const CSettingDef& def, std::uint32_t* value);

// Step one of the load procedure: TrayStyle into s.
void LoadTrayStyleInto(CRecorderSettings* s);

// The rest of the load procedure, in table order, into s, from one reading of
// the store. The directory falls
// back to defaultDirectory() (with one trailing "/" cut). Returns 1 with the
// stored WindowSecs in *windowSecs when one is stored and usable, else 0 (the
// ring keeps its size).
int LoadSettingsInto(CRecorderSettings* s, std::uint32_t* windowSecs,
                     const std::function<std::string()>& defaultDirectory);
