// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window is a widget: one application object for the whole run,
// headless, made by whichever benchmark needs it first.

#include <QApplication>

inline void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tollisk_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the program ends
}
