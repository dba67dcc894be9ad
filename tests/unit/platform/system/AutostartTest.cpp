// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart folder as the desktop looks for it, an entry written and
// removed there, and an Exec argument written so the desktop reads back the
// very path it was given.

#include "platform/system/Autostart.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Autostart, TheFolderIsTheConfigurationFoldersOrTheHomesWhenTheVariableIsUnusable) {
  const struct {
    const char* config;
    const char* home;
    std::string folder;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart"},
      {nullptr, "/home/u", "/home/u/.config/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart"},  // a relative path counts as unset
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    const ScopedEnv config("XDG_CONFIG_HOME", c.config);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(AutostartFolder(), c.folder);
    EXPECT_EQ(AutostartEntryPath("x.desktop"), c.folder.empty() ? "" : c.folder + "/x.desktop");
  }
}

TEST(Autostart, AnEntryIsWrittenWithItsFoldersReplacedWholeAndRemoved) {
  CTempDir dir;
  const std::string config = dir.File("not-yet/config");
  const ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
  const QString path = QString::fromStdString(config + "/autostart/x.desktop");
  ASSERT_EQ(WriteAutostartEntry("x.desktop", "first\n"), 1) << "the folders are made";
  ASSERT_EQ(WriteAutostartEntry("x.desktop", "second\n"), 1);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("second\n"));
  EXPECT_EQ(QDir(QString::fromStdString(config + "/autostart")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"x.desktop"})
      << "nothing left beside it";
  EXPECT_EQ(RemoveAutostartEntry("x.desktop"), 1);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(RemoveAutostartEntry("x.desktop"), 1) << "an entry that is not there is removed";
}

TEST(Autostart, AFolderThatCannotBeMadeOrAnEntryThatCannotGoFails) {
  CTempDir dir;
  QFile file(QString::fromStdString(dir.File("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  {
    const ScopedEnv env("XDG_CONFIG_HOME", dir.File("a-file").c_str());
    EXPECT_EQ(WriteAutostartEntry("x.desktop", "entry\n"), 0);
  }
  const ScopedEnv env("XDG_CONFIG_HOME", dir.Path().c_str());
  // A folder with something in it where the entry would be: neither written over nor removed.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("autostart/x.desktop/inside"))));
  EXPECT_EQ(WriteAutostartEntry("x.desktop", "entry\n"), 0);
  EXPECT_EQ(RemoveAutostartEntry("x.desktop"), 0);
  EXPECT_TRUE(QDir(QString::fromStdString(dir.File("autostart/x.desktop/inside"))).exists());
}

// The Exec value as the desktop entry's file holds it. Read back, the value's
// escapes first (\\ is \), then the quoting (\" \` \$ \\ inside quotes), it
// is the path again; %% is a literal %.
TEST(Autostart, AnExecArgumentIsQuotedAndEscapedOnlyWhereTheEntrysRulesNeedIt) {
  const struct {
    std::string argument, written;
  } cases[] = {
      {"/usr/bin/tollisk", "/usr/bin/tollisk"},
      {"/opt/a-b_c.d+e,f@g=h:i/tollisk", "/opt/a-b_c.d+e,f@g=h:i/tollisk"},
      {"/home/u/My Programs/tollisk", "\"/home/u/My Programs/tollisk\""},
      {"/home/u/it's/tollisk", "\"/home/u/it's/tollisk\""},
      {"/a;b&c|d<e>f(g)h*i?j#k~l/t", "\"/a;b&c|d<e>f(g)h*i?j#k~l/t\""},
      {"/a\"b/t", "\"/a\\\\\"b/t\""},
      {"/a$HOME/t", "\"/a\\\\$HOME/t\""},
      {"/a`b`/t", "\"/a\\\\`b\\\\`/t\""},
      {"/a\\b/t", "\"/a\\\\\\\\b/t\""},
      {"/100%/t", "/100%%/t"},
      {"/100% sure/t", "\"/100%% sure/t\""},
      {"", "\"\""},
      {"/a\nb/t", ""},  // a line break cannot be written
      {"/a\tb/t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(DesktopExecArgument(c.argument), c.written);
  }
}

}  // namespace
