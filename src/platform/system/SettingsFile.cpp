// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/SettingsFile.h"

#include "platform/system/Diagnostics.h"

#include <QFile>
#include <QSettings>
#include <QVariant>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kOrganisation[] = "Corvane";
constexpr char kApplication[] = "Skyhollow";

// QSettings turns a value it reads as "@Variant(...)" back into whatever
// object the bytes describe, trusting the sizes inside them: a damaged or
// hostile file can ask for gigabytes and end the program at start-up. We only
// ever store plain text, so a file that could hold such a value, spelled out
// or through escapes, was not written by us and is not handed to QSettings.
bool MayHoldSerialisedObject(const QByteArray& bytes) {
  if (bytes.contains("Variant(")) return true;
  for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\\') continue;
    const char kind = bytes[i + 1];
    const bool hex = kind == 'x' || kind == 'X';
    const auto isDigit = [hex](char c) {
      return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '7');
    };
    if (!hex && !isDigit(kind)) {
      ++i;  // a two-character escape such as "\\" or "\t"
      continue;
    }
    // A numeric escape may spell any character: only control characters
    // (a hand-written "\0", say) cannot help to spell the marker.
    qsizetype j = hex ? i + 2 : i + 1;
    std::uint32_t value = 0;
    int digits = 0;
    for (; j < bytes.size() && isDigit(bytes[j]); ++j, ++digits) {
      const char c = bytes[j];
      const std::uint32_t d = std::isdigit(static_cast<unsigned char>(c))
                                  ? static_cast<std::uint32_t>(c - '0')
                                  : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      value = value * (hex ? 16u : 8u) + d;
      if (digits > 8) return true;
    }
    if (value >= 0x20) return true;
    i = j - 1;
  }
  return false;
}

// Where the file is, found without reading it: QSettings reads a file as soon
// as it is opened. A sibling name under the same folder rules gives the folder.
QString SettingsPathUnread() {
  const QString probeName = QString::fromLatin1(kApplication) + QStringLiteral(".where");
  const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kOrganisation), probeName);
  QString path = probe.fileName();
  path.chop(probeName.size() + 4);  // "<probe>.ini"
  return path + QString::fromLatin1(kApplication) + QStringLiteral(".ini");
}

enum class FileState { kAbsent, kUsable, kRefused };

// Whether the file at path may be handed to QSettings: absent, or a regular
// file (a symbolic link to one is followed) of at most kLargestFile bytes
// with nothing QSettings would deserialise. Anything else is refused: a FIFO
// would block the open or the read, a device such as /dev/zero never ends,
// and a directory is no file. It is opened without blocking and read no
// further than the limit, whatever its size claims (files in /proc claim 0).
FileState InspectSettingsFile(const QString& path) {
  constexpr std::size_t kLargestFile = 1 << 20;  // ours is a few hundred bytes
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0) {
    // A regular file we may not read: QSettings finds it unreadable too, and
    // then reads and writes nothing. Anything else that is there (a socket
    // cannot be opened at all) is refused, so no write replaces it.
    if (::stat(name.constData(), &st) != 0) return errno == ENOENT ? FileState::kAbsent : FileState::kRefused;
    return S_ISREG(st.st_mode) ? FileState::kUsable : FileState::kRefused;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileState::kRefused;
  }
  // Read in pieces, the file's own size unheeded: a piece past the limit is enough to refuse it.
  QByteArray bytes;
  char piece[1 << 16];
  while (static_cast<std::size_t>(bytes.size()) <= kLargestFile) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(piece, static_cast<qsizetype>(n));
  }
  ::close(fd);
  if (static_cast<std::size_t>(bytes.size()) > kLargestFile) return FileState::kRefused;
  return MayHoldSerialisedObject(bytes) ? FileState::kRefused : FileState::kUsable;
}

// 1 when the file is absent or usable; 0 when it must not be opened.
int SettingsFileIsSafe() {
  const FileState state = InspectSettingsFile(SettingsPathUnread());
  if (state != FileState::kRefused) return 1;
  Diagnostic("settings: the file is not a small regular file of ours; defaults are used and it is not written");
  return 0;
}

// The organisation and product under which the settings are kept. Only this
// one file counts: the organisation-wide and system-wide files QSettings would
// otherwise fall back to are not ours.
class CSettingsAccess {
 public:
  CSettingsAccess()
      : m_settings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kOrganisation),
                   QString::fromLatin1(kApplication)) {
    m_settings.setFallbacksEnabled(false);
    m_settings.setAtomicSyncRequired(true);
  }
  QSettings& operator*() { return m_settings; }
  QSettings* operator->() { return &m_settings; }

 private:
  QSettings m_settings;
};

}  // namespace

int ReadSettingText(const std::string& name, std::string* text) {
  if (text == nullptr) return 0;
  if (!SettingsFileIsSafe()) return 0;
  CSettingsAccess settings;
  // A file with a line QSettings could not parse still yields the values it
  // did parse; a file that cannot be read yields none.
  const QVariant value = settings->value(QString::fromStdString(name));
  // An INI value that is plain text reads as a QString; anything QSettings
  // turned into another type was not written by us and counts as absent.
  if (value.typeId() != QMetaType::QString) return 0;
  *text = value.toString().toStdString();
  return 1;
}

void ReadAllSettingTexts(std::map<std::string, std::string>* texts) {
  if (texts == nullptr) return;
  texts->clear();
  if (!SettingsFileIsSafe()) return;
  CSettingsAccess settings;
  // The top level only, as ReadSettingText reads it: keys under another
  // heading are not ours.
  for (const QString& key : settings->childKeys()) {
    const QVariant value = settings->value(key);
    if (value.typeId() != QMetaType::QString) continue;
    (*texts)[key.toStdString()] = value.toString().toStdString();
  }
}

int WriteSettingText(const std::string& name, const std::string& text) {
  // Writing reads the file first; one we may not read is left as it is.
  if (!SettingsFileIsSafe()) return 0;
  CSettingsAccess settings;
  if (settings->status() != QSettings::NoError) return 0;
  settings->setValue(QString::fromStdString(name), QString::fromStdString(text));
  settings->sync();
  return settings->status() == QSettings::NoError ? 1 : 0;
}

std::string SettingsFilePath() { return SettingsPathUnread().toStdString(); }
