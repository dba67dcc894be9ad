// SPDX-License-Identifier: GPL-3.0-or-later
#include "saving/SaveNames.h"

#include "platform/system/FileOps.h"
#include "platform/system/RecorderFiles.h"
#include "platform/ui/Translation.h"
#include "writers/CSoundFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace {

// Copies at most room - 1 bytes of text and its zero; returns the bytes used.
std::size_t PutString(char* out, std::size_t room, const char* text) {
  if (room == 0) return 0;
  const std::size_t n = std::min(std::strlen(text), room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n + 1;
}

}  // namespace

std::string AutoSavePath(const std::string& directory, const std::string& timeText, int attempt,
                         const std::string& extension) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += "Tollisk " + timeText;
  if (attempt > 0) path += " " + std::to_string(attempt);
  path += "." + extension;
  return path;
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  if (extension.empty()) return path;
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot that starts the name (".take") begins no extension.
  if (dot != std::string::npos && dot > start) {
    const std::string current = lower(path.substr(dot + 1));
    if (current == lower(extension)) return path;
    for (const char* sound : kSoundExtensions)
      if (current == sound) return path.substr(0, dot + 1) + extension;
  }
  return path + "." + extension;
}

void BuildSaveFilterList(const char* description, const char* pattern, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  if (size < 2) return;
  // Keep the last byte for the closing zero of the list.
  const std::size_t room = size - 1;
  std::size_t used = 0;
  for (const char* part : {description, pattern, QT_TRANSLATE_NOOP("Message", "All files"), "*.*"}) {
    if (room - used < 2) break;  // no room for one character and its zero
    used += PutString(buffer + used, room - used, part != nullptr ? part : "");
  }
}

int SaveUnderAutomaticNameAt(const std::string& temp, const std::string& extension, const std::string& folder,
                             std::time_t now, const CAutoNameRule& rule, std::string* saved, int* allTaken) {
  if (allTaken != nullptr) *allTaken = 0;
  try {
    std::string timeText;
    if (!FormatLocalTime(now, rule.timeFormat, &timeText)) return 0;
    // Never over a file: a name that is taken moves on to the next number.
    int taken = 0;
    for (int attempt = 0; attempt < rule.attempts; ++attempt) {
      const std::string path = AutoSavePath(folder, timeText, attempt, extension);
      if (MoveFileNoReplace(temp, path)) {
        if (saved != nullptr) *saved = path;
        return 1;
      }
      if (CopyFile(temp, path, 1)) {
        (void)DeleteFile(temp);
        if (saved != nullptr) *saved = path;
        return 1;
      }
      if (FileLength(path) >= 0) ++taken;
    }
    // Every name was there: not a fault of the disk, and the user is told so.
    if (taken == rule.attempts && rule.attempts > 0) {
      if (allTaken != nullptr) *allTaken = 1;
      if (saved != nullptr) *saved = AutoSavePath(folder, timeText, 0, extension);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 0;
}

int WriterFileHoldsSound(const CSoundFile& file) {
  if (file.GetFileName().empty()) return 0;
  // By the open file, not by its name, which may be gone.
  const long long length = file.FileBytes();
  return length > static_cast<long long>(file.EmptyFileBytes()) ? 1 : 0;
}
