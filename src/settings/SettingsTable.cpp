// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsTable.h"

#include "ring/RingMath.h"
#include "settings/SettingsStore.h"

#include <algorithm>

namespace {

using S = CRecorderSettings;
constexpr auto N = SettingKind::kNumber;
constexpr auto T = SettingKind::kText;
constexpr auto kAny = SettingCheck::kAny;
constexpr auto kBelow = SettingCheck::kBelow;
constexpr auto kBool = SettingCheck::kBoolean;
constexpr auto kRing = SettingCheck::kRingSize;

// name, kind, default, check, limit, field, unsigned field, loaded at start, write rank
const CSettingDef kSettings[] = {
    {"TrayStyle", N, 0, kBelow, 3, &S::TrayStyle, nullptr, true, 15},
    {"RecType", N, 0, kBelow, 3, &S::RecType, nullptr, true, 2},
    {"WavFreq", N, 0, kBelow, 4, &S::WavFreq, nullptr, true, 5},
    {"WavBitDepth", N, 0, kBelow, 2, &S::WavBitDepth, nullptr, true, 3},
    {"WavChannel", N, 0, kBelow, 2, &S::WavChannel, nullptr, true, 4},
    {"MP3ChannelType", N, 0, kBelow, 5, &S::MP3ChannelType, nullptr, true, 6},
    {"MP3BitRate", N, 8, kBelow, 14, &S::MP3BitRate, nullptr, true, 7},
    {"MP3Emphasis", N, 0, kAny, 0, &S::MP3Emphasis, nullptr, true, 8},
    {"MP3Psycho", N, 1, kBool, 0, &S::MP3Psycho, nullptr, true, 9},
    {"MP3LowPass", N, 0, kBool, 0, &S::MP3LowPass, nullptr, true, 10},
    {"MP3VBR", N, 0, kBool, 0, &S::MP3VBR, nullptr, true, 11},
    {"MP3VBRQual", N, 0, kBelow, 10, &S::MP3VBRQual, nullptr, true, 12},
    {"RecordingDirectory", T, 0, kAny, 0, nullptr, nullptr, true, 1, &S::RecordingDirectory},
    {"AutoShutoff", N, 10, kAny, 0, nullptr, &S::AutoShutoff, true, 13},
    {"WindowSecs", N, 30, kRing, 0, nullptr, nullptr, true, 14},
    {"SpeedWarned", N, 0, kAny, 0, nullptr, nullptr, false, 0},
    // The capture source: present and nonempty like every text; "" is the default.
    {"InputDevice", T, 0, kAny, 0, nullptr, nullptr, true, 16, &S::InputDevice},
    {"FLACLevel", N, 5, kBelow, 9, &S::FLACLevel, nullptr, true, 17},
    {"StartAtPause", N, 0, kBool, 0, &S::StartAtPause, nullptr, true, 18},
    {"PauseSecs", T, 0, SettingCheck::kPauseSecs, 0, nullptr, nullptr, true, 19, &S::PauseSecs, "2"},
    {"SplitMins", N, 0, kBelow, kMaxSplitMinutes + 1, nullptr, &S::SplitMins, true, 20},
    {"VoxOn", N, 0, kBool, 0, &S::VoxOn, nullptr, true, 21},
    {"VoxDb", N, 30, kBelow, kMaxVoxDb + 1, nullptr, &S::VoxDb, true, 22},
    {"VoxMs", N, 250, kBelow, kMaxVoxMs + 1, nullptr, &S::VoxMs, true, 23},
    {"VoxBeforeSecs", N, 2, kBelow, kMaxVoxBeforeSecs + 1, nullptr, &S::VoxBeforeSecs, true, 24},
    {"VoxQuietSecs", N, 5, kBelow, kMaxVoxQuietSecs + 1, nullptr, &S::VoxQuietSecs, true, 25},
    // Stored once the autostart entry is written or removed to match.
    {"StartAtLogin", N, 0, kBool, 0, &S::StartAtLogin, nullptr, true, 26},
    {"PastHours", N, 0, kBelow, kMaxPastHours + 1, nullptr, &S::PastHours, true, 27},
    {"PastMaxGB", N, 4, kBelow, kMaxPastGB + 1, nullptr, &S::PastMaxGB, true, 28},
};

}  // namespace

