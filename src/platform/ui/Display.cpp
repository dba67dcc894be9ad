// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Display.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

const char* const kNoDisplayText =
    "cannot open a window: no display (set DISPLAY for X11 or WAYLAND_DISPLAY for Wayland)";

namespace {

bool WaylandSocket() {
  const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (name.isEmpty()) return false;
  if (QDir::isAbsolutePath(name)) return QFileInfo::exists(name);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1Char('/') + name);
}

bool XDisplay() {
  const QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) return false;
  // ":N" or ":N.S" is a local display with its socket in /tmp/.X11-unix.
  if (!display.startsWith(QLatin1Char(':'))) return true;
  const QString number = display.mid(1).section(QLatin1Char('.'), 0, 0);
  return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
}

}  // namespace

int DisplayAvailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
  if (platform == QLatin1String("xcb")) return XDisplay() ? 1 : 0;
  if (platform.startsWith(QLatin1String("wayland"))) return WaylandSocket() ? 1 : 0;
  if (!platform.isEmpty()) return 1;  // offscreen, vnc, and the like need no display
  return WaylandSocket() || XDisplay() ? 1 : 0;
}

namespace {
constexpr char kNoSharedImages[] = "QT_XCB_NO_MITSHM";
}  // namespace

int PrepareDisplay() {
  // The meter repaints a few small segments four times a second. Over X's
  // shared memory every flush waits for the server to be done with the
  // segment (a round trip, and a wake-up of Qt's X thread); images this small
  // cost less sent in the request itself. Qt reads this when it connects.
  if (!qEnvironmentVariableIsEmpty(kNoSharedImages)) return 0;
  qputenv(kNoSharedImages, "1");
  return 1;
}

void DisplayOpened(int prepared) {
  if (prepared != 0) qunsetenv(kNoSharedImages);
}
