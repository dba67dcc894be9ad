// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CAutoRecordCommandLine.h"
#include "app/CRecorderApp.h"

#include "support/FakeUserDialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, GrammarTable) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t minutes;
    int parseOK;
    int savePast = 0;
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
