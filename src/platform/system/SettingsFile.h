// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user settings file: one text value per name, at the top level of an
// INI file in the user's configuration folder, $XDG_CONFIG_HOME (or ~/.config)
// /Corvane/Skyhollow.ini. QSettings writes top-level keys under its "[General]"
// heading; keys before any heading read the same.
//
// Each call opens the file, does its one access and lets it go; nothing of ours
// is held between calls. (QSettings itself keeps the file it read last, and
// reads it again only when its size or modification time has changed.) Tests move the file with
// QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder).

#include <map>
#include <string>
#include <string_view>

// 1 with the stored text in *text when the value is present as a single text;
// 0 when the file or the value is missing, unreadable, or of another kind
// (a list, a byte array, a serialised variant). *text is then unchanged.
int ReadSettingText(const std::string& name, std::string* text);

// Every value of the file that ReadSettingText would return, by name, from one
// reading of the file: for a load of many values. *texts is cleared first and
// stays empty when the file is missing, unreadable or refused.
void ReadAllSettingTexts(std::map<std::string, std::string>* texts);

// 1 when the value has been stored and the file written out; 0 when the file
// could not be written. The file is replaced whole (written beside it and
// renamed), so a failed write never leaves it half-written.
[[nodiscard]] int WriteSettingText(const std::string& name, const std::string& text);

// The full path of the settings file, for messages and the README.
std::string SettingsFilePath();

// 1 when QSettings, reading these bytes as an INI file, might rebuild an
// object from serialised data in them ("@Variant(...)", "@DateTime(...)",
// however quotes, escapes, lists and line joins spell it), trusting the sizes
// inside; a file of such bytes is never handed to QSettings. Plain texts as
// QSettings writes them never count.
int MayHoldSerialisedObject(std::string_view bytes);
