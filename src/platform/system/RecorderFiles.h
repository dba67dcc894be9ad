// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the recorder needs from the system beyond the file operations: the
// default recording directory, whether two paths name one file, and the local
// time as text.

#include <ctime>
#include <string>

// The folder recordings go to when none is configured: programDir when it is
// the user's own, is not a bin folder, and a file can be created there (a
// program unpacked into a folder of its own); otherwise musicDir (created when
// missing), otherwise homeDir.
// The probe file is deleted again. Empty arguments are skipped; the result is
// the argument as given.
std::string ChooseRecordingDirectory(const std::string& programDir, const std::string& musicDir,
                                     const std::string& homeDir);

// ChooseRecordingDirectory over the program's folder, the user's music folder
// and the home folder.
std::string DefaultRecordingDirectory();

// 1 when both paths exist and name the same file (the same inode on the same
// device), 0 otherwise.
int IsSameFile(const std::string& a, const std::string& b);

// The local time t formatted with strftime's conversions in the C locale, so
// weekday and month names are English whatever the user's locale. 1 on success.
int FormatLocalTime(std::time_t t, const char* format, std::string* text);
