// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/RecorderFiles.h"

#include "platform/system/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <iomanip>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 when a new file can be created in directory; the probe is removed again.
int CanCreateFileIn(const std::string& directory) {
  std::string probe;
  if (!CreateUniqueFile(directory, "psu", &probe)) return 0;
  (void)DeleteFile(probe);  // a probe left behind is an empty file
  return 1;
}

// A program's folder takes recordings only when it is the user's own and not
// a folder of programs: never /usr/bin as root, nor ~/.local/bin.
bool ProgramFolderTakesRecordings(const std::string& directory) {
  const QString name = QDir(QString::fromStdString(directory)).dirName();
  if (name == QLatin1String("bin") || name == QLatin1String("sbin")) return false;
  struct stat st {};
  return ::stat(directory.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

}  // namespace

std::string ChooseRecordingDirectory(const std::string& programDir, const std::string& musicDir,
                                     const std::string& homeDir) {
  if (!programDir.empty() && ProgramFolderTakesRecordings(programDir) && CanCreateFileIn(programDir)) return programDir;
  if (!musicDir.empty() && QDir().mkpath(QString::fromStdString(musicDir)) && CanCreateFileIn(musicDir))
    return musicDir;
  return homeDir;
}

std::string DefaultRecordingDirectory() {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return ChooseRecordingDirectory(QCoreApplication::applicationDirPath().toStdString(), music.toStdString(),
                                  QDir::homePath().toStdString());
}

int IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

int FormatLocalTime(std::time_t t, const char* format, std::string* text) {
  if (format == nullptr || text == nullptr) return 0;
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, format);
  if (!out) return 0;
  *text = out.str();
  return 1;
}
