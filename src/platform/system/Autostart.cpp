// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/Autostart.h"

#include "platform/system/FileOps.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <unistd.h>

std::string AutostartFolder() {
  // A relative path in the variable counts as unset, as the XDG base directories have it.
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  if (config.startsWith('/')) return config.toStdString() + "/autostart";
  const QByteArray home = qgetenv("HOME");
  if (home.isEmpty()) return {};
  return home.toStdString() + "/.config/autostart";
}

std::string AutostartEntryPath(const std::string& fileName) {
  const std::string folder = AutostartFolder();
  return folder.empty() ? std::string() : folder + "/" + fileName;
}

int WriteAutostartEntry(const std::string& fileName, const std::string& contents) {
  const std::string folder = AutostartFolder();
  if (folder.empty() || !QDir().mkpath(QString::fromStdString(folder))) return 0;
  return WriteFileReplacing(folder + "/" + fileName, contents);
}

int RemoveAutostartEntry(const std::string& fileName) {
  const std::string path = AutostartEntryPath(fileName);
  if (path.empty()) return 1;  // no folder, so no entry either
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 1 : 0;
}

std::string DesktopExecArgument(const std::string& argument) {
  bool quote = argument.empty();
  std::string quoted;
  for (const char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        quote = true;
        quoted += '\\';
        quoted += c;
        break;
      case ' ':
      case '\'':
      case '>':
      case '<':
      case '~':
      case '|':
      case '&':
      case ';':
      case '*':
      case '?':
      case '#':
      case '(':
      case ')':
        quote = true;
        quoted += c;
        break;
      default: quoted += c;
    }
  }
  if (quote) quoted = '"' + quoted + '"';
  // The value's own escapes come first when it is read: each backslash is
  // written twice; and a lone "%" would start a field code.
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  return value;
}
