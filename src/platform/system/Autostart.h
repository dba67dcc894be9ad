// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's list of programs to start at login: one desktop entry per
// program in $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable
// is unset, empty or not an absolute path), where freedesktop desktops look
// for them. Each call does its one access and returns.

#include <string>

// The folder of the entries, without a trailing "/"; empty when neither the
// variable nor HOME gives one.
std::string AutostartFolder();

// The entry's full path: `fileName` (an application id and ".desktop") in the folder.
std::string AutostartEntryPath(const std::string& fileName);

// Writes the entry, replacing one of that name whole, and makes the folder
// (and the configuration folder above it) when missing. 1 on success.
[[nodiscard]] int WriteAutostartEntry(const std::string& fileName, const std::string& contents);

// Removes the entry: 1 when it is gone, also when there was none.
[[nodiscard]] int RemoveAutostartEntry(const std::string& fileName);

// One argument of a desktop entry's Exec line, written by the entry format's
// rules: quoted when it holds a space or another reserved character, with the
// characters a quoted argument escapes escaped, "%" doubled, and every
// backslash doubled again for the value's own escapes. Empty when the argument
// cannot be written on one line (it holds a line break or a control character).
std::string DesktopExecArgument(const std::string& argument);
