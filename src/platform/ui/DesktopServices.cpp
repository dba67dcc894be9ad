// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/DesktopServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

int CQtDesktopServices::OpenUrl(const std::string& url, std::function<void()> onFailure) {
  const QString address = QString::fromStdString(url);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl(address)) ? 1 : 0;

  // Owned by the application: an opener still waiting for its browser when
  // the program ends is let go with it.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({address});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // One report, whichever way the opener fails.
  auto report = std::make_shared<std::function<void()>>(std::move(onFailure));
  auto failed = [report] {
    if (*report) std::exchange(*report, {})();
  };
  QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) failed();
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;  // a crash also finishes it
    failed();
    process->deleteLater();
  });
  process->start();
  return 1;
}