std::span<const CSettingDef> SettingsTable() { return kSettings; }

const CSettingDef* FindSetting(const std::string& name) {
  // The match is exact and case-sensitive. The pointer returned leads into the static table, so it
  // stays valid and must not be freed; an unknown name gives null.
  for (const CSettingDef& def : kSettings)
    if (name == def.name) return &def;
  return nullptr;
}

// Collects pointers to the rows with a rank and sorts them by it, since table order is load order
// and differs: RecordingDirectory is the thirteenth row but has rank 1, and TrayStyle, the first
// row, has rank 15. SpeedWarned has rank 0 and is left out.
std::vector<const CSettingDef*> SettingsInWriteOrder() {
  std::vector<const CSettingDef*> rows;
  for (const CSettingDef& def : kSettings)
    if (def.writeRank > 0) rows.push_back(&def);
  // std::sort does not keep the order of equal keys, so each row that is written needs a rank of
  // its own.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->writeRank < b->writeRank; });
  return rows;
}

int ParsePauseSeconds(const std::string& text, double* seconds) {
  // The length cap bounds the work and keeps the sum far inside the range of a double.
  if (text.empty() || text.size() > 16) return 0;
  double value = 0, scale = 1;
  bool point = false, digits = false;
  for (char c : text) {
    // Only the first point gets in here. A second one is no digit either, so "1.2.3" ends in the
    // refusal below, as do signs, blanks, commas and exponents.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        // Each digit after the point weighs a tenth of the one before. "12.25" builds 1, then 12,
        // then adds 2 * 0.1 and 5 * 0.01.
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else {
      return 0;
    }
  }
  // The digits flag refuses a lone ".", while ".5" and "5." pass. Both ends of the range are
  // accepted, and *seconds is written only on success.
  if (!digits || value < kMinPauseSecs || value > kMaxPauseSecs) return 0;
  if (seconds != nullptr) *seconds = value;
  return 1;
}

int CheckSettingValue(const CSettingDef& def, std::uint32_t stored, std::uint32_t* taken) {
  switch (def.check) {
    case SettingCheck::kAny: *taken = stored; return 1;
    case SettingCheck::kBelow:
      // The limit itself is refused: PastHours has limit 25, so 24 is taken and 25 leaves the
      // default. As the compare is unsigned, a stored 4294967295 is refused too and cannot reach a
      // signed field as -1.
      if (stored >= def.limit) return 0;
      *taken = stored;
      return 1;
    case SettingCheck::kBoolean: *taken = stored != 0 ? 1 : 0; return 1;
    case SettingCheck::kRingSize:
      // A hand-edited 24347 would ask for about 4 GiB, a 2 for no ring at all.
      *taken = std::clamp(stored, kMinWindowSecs, kMaxWindowSecs);
      // *taken is already written when this refuses, so a caller must go by the result and not by
      // *taken.
      return ring::IsValidRingSeconds(*taken) ? 1 : 0;
    case SettingCheck::kPauseSecs: return 0;  // a text row: ParsePauseSeconds
  }
  return 0;
}

std::uint32_t GetSettingField(const CRecorderSettings& s, const CSettingDef& def) {
  // A negative field wraps, -1 to 4294967295, and the cast in SetSettingField turns it back into
  // the same number.
  if (def.field != nullptr) return static_cast<std::uint32_t>(s.*def.field);
  if (def.unsignedField != nullptr) return s.*def.unsignedField;
  // For WindowSecs this is the table's 30, whatever size the ring has now; for a text row it is 0.
  return def.defaultValue;
}

