// SPDX-License-Identifier: GPL-3.0-or-later
// One QApplication per test program, created before any test runs; a
// QCoreApplication for the programs that test code without a window system.

#ifdef TOLLISK_TEST_CORE_ONLY
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef TOLLISK_TEST_CORE_ONLY
  QCoreApplication app(argc, argv);
#else
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#endif
  // Figures are written as the tests expect them, whatever the caller's
  // locale; a test of another locale's figures sets that locale itself.
  QLocale::setDefault(QLocale::c());
  // No test reads or writes the user's own settings: tests that care point
  // the store at a folder of their own, the rest get this empty one.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // Nor does any test put anything in the user's desktop trash.
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  return RUN_ALL_TESTS();
}
