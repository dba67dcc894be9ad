// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points the settings store at a temporary folder for one test, so no test
// ever reads or writes the real user's file.

#include "support/TempDir.h"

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
  void WriteIni(const QByteArray& bytes) const {
    QDir().mkpath(QString::fromStdString(m_dir.Path() + "/Corvane"));
    QFile f(QString::fromStdString(IniPath()));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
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