int SetSettingField(CRecorderSettings* s, const CSettingDef& def, std::uint32_t value) {
  if (def.field != nullptr) {
    s->*def.field = static_cast<std::int32_t>(value);
    return 1;
  }
  if (def.unsignedField != nullptr) {
    s->*def.unsignedField = value;
    return 1;
  }
  // Not a failure as such: LoadSettingsInto relies on this 0 to tell that WindowSecs has to go to
  // the ring instead of the settings.
  return 0;
}

namespace {

// The shared end of both LoadSettingNumber forms, so a value read directly and one from a snapshot
// pass the same checks.
int TakeSettingNumber(const CSettingDef& def, int read, std::uint32_t stored, std::uint32_t* value) {
  // The check writes to this local first, which keeps *value unchanged when the value is refused.
  std::uint32_t taken = 0;
  if (def.kind != SettingKind::kNumber || !read) return 0;
  if (!CheckSettingValue(def, stored, &taken)) return 0;
  *value = taken;
  return 1;
}

}  // namespace

int LoadSettingNumber(const CSettingDef& def, std::uint32_t* value) {
  std::uint32_t stored = 0;
  // The kind is tested first, so a text row never causes a read of the store.
  const int read = def.kind == SettingKind::kNumber && ReadRegDword(def.name, &stored);
  return TakeSettingNumber(def, read, stored, value);
}

int LoadSettingNumber(const CSettingsSnapshot& store, const CSettingDef& def, std::uint32_t* value) {
  std::uint32_t stored = 0;
  const int read = def.kind == SettingKind::kNumber && store.ReadDword(def.name, &stored);
  return TakeSettingNumber(def, read, stored, value);
}

void LoadTrayStyleInto(CRecorderSettings* s) {
  // TrayStyle must stay the first row: this takes it by position, and LoadSettingsInto skips the
  // first row on the same assumption.
  const CSettingDef& def = kSettings[0];  // TrayStyle: the tray is set up before the rest loads
  std::uint32_t value = 0;
  if (LoadSettingNumber(def, &value)) SetSettingField(s, def, value);
}

// Walks the table once. A number that is absent or refused leaves its field in s as the caller had
// it, and the table's default is not put in; texts, in contrast, are always set, to the stored
// text or a fallback.
int LoadSettingsInto(CRecorderSettings* s, std::uint32_t* windowSecs,
                     const std::function<std::string()>& defaultDirectory) {
  const CSettingsSnapshot store;
  int ringStored = 0;
  for (const CSettingDef& def : SettingsTable().subspan(1)) {  // all but TrayStyle
    if (!def.loadedAtStart) continue;
    if (def.kind == SettingKind::kText) {
      if (def.textField == nullptr) continue;
      std::string& text = s->*def.textField;
      // The stored text lands in the field before it is checked, so a PauseSecs out of range, such
      // as "45", has to be overwritten with "2" on the next line.
      if (store.ReadString(def.name, &text)) {
        if (def.check == SettingCheck::kPauseSecs && !ParsePauseSeconds(text, nullptr)) text = def.defaultText;
        continue;
      }
      // A stored directory is used as stored; only the default is trimmed.
      if (def.textField == &CRecorderSettings::RecordingDirectory) {
        // An empty std::function would throw when called, so without one the directory becomes
        // empty.
        text = defaultDirectory ? defaultDirectory() : std::string();
        StripTrailingBackslash(&text);
      } else {
        // Building a std::string from a null pointer is undefined, so the null default of
        // InputDevice is turned into "" here.
        text = def.defaultText != nullptr ? def.defaultText : "";
      }
      continue;
    }
    std::uint32_t value = 0;
    if (!LoadSettingNumber(store, def, &value)) continue;
    // Rows with a field are finished here; what goes on is a number without one.
    if (SetSettingField(s, def, value)) continue;
    // With a null windowSecs the stored ring size is dropped and the function returns 0, as if
    // none were stored.
    if (def.check == SettingCheck::kRingSize && windowSecs != nullptr) {
      *windowSecs = value;
      ringStored = 1;
    }
  }
  return ringStored;
}
