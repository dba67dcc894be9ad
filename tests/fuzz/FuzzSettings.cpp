// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: the input is the whole file, read as the program reads
// it at start (the tray style first, then every other setting through its
// load check). Whatever the file holds, what comes out must be usable:
//  - every number passed its row's check (below the limit, 0 or 1, a ring
//    size the ring can take);
//  - the recording folder is the default or a stored text of 1 to 259
//    characters (UTF-16 units, as the pages count) without a NUL;
//  - the number rule agrees with a plain reading: 1 to 10 decimal digits and
//    nothing else, at most 4294967295;
//  - a file the store hands to QSettings makes it rebuild no serialised
//    object: every value QSettings reads from it is text, a list of texts, or
//    one of the few kinds it makes without serialised data.

#include "platform/system/SettingsFile.h"
#include "ring/RingMath.h"
#include "settings/RecorderSettings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDefaultDirectory[] = "/default/recordings";

std::string g_ini;

bool ReferenceDword(const std::string& text, std::uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::uint64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  if (n > 0xFFFFFFFFull) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

void CheckNumberRule(const std::string& text) {
  std::uint32_t got = 7, want = 7;
  const int parsed = ParseSettingDword(text, &got);
  const bool expected = ReferenceDword(text, &want);
  if (parsed != (expected ? 1 : 0) || got != want) __builtin_trap();
}

void CheckLoaded(const CRecorderSettings& s, int ringStored, std::uint32_t windowSecs) {
  for (const CSettingDef& def : SettingsTable()) {
    if (def.kind != SettingKind::kNumber) continue;
    const std::uint32_t v = GetSettingField(s, def);
    switch (def.check) {
      case SettingCheck::kBelow:
        if (v >= def.limit) __builtin_trap();
        break;
      case SettingCheck::kBoolean:
        if (v > 1) __builtin_trap();
        break;
      case SettingCheck::kRingSize:
      case SettingCheck::kPauseSecs:
      case SettingCheck::kAny: break;
    }
  }
  if (ringStored && !ring::IsValidRingSeconds(windowSecs)) __builtin_trap();
  if (!ParsePauseSeconds(s.PauseSecs, nullptr)) __builtin_trap();
  const std::string& dir = s.RecordingDirectory;
  if (dir != kDefaultDirectory) {
    if (dir.empty() || QString::fromStdString(dir).size() > static_cast<qsizetype>(kMaxSettingStringChars) ||
        dir.find('\0') != std::string::npos)
      __builtin_trap();
  }
}

// What QSettings makes of a value without serialised data: text, a list
// (whose items are checked in turn), "@ByteArray(...)", "@Rect(...)",
// "@Size(...)", "@Point(...)" and "@Invalid()". Anything else was rebuilt.
bool MadeWithoutSerialisedData(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint: return true;
    case QMetaType::QVariantList:
      for (const QVariant& item : value.toList())
        if (!MadeWithoutSerialisedData(item)) return false;
      return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder =
      std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tollisk-fuzz-settings-" + std::to_string(getpid());
  g_ini = folder + "/Corvane/Skyhollow.ini";
  QDir(QString::fromStdString(folder)).removeRecursively();
  QDir().mkpath(QString::fromStdString(folder + "/Corvane"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // QSettings keeps a parsed file until its size or time changes, so each
  // input gets a time of its own. One file for all inputs keeps the memory
  // steady, so the leak check only runs when something really leaks.
  static std::time_t stamp = 1000000000;
  {
    std::FILE* f = std::fopen(g_ini.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    if (utimensat(AT_FDCWD, g_ini.c_str(), times, 0) != 0) std::abort();
  }

  CRecorderSettings s;
  LoadTrayStyleInto(&s);
  std::uint32_t windowSecs = 0;
  const int ringStored = LoadSettingsInto(&s, &windowSecs, [] { return std::string(kDefaultDirectory); });
  CheckLoaded(s, ringStored, windowSecs);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The store has just read the file through QSettings unless it refused it.
  if (size <= (1u << 20) && !MayHoldSerialisedObject(text)) {
    const QSettings direct(QString::fromStdString(g_ini), QSettings::IniFormat);
    for (const QString& key : direct.allKeys())
      if (!MadeWithoutSerialisedData(direct.value(key))) __builtin_trap();
  }

  // The number rule over the text after each "=" up to the end of its line.
  for (std::size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
    const std::size_t end = text.find('\n', at);
    CheckNumberRule(std::string(text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1)));
  }
  return 0;
}
