// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A desktop trash of the test's own: XDG_DATA_HOME points into a temporary
// folder while the object lives, so what a test throws away lands there and
// never in the user's trash. Broken() makes the trash impossible to create.

#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstdlib>
#include <string>

class CPrivateTrash {
 public:
  CPrivateTrash() : m_saved(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.File("data")));
  }
  ~CPrivateTrash() {
    if (m_had)
      qputenv("XDG_DATA_HOME", m_saved);
    else
      qunsetenv("XDG_DATA_HOME");
  }
  // The data folder is a plain file: no trash can be made under it.
  void Broken() {
    QFile f(QString::fromStdString(m_dir.File("data")));
    f.open(QIODevice::WriteOnly);
  }
  std::string Trash() const { return m_dir.File("data/Trash"); }
  std::string File(const std::string& name) const { return Trash() + "/files/" + name; }
  QStringList Files() const { return QDir(QString::fromStdString(Trash() + "/files")).entryList(QDir::Files); }
  QStringList Infos() const { return QDir(QString::fromStdString(Trash() + "/info")).entryList(QDir::Files); }
  // The original path its .trashinfo records, decoded; empty when it is not
  // a well-formed record.
  std::string OriginalPath(const std::string& name) const {
    QFile f(QString::fromStdString(Trash() + "/info/" + name + ".trashinfo"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.size() < 3 || lines[0] != "[Trash Info]" || !lines[1].startsWith("Path=") ||
        !lines[2].startsWith("DeletionDate=") || lines[2].size() != 13 + 19)
      return {};
    return QByteArray::fromPercentEncoding(lines[1].mid(5)).toStdString();
  }

 private:
  CTempDir m_dir;
  QByteArray m_saved;
  bool m_had;
};
