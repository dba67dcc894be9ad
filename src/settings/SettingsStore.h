// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings store: one named value per setting, read and written one at a
// time. Numbers are 32-bit unsigned and kept as decimal text; strings are text.
// A stored value that does not fit (a number that is not a 32-bit unsigned
// decimal, a string of more than 259 characters, an empty value) reads as
// absent. Characters are counted as the pages count what is typed (UTF-16
// units), so whatever a page accepts reads back.
// Every function opens the store, does its one access and lets it go.

#include <cstdint>
#include <map>
#include <string>

// The longest string a read takes, in characters (SettingTextLength).
constexpr std::size_t kMaxSettingStringChars = 259;

// 1 with the value in *value; 0 when absent, and *value is then unchanged.
int ReadRegString(const char* name, std::string* value);
// 1 with the value in *value; 0 when absent, and *value is then unchanged.
int ReadRegDword(const char* name, std::uint32_t* value);
// The whole store as one reading found it, for a load of many values: each
// read follows the rules of ReadRegString and ReadRegDword, but the file is
// read once, when the snapshot is made.
class CSettingsSnapshot {
 public:
  CSettingsSnapshot();
  int ReadString(const char* name, std::string* value) const;
  int ReadDword(const char* name, std::uint32_t* value) const;

 private:
  int ReadText(const char* name, std::string* text) const;
  std::map<std::string, std::string> m_texts;
};

// 1 when stored, 0 when the store could not be written.
[[nodiscard]] int WriteRegString(const char* name, const std::string& text);
[[nodiscard]] int WriteRegDword(const char* name, std::uint32_t value);

// Cuts one trailing "/" from a directory text. The root folder "/" stays as it
// is: unlike a drive letter, an empty text names no folder.
void StripTrailingBackslash(std::string* text);

// The text rules of the store, apart from the file: 1 when text is a 32-bit
// unsigned decimal (digits only), with its number in *value.
int ParseSettingDword(const std::string& text, std::uint32_t* value);
// 1 when text is usable as a stored string: at most kMaxSettingStringChars
// characters, and nonempty once cut at a first NUL.
int FitSettingString(std::string* text);
// The characters of UTF-8 text as a page's edit field counts them: UTF-16
// units, one per character and two for one beyond the Basic Multilingual
// Plane. Never more than the text's bytes.
std::size_t SettingTextLength(const std::string& text);
