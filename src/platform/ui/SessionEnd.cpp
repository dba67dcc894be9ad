// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace {

// A session manager that restores the session starts the program again with
// the command it was given, by default the program with "-session <id>". The
// program keeps no session state, and its command line refuses that switch
// with the usage box: it is started again as plain "tollisk".
void PlainRestart(QSessionManager& manager) { manager.setRestartCommand({QCoreApplication::applicationFilePath()}); }

}  // namespace

void WatchSessionEnd(std::function<void()> onEnd) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // The manager may end the process once this returns, so the saving happens
  // inside the call.
  QObject::connect(app, &QGuiApplication::commitDataRequest, app, [onEnd = std::move(onEnd)](QSessionManager& manager) {
    PlainRestart(manager);
    if (onEnd) onEnd();
  });
  QObject::connect(app, &QGuiApplication::saveStateRequest, app, PlainRestart);
}
