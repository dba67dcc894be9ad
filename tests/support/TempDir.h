// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary folder removed with everything in it when the test ends.

#include <QDir>
#include <QTemporaryDir>
#include <string>

class CTempDir {
 public:
  CTempDir() { m_dir.setAutoRemove(true); }
  std::string Path() const { return m_dir.path().toStdString(); }
  std::string File(const std::string& name) const { return Path() + "/" + name; }
  QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

 private:
  QTemporaryDir m_dir;
};
