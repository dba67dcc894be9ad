// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/SettingsFile.h"

#include "platform/system/Diagnostics.h"

#include <QFile>
#include <QSettings>
#include <QVariant>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kOrganisation[] = "Corvane";
constexpr char kApplication[] = "Skyhollow";

// QSettings reads a value, or an element of a comma-separated list, that
// begins "@Variant(" or "@DateTime(" as serialised data, and rebuilds the
// object it describes trusting the sizes inside it: a damaged or hostile file
// can ask for gigabytes and end the program at start-up. We only store plain
// text, and QSettings writes text so that it never reads back that way (a
// leading "@" is doubled, a text with a comma is quoted). So a file in which
// such an element may begin, spelled out or through escapes, quotes or line
// joins, was not written by us and is not handed to QSettings. A folder that
// merely has "Variant(" in its name, or begins with "@", is no such element.

constexpr std::string_view kObjectMarks[] = {"@Variant(", "@DateTime("};

// The beginning of one list element, decoded only as far as it takes to tell
// whether it begins with an object mark.
class CElementHead {
 public:
  void Restart() {
    m_head.clear();
    m_settled = false;
  }
  // The next character of the element; one beyond ASCII can begin no mark.
  void Add(std::uint32_t c) {
    if (m_settled) return;
    m_head += c < 0x80 ? static_cast<char>(c) : '\x01';
    bool leads = false;
    for (std::string_view mark : kObjectMarks) {
      if (!mark.starts_with(m_head)) continue;
      if (m_head.size() == mark.size()) m_marked = true;
      leads = true;
    }
    m_settled = !leads || m_marked;
  }
  bool Marked() const { return m_marked; }

 private:
  std::string m_head;
  bool m_settled = false;
  bool m_marked = false;  // once set it stays: one marked element is enough
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineSpace(char c) { return IsBlank(c) || c == '\n' || c == '\r'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// What a backslash followed by c stands for in a value, or 0 when c starts no
// such escape (then it is a number, a line join, or dropped).
char EscapedCharacter(char c) {
  constexpr std::string_view kFrom = "abfnrtv\"?'\\";
  constexpr std::string_view kTo = "\a\b\f\n\r\t\v\"?'\\";
  const std::size_t at = kFrom.find(c);
  return at == std::string_view::npos ? '\0' : kTo[at];
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= (hex ? '9' : '7')) return c - '0';
  if (!hex) return -1;
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Whether an element of the value text (what follows the line's "=") begins
// with an object mark, read as QSettings reads a value: blanks skipped at the
// start of each element and after a closing quote, quotes toggling whether a
// comma separates, escapes decoded (a number in hex or octal taken as one
// 16-bit character, a backslash before a line end joining the lines, one
// before any other unknown character dropping both). Bytes beyond ASCII are
// left out: a decoder that holds an unfinished UTF-8 sequence, or drops a
// leading byte order mark, may emit nothing for them where they stand.
bool ValueMayHoldObject(std::string_view value) {
  CElementHead head;
  bool quoted = false;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < value.size() && IsBlank(value[i])) ++i;
  };
  skipBlanks();
  while (i < value.size()) {
    const char c = value[i++];
    if (c == '\\') {
      if (i == value.size()) break;
      const char e = value[i++];
      if (const char plain = EscapedCharacter(e)) {
        head.Add(static_cast<unsigned char>(plain));
      } else if (e == 'x' || DigitValue(e, false) >= 0) {
        const bool hex = e == 'x';
        std::uint16_t code = hex ? 0 : static_cast<std::uint16_t>(e - '0');
        bool any = !hex;  // "\x" with no digit stands for nothing
        while (i < value.size() && DigitValue(value[i], hex) >= 0) {
          code = static_cast<std::uint16_t>(code * (hex ? 16 : 8) + DigitValue(value[i++], hex));
          any = true;
        }
        if (any) head.Add(code);
      } else if (IsLineEnd(e) && i < value.size() && IsLineEnd(value[i]) && value[i] != e) {
        ++i;  // "\r\n" or "\n\r" after the backslash: one line end
      }
    } else if (c == '"') {
      quoted = !quoted;
      if (!quoted) skipBlanks();
    } else if (c == ',' && !quoted) {
      if (head.Marked()) return true;
      head.Restart();
      skipBlanks();
    } else if (static_cast<unsigned char>(c) < 0x80) {
      head.Add(static_cast<unsigned char>(c));
    }
    if (head.Marked()) return true;
  }
  return head.Marked();
}

}  // namespace

// Whether any line of the file holds a value with an object mark. Lines are
// found as QSettings finds them: leading white space skipped; a quote makes
// "=", ";" and line ends plain characters until the next quote; a backslash
// takes the character after it (a line end too) into the line; ";" first on
// a line makes it a comment, and elsewhere ends the line. The value is what
// follows the line's first unquoted "=". A heading line with a "=" is
// scanned too, which can only refuse more.
int MayHoldSerialisedObject(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < data.size()) {
    while (pos < data.size() && IsLineSpace(data[pos])) ++pos;
    std::size_t start = pos;
    std::size_t equals = std::string_view::npos;
    bool quoted = false;
    std::size_t i = start;
    while (i < data.size()) {
      const char c = data[i];
      if (c == ';' && i == start) {
        while (i < data.size() && !IsLineEnd(data[i])) ++i;
        while (i < data.size() && IsLineSpace(data[i])) ++i;
        start = i;
        continue;
      }
      if ((IsLineEnd(c) || c == ';') && !quoted) break;
      ++i;
      if (c == '=' && !quoted && equals == std::string_view::npos) {
        equals = i - 1;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i < data.size()) {
        const char next = data[i++];
        if (IsLineEnd(next) && i < data.size() && IsLineEnd(data[i]) && data[i] != next) ++i;
      }
    }
    if (equals != std::string_view::npos && ValueMayHoldObject(data.substr(equals + 1, i - equals - 1))) return 1;
    pos = i;
  }
  return 0;
}

namespace {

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
  return MayHoldSerialisedObject(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
             ? FileState::kRefused
             : FileState::kUsable;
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
