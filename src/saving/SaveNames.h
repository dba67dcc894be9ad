// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names saving builds: the filter list of the Save As dialog and the
// automatic names. Plain functions over texts, so tests run them directly.

#include <cstddef>
#include <ctime>
#include <string>

class CSoundFile;

// The time text of automatic names, in the C locale ("Monday January 05 14_30").
constexpr const char* kAutoSaveTimeFormat = "%A %B %d %H_%M";
// The extensions of the formats the program writes.
constexpr const char* kSoundExtensions[] = {"wav", "mp3", "flac"};
// Names tried for one automatic save: the plain one, then the numbers 1 to 4.
constexpr int kAutoSaveAttempts = 5;

// How an automatic save names its file: the time text and how many names it
// tries (the plain one, then the numbers from 1 on).
struct CAutoNameRule {
  const char* timeFormat;
  int attempts;
};
// A take: one a minute is the usual pace, five names of a minute are plenty.
constexpr CAutoNameRule kTakeNames = {kAutoSaveTimeFormat, kAutoSaveAttempts};
// The saved past is made at a key press, often several a minute: its names
// carry the second ("Monday January 05 14_30_07"), and a burst of presses in
// one second still gets a name for each.
constexpr CAutoNameRule kPastNames = {"%A %B %d %H_%M_%S", 100};
// The rule of a take's name: takes that start themselves come many a
// minute, so theirs carry the second as the saved past's do.
constexpr const CAutoNameRule& TakeNameRule(bool startedBySound) { return startedBySound ? kPastNames : kTakeNames; }

// The automatic path of attempt i: directory, a "/" unless it ends in one,
// "Tollisk <time>" (and " <i>" from the second attempt on), ".", extension.
std::string AutoSavePath(const std::string& directory, const std::string& timeText, int attempt,
                         const std::string& extension);

// Writes description, pattern, "All files", "*.*", each zero-terminated, and a
// final zero into buffer of size bytes. A description or pattern too long to
// fit is cut so the list always ends inside the buffer with its two zeros.
void BuildSaveFilterList(const char* description, const char* pattern, char* buffer, std::size_t size);

// The path with the extension of the format written: unchanged when it ends
// in ".<extension>" (in any letter case); a sound extension of another format
// ("take.wav" for an MP3 take) is replaced; anything else gets ".<extension>"
// added ("take.v2" becomes "take.v2.mp3"). An empty extension changes nothing.
std::string WithExtension(const std::string& path, const std::string& extension);

// Moves the temporary file to the automatic name of `now` in folder, by the
// rule (a copy where a rename is impossible), never over a file: 1 with the
// new name in *saved; else 0 and the file is left where it is; then *allTaken
// (may be null) is 1 when every name the rule tried was there already, with
// the first in *saved.
int SaveUnderAutomaticNameAt(const std::string& temp, const std::string& extension, const std::string& folder,
                             std::time_t now, const CAutoNameRule& rule, std::string* saved, int* allTaken);

// Whether the closed writer's file holds sound beyond its empty header.
int WriterFileHoldsSound(const CSoundFile& file);
