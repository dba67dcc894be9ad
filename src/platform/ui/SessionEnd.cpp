#include "platform/ui/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>

void WatchSessionEnd(std::function<void()> onEnd) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // The manager may end the process once this returns, so the saving happens
  // inside the call.
  QObject::connect(app, &QGuiApplication::commitDataRequest, app, [onEnd = std::move(onEnd)](QSessionManager&) {
    if (onEnd) onEnd();
  });
}
