// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up sets for Qt's X connection: set for the connection only, so
// programs started later do not inherit it, and a user's own choice stays.

#include "platform/ui/Display.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

TEST(PrepareDisplay, SharedImagesAreOffForTheConnectionOnlyAndTheUsersChoiceStays) {
  struct Case {
    const char* name;
    const char* users;   // the variable before start-up; null: unset
    const char* during;  // while Qt connects
    const char* after;   // once it has; null: unset
  };
  const Case cases[] = {
      {"unset", nullptr, "1", nullptr},
      {"the user's 0", "0", "0", "0"},
      {"the user's 1", "1", "1", "1"},
  };
  const QByteArray saved = qgetenv("QT_XCB_NO_MITSHM");
  const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.users != nullptr)
      qputenv("QT_XCB_NO_MITSHM", c.users);
    else
      qunsetenv("QT_XCB_NO_MITSHM");
    const int prepared = PrepareDisplay();
    EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray(c.during));
    DisplayOpened(prepared);
    if (c.after != nullptr)
      EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray(c.after));
    else
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
  }
  if (wasSet)
    qputenv("QT_XCB_NO_MITSHM", saved);
  else
    qunsetenv("QT_XCB_NO_MITSHM");
}

}  // namespace
