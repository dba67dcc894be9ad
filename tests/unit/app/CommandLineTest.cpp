// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAutoRecordCommandLine.h"
#include "app/CRecorderApp.h"

#include "platform/ipc/RemoteChannel.h"
#include "support/FakeUserDialogs.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kAnyRequest = 0xFFFFFFFFu;

TEST(CommandLineTest, GrammarTable) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t minutes;
    int parseOK;
    int savePast = 0;
    std::uint32_t request = kAnyRequest;  // what Request() gives, when the line is taken
    int tray = 0;
  };
  const Case cases[] = {
      {{}, 0, 1},
      {{"/a", "5"}, 5, 1},
      {{"-a", "5"}, 5, 1},
      {{"/A", "5"}, 5, 1},
      {{"-A", "5"}, 5, 1},
      {{"/a", "0"}, 0, 1},
      {{"/a", "x"}, 0, 1},      // no digits: 0, accepted
      {{"/a", "5x"}, 5, 1},     // digits up to the first other character
      {{"/a", " +12"}, 12, 1},  // leading white space and a sign
      {{"/a", ""}, 0, 1},
      {{"/a", "5", "7"}, 7, 1},  // the switch stays seen
      {{"/a", "/a", "5"}, 5, 1},
      {{"/a", "99999999999"}, 2147483647, 1},  // too big: the largest minutes
      {{"/a", "2147483648"}, 2147483647, 1},
      {{"/a", "2147483647"}, 2147483647, 1},
      {{"/a"}, 0, 0},  // the switch as the last argument
      {{"/b"}, 0, 0},
      {{"/ab", "5"}, 0, 0},
      {{"/"}, 0, 0},
      {{"5"}, 0, 0},          // a number without the switch
      {{"/a", "-3"}, 0, 0},   // "-3" is a switch
      {{"/a", " -3"}, 0, 0},  // a negative number: minutes reset to 0
      {{"/a", " -99999999999"}, 0, 0},
      {{"/a", "5", "/b"}, 5, 0},
      {{"/b", "/a", "5"}, 0, 0},  // after the usage message nothing is read
      {{"/s"}, 0, 1, 1},          // save the past, in any case
      {{"-s"}, 0, 1, 1},
      {{"/S"}, 0, 1, 1},
      {{"-S"}, 0, 1, 1},
      {{"/s", "/s"}, 0, 0, 1},  // twice
      {{"/s", "5"}, 0, 1, 1},   // the last 5 seconds
      {{"/s", "0"}, 0, 0, 1},   // seconds are 1 and up
      {{"/s", "5x"}, 0, 0, 1},  // digits alone
      {{"/s", "90001"}, 0, 0, 1},  // beyond 25 hours
      {{"/s", "5", "6"}, 0, 0, 1},
      {{"/s", "14:02-14:05"}, 0, 1, 1},     // a stretch of the clock
      {{"/s", "14:02:30-14:05:09"}, 0, 1, 1},
      {{"/s", "23:50-00:10"}, 0, 1, 1},     // across midnight
      {{"/s", "10:00-14:00"}, 0, 0, 1},     // longer than a stretch may be
      {{"/s", "14:02-14:02"}, 0, 0, 1},     // no time at all
      {{"/s", "24:00-01:00"}, 0, 0, 1},
      {{"/s", "14:2-14:05"}, 0, 0, 1},
      {{"/s", "14:02-14:05", "5"}, 0, 0, 1},
      {{"/sa"}, 0, 0},
      {{"/s", "/a", "5"}, 0, 0, 1},  // one request at a time
      {{"/a", "/s"}, 0, 0},
      {{"/a", "5", "/s"}, 5, 0},
      // The requests only a running instance carries out, each alone on the line.
      {{"/s", "new"}, 0, 1, 1, kRemoteSaveNew},
      {{"-S", "NEW"}, 0, 1, 1, kRemoteSaveNew},
      {{"/s"}, 0, 1, 1, kRemoteSavePast},
      {{"/split"}, 0, 1, 0, kRemoteSplit},
      {{"-SPLIT"}, 0, 1, 0, kRemoteSplit},
      {{"/m"}, 0, 1, 0, kRemoteMark},
      {{"/a", "5"}, 5, 1, 0, 5},
      {{"/s", "5"}, 0, 1, 1, kRemoteSavePastSeconds + 5},
      {{"/s", "14:02-14:05"}, 0, 1, 1, RemoteStretchRequest(14 * 3600 + 2 * 60, 180)},
      {{"/s", "00:00-00:00:01"}, 0, 1, 1, kRemoteMark + 1},  // the first stretch: no split, no mark
      {{"/s", "new", "5"}, 0, 0, 1},  // since the last save, or the last seconds: not both
      {{"/s", "5", "new"}, 0, 0, 1},
      {{"/s", "new", "14:02-14:05"}, 0, 0, 1},
      {{"/s", "14:02-14:05", "new"}, 0, 0, 1},
      {{"/s", "new", "new"}, 0, 0, 1},
      {{"/s", "old"}, 0, 0, 1},
      {{"new"}, 0, 0},
      {{"/split", "/m"}, 0, 0},
      {{"/m", "/s"}, 0, 0},
      {{"/m", "5"}, 0, 0},
      {{"/split", "/a", "5"}, 0, 0},
      {{"/a", "/m"}, 0, 0},
      {{"/spli"}, 0, 0},
      {{"/mark"}, 0, 0},
      {{"/tray"}, 0, 1, 0, kAnyRequest, 1},  // the login's start, in any case, also as a long switch
      {{"-Tray"}, 0, 1, 0, kAnyRequest, 1},
      {{"--tray"}, 0, 1, 0, kAnyRequest, 1},
      {{"/-TRAY"}, 0, 1, 0, kAnyRequest, 1},
      {{"---tray"}, 0, 0},
      {{"/trays"}, 0, 0},
      {{"/tray", "/tray"}, 0, 0, 0, kAnyRequest, 1},  // alone
      {{"/tray", "5"}, 0, 0, 0, kAnyRequest, 1},
      {{"/tray", "/s"}, 0, 0, 0, kAnyRequest, 1},
      {{"/s", "/tray"}, 0, 0, 1},
      {{"/tray", "/a", "5"}, 0, 0, 0, kAnyRequest, 1},
      {{"/a", "5", "/tray"}, 5, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    CFakeUserDialogs dialogs;
    CAutoRecordCommandLine info(&dialogs);
    ParseCommandLine(info, c.args);
    EXPECT_EQ(info.m_nMinutes, c.minutes);
    EXPECT_EQ(info.m_bParseOK, c.parseOK);
    EXPECT_EQ(info.m_bSavePast, c.savePast);
    if (c.parseOK && c.request != kAnyRequest) {
      EXPECT_EQ(info.Request(), c.request);
    }
    EXPECT_EQ(info.m_bTray, c.tray);
    ASSERT_EQ(dialogs.boxes.size(), c.parseOK ? 0u : 1u) << "the usage message is shown once";
    if (!c.parseOK) {
      EXPECT_EQ(dialogs.boxes[0].text, kUsageText);
      EXPECT_NE(std::string(kUsageText).find("/s\tSave the last seconds"), std::string::npos);
      EXPECT_EQ(dialogs.boxes[0].caption, "");
      EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
    }
  }
  CAutoRecordCommandLine seconds(nullptr);
  ParseCommandLine(seconds, {"/s", "150"});
  EXPECT_EQ(seconds.m_nSaveSeconds, 150u) << "/s 150: the last 150 seconds";
  CAutoRecordCommandLine midnight(nullptr);
  ParseCommandLine(midnight, {"/s", "23:50-00:10:05"});
  EXPECT_EQ(midnight.m_nStretchFrom, 23u * 3600 + 50 * 60);
  EXPECT_EQ(midnight.m_nStretchSeconds, 20u * 60 + 5);
}

TEST(CommandLineTest, ApplicationNameIsTheFileNameWithoutItsExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/usr/bin/tollisk", "tollisk"}, {"tollisk", "tollisk"},    {"./bin/tollisk.bin", "tollisk"},
               {"/opt/a.b/tollisk", "tollisk"}, {"rec.tar.gz", "rec.tar"}, {".hidden", ".hidden"}};
  for (const auto& c : cases) EXPECT_EQ(ApplicationNameFromPath(c.path), c.name) << c.path;
}

}  // namespace
