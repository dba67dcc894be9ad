#pragma once
// A private home for one run of the real program: settings naming a
// recordings folder of its own, a runtime folder (mode 0700), data and home
// folders; headless, scripted dialogs, diagnostics on, capture from the test
// server's null sink monitor (a block every quarter second).

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class CProgramHome {
 public:
  CProgramHome() {
    QDir().mkpath(Path("config/Corvane"));
    QDir().mkpath(Path("run"));
    QFile::setPermissions(Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(Path("rec"));
    QDir().mkpath(Path("home"));
    QFile ini(Path("config/Corvane/Skyhollow.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nRecordingDirectory=" + Path("rec").toUtf8() + "\n");
  }
  QString Path(const QString& name) const { return QString::fromStdString(m_dir.File(name.toStdString())); }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLLISK_SCRIPTED_DIALOGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("TOLLISK_DIAG"), QStringLiteral("1"));
    env.insert(QStringLiteral("PULSE_SOURCE"), QStringLiteral("nullsink.monitor"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    return env;
  }
  QStringList Recordings() const { return QDir(Path("rec")).entryList(QDir::Files | QDir::Hidden); }

 private:
  CTempDir m_dir;
};
