// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop session manager's request to save before the session ends
// (log-out, shutdown). User-interface thread only.

#include <functional>

// Calls onEnd, synchronously, each time the session manager asks the
// application to commit its data. Needs the QGuiApplication to exist.
void WatchSessionEnd(std::function<void()> onEnd);
