// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Handles events as they come until `done` holds, for what runs on a timer
// of the code under test (the tries while no sound server answers); false
// when it does not within the limit, far beyond any wait of the program's.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

inline bool WaitUntil(const std::function<bool()>& done) {
  const QDeadlineTimer limit(10000);
  while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return done();
}
