// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points the settings store at a temporary folder for one test, so no test
// ever reads or writes the real user's file.

#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <string>

class CSettingsFolder {
 public:
  CSettingsFolder() { Use(m_dir.Path()); }
  // Points the store at folder (which need not exist, or may not be a folder at all).
  static void Use(const std::string& folder) {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder));
  }
  std::string Root() const { return m_dir.Path(); }
  std::string IniPath() const { return m_dir.Path() + "/Corvane/Skyhollow.ini"; }
  // Replaces the file's bytes behind the program's back, as another program
  // would. QSettings keeps the file it read last in memory and reads it again
  // only when its size or modification time (to the millisecond) differs, and
  // a test rewrites the file far faster than that, often at the same size
  // ("TrayStyle=1" becoming "TrayStyle=0"). So each rewrite gets a
  // modification time of its own, long past: no write by QSettings (stamped
  // now) and no earlier rewrite has it.
  void WriteIni(const QByteArray& bytes) const {
    static qint64 rewrites = 0;
    QDir().mkpath(QString::fromStdString(m_dir.Path() + "/Corvane"));
    QFile f(QString::fromStdString(IniPath()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(bytes);
    f.flush();
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000 + ++rewrites, Qt::UTC),
                  QFileDevice::FileModificationTime);
  }
  QByteArray ReadIni() const {
    QFile f(QString::fromStdString(IniPath()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool IniExists() const { return QFile::exists(QString::fromStdString(IniPath())); }
  // Names in the settings folder, so a test sees stray lock or temporary files.
  QStringList Entries() const {
    return QDir(QString::fromStdString(m_dir.Path() + "/Corvane"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

 private:
  CTempDir m_dir;
};
