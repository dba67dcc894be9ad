// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a command-line tool (flac, soxi, mpg123) to its end and keeps what it
// printed, both channels merged.

#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolRun {
  int exitCode = -1;  // -1: it crashed or did not end within the time
  QString output;
};

inline ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  ToolRun t;
  if (!p.waitForFinished(timeoutMs)) return t;
  t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  t.output = QString::fromUtf8(p.readAll());
  return t;
}
