// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsStore.h"

#include "platform/system/SettingsFile.h"

// Turns the texts of the settings file into checked values and back. ReadRegString and
// ReadRegDword go to the file on each call, while CSettingsSnapshot reads everything in its
// constructor and answers from its map. Both ways end in the same two checks, ParseSettingDword
// for numbers and FitSettingString for strings, so they accept the same values. The string reads
// work on a local text first, which keeps the caller's value intact on failure.
int ParseSettingDword(const std::string& text, std::uint32_t* value) {
  // 4294967295 has ten digits; the limit also keeps n far inside 64 bits. Leading zeros count
  // towards it.
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still be too much: 9999999999 is refused here.
  if (n > 0xFFFFFFFFull) return 0;
  *value = static_cast<std::uint32_t>(n);
  return 1;
}

std::size_t SettingTextLength(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // the rest of a character
    units += byte >= 0xF0 ? 2 : 1;        // four bytes: a surrogate pair
  }
  return units;
}

int FitSettingString(std::string* text) {
  // Counted as the page that stored it counts: a folder of 250 characters it
  // accepted is up to 750 bytes of UTF-8, and must not be dropped on reading.
  if (SettingTextLength(*text) > kMaxSettingStringChars) return 0;
  // The length was taken before this cut, so what follows a NUL counts towards the limit too.
  const auto nul = text->find('\0');
  if (nul != std::string::npos) text->resize(nul);
  return text->empty() ? 0 : 1;
}

int ReadRegString(const char* name, std::string* value) {
  if (name == nullptr || value == nullptr) return 0;
  std::string text;
  if (!ReadSettingText(name, &text) || !FitSettingString(&text)) return 0;
  *value = std::move(text);
  return 1;
}

int ReadRegDword(const char* name, std::uint32_t* value) {
  if (name == nullptr || value == nullptr) return 0;
  std::string text;
  if (!ReadSettingText(name, &text)) return 0;
  return ParseSettingDword(text, value);
}

// Later writes do not show in the snapshot.
CSettingsSnapshot::CSettingsSnapshot() { ReadAllSettingTexts(&m_texts); }

int CSettingsSnapshot::ReadText(const char* name, std::string* text) const {
  if (name == nullptr) return 0;
  const auto it = m_texts.find(name);
  if (it == m_texts.end()) return 0;
  *text = it->second;
  return 1;
}

int CSettingsSnapshot::ReadString(const char* name, std::string* value) const {
  if (value == nullptr) return 0;
  std::string text;
  if (!ReadText(name, &text) || !FitSettingString(&text)) return 0;
  *value = std::move(text);
  return 1;
}

int CSettingsSnapshot::ReadDword(const char* name, std::uint32_t* value) const {
  if (value == nullptr) return 0;
  std::string text;
  if (!ReadText(name, &text)) return 0;
  return ParseSettingDword(text, value);
}

// An empty text can be passed on for writing, but reads back as absent.
int WriteRegString(const char* name, const std::string& text) {
  if (name == nullptr) return 0;
  return WriteSettingText(name, text);
}

int WriteRegDword(const char* name, std::uint32_t value) {
  if (name == nullptr) return 0;
  return WriteSettingText(name, std::to_string(value));
}

void StripTrailingBackslash(std::string* text) {
  // One cut only: "/a//" becomes "/a/".
  if (text != nullptr && text->size() > 1 && text->back() == '/') text->pop_back();
}
