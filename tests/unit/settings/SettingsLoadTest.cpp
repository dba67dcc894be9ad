// SPDX-License-Identifier: GPL-3.0-or-later
// The load procedure over the settings table, against real INI files.

#include "platform/system/RecorderFiles.h"
#include "recorder/CRecorderDlg.h"
#include "recorder/RecorderServices.h"
#include "settings/SettingsTable.h"
#include "support/SettingsFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Each test writes a small INI file into its own settings folder, runs the load and compares the
// fields with what the stored text should give. No path is passed to the load, so a
// CSettingsFolder has to exist before it runs. The number tests compare the whole set of numeric
// settings and not just the one stored, so a value that lands in the wrong field fails as well.
// Later tests run the main window's own load steps and pin the table's defaults and its write
// order.
const char kFallback[] = "/fallback/dir/";

// The loaded values, read straight from the fields (not through the table, so
// a row wired to the wrong field shows).
struct CLoaded {
  CRecorderSettings s;
  // Kept apart from s because the load hands the ring's seconds back through its own pointer.
  std::uint32_t windowSecs = 30;
  // The result of LoadSettingsInto: 1 when WindowSecs held a readable number, even one that was
  // then clamped, else 0.
  int windowStored = 0;

  std::map<std::string, std::uint32_t> Numbers() const {
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    return {
        {"TrayStyle", u(s.TrayStyle)},      {"RecType", u(s.RecType)},         {"WavFreq", u(s.WavFreq)},
        {"WavBitDepth", u(s.WavBitDepth)},  {"WavChannel", u(s.WavChannel)},   {"MP3ChannelType", u(s.MP3ChannelType)},
        {"MP3BitRate", u(s.MP3BitRate)},    {"MP3Emphasis", u(s.MP3Emphasis)}, {"MP3Psycho", u(s.MP3Psycho)},
        {"MP3LowPass", u(s.MP3LowPass)},    {"MP3VBR", u(s.MP3VBR)},           {"MP3VBRQual", u(s.MP3VBRQual)},
        {"AutoShutoff", s.AutoShutoff},     {"WindowSecs", windowSecs},        {"FLACLevel", u(s.FLACLevel)},
        {"StartAtPause", u(s.StartAtPause)}, {"StartAtLogin", u(s.StartAtLogin)}};
  }
};

// Tray style has a load step of its own, so both steps are needed to fill every number in the map.
CLoaded Load() {
  CLoaded r;
  LoadTrayStyleInto(&r.s);
  r.windowStored = LoadSettingsInto(&r.s, &r.windowSecs, [] { return std::string(kFallback); });
  return r;
}

const std::map<std::string, std::uint32_t> kDefaults = {
    {"TrayStyle", 0},    {"RecType", 0},        {"WavFreq", 0},    {"WavBitDepth", 0},
    {"WavChannel", 0},   {"MP3ChannelType", 0}, {"MP3BitRate", 8}, {"MP3Emphasis", 0},
    {"MP3Psycho", 1},    {"MP3LowPass", 0},     {"MP3VBR", 0},     {"MP3VBRQual", 0},
    {"AutoShutoff", 10}, {"WindowSecs", 30},    {"FLACLevel", 5},  {"StartAtPause", 0}, {"StartAtLogin", 0}};

// The stored value is raw INI text, so that a row can hold what no 32-bit number could, such as
// 4294967296 or -1.
struct LoadCase {
  const char* name;
  const char* stored;
  std::uint32_t expected;
};

TEST(SettingsLoad, EachStoredNumberIsCheckedAsTheTableSays) {
  const LoadCase cases[] = {
      {"TrayStyle", "1", 1},
      {"TrayStyle", "2", 2},
      {"TrayStyle", "3", 0},
      {"RecType", "1", 1},
      {"RecType", "2", 2},
      {"RecType", "3", 0},
      {"WavFreq", "2", 2},
      {"WavFreq", "3", 3},
      {"WavFreq", "4", 0},
      {"FLACLevel", "0", 0},
      {"FLACLevel", "8", 8},
      {"FLACLevel", "9", 5},
      {"WavBitDepth", "1", 1},
      {"WavBitDepth", "2", 0},
      {"WavChannel", "1", 1},
      {"WavChannel", "2", 0},
      {"MP3ChannelType", "4", 4},
      {"MP3ChannelType", "5", 0},
      {"MP3BitRate", "0", 0},
      {"MP3BitRate", "13", 13},
      {"MP3BitRate", "14", 8},
      {"MP3BitRate", "4294967295", 8},  // all 32 bits set
      {"MP3BitRate", "-1", 8},
      {"MP3Emphasis", "7", 7},  // no check: taken as stored
      {"MP3Psycho", "5", 1},
      {"MP3Psycho", "0", 0},
      {"MP3LowPass", "9", 1},
      {"MP3VBR", "0", 0},
      {"MP3VBR", "1", 1},
      {"MP3VBRQual", "9", 9},
      {"MP3VBRQual", "10", 0},
      {"AutoShutoff", "0", 0},
      {"AutoShutoff", "5000", 5000},
      {"AutoShutoff", "4294967296", 10},
      // The ring's seconds are clamped to 10..600.
      {"WindowSecs", "10", 10},
      {"WindowSecs", "600", 600},
      {"WindowSecs", "45", 45},
      {"WindowSecs", "9", 10},
      {"WindowSecs", "2", 10},
      {"WindowSecs", "0", 10},
      {"WindowSecs", "601", 600},
      {"WindowSecs", "24347", 600},
      {"WindowSecs", "4294967295", 600},
      {"WindowSecs", "4294967296", 30},  // beyond 32 bits: absent
      {"StartAtPause", "1", 1},
      {"StartAtPause", "7", 1},
      {"StartAtPause", "0", 0},
      {"StartAtLogin", "1", 1},
      {"StartAtLogin", "9", 1},
  };
  for (const LoadCase& c : cases) {
    CSettingsFolder folder;
    folder.WriteIni(QByteArray("[General]\n") + c.name + "=" + c.stored + "\n");
    const CLoaded r = Load();
    auto expected = kDefaults;
    expected[c.name] = c.expected;
    EXPECT_EQ(r.Numbers(), expected) << c.name << "=" << c.stored;
    EXPECT_EQ(r.windowStored, std::string(c.name) == "WindowSecs" && std::string(c.stored) != "4294967296")
        << c.name << "=" << c.stored;
    EXPECT_EQ(r.s.RecordingDirectory, "/fallback/dir") << c.name << "=" << c.stored;
  }
}

TEST(SettingsLoad, DirectoryIsUsedAsStoredAndFallsBackWhenItDoesNotFit) {
  // The limit counts characters, not bytes: 260 plain letters are refused, while 250 characters
  // that take far more than 259 bytes are kept.
  const std::pair<QByteArray, std::string> cases[] = {
      {"/home/ann/Rec/", "/home/ann/Rec/"},  // a stored directory keeps its slash
      {"/home/ann/Rec", "/home/ann/Rec"},
      {"", "/fallback/dir"},  // zero bytes: the default, trimmed
      {QByteArray(260, 'r'), "/fallback/dir"},
      // 250 characters, as the General page takes them, of 500 bytes.
      {"/" + QString(249, QChar(0xE9)).toUtf8(), "/" + QString(249, QChar(0xE9)).toStdString()},
  };
  for (const auto& [stored, expected] : cases) {
    CSettingsFolder folder;
    folder.WriteIni("[General]\nRecordingDirectory=" + stored + "\n");
    EXPECT_EQ(Load().s.RecordingDirectory, expected) << stored.left(30).constData();
  }
}

TEST(SettingsLoad, PauseSecondsAreADecimalTextFromHalfASecondToThirty) {
  // Both ends of the range are accepted, and an accepted text is kept as written: "30.0" and
  // "00005" are not tidied up. Signs, exponents, commas and units are refused and give "2".
  const std::pair<const char*, const char*> cases[] = {
      {"2", "2"},     {"0.5", "0.5"}, {"30", "30"}, {"12.25", "12.25"}, {"30.0", "30.0"},   {"0.4", "2"},
      {"30.01", "2"}, {"0", "2"},     {"-1", "2"},  {"1,5", "2"},       {"+3", "2"},        {"3s", "2"},
      {".", "2"},     {"1.2.3", "2"}, {"nan", "2"}, {"1e1", "2"},       {"00005", "00005"},
  };
  for (const auto& [stored, expected] : cases) {
    CSettingsFolder folder;
    folder.WriteIni(QByteArray("[General]\nPauseSecs=") + stored + "\n");
    const CLoaded r = Load();
    EXPECT_EQ(r.s.PauseSecs, expected) << stored;
    EXPECT_EQ(r.Numbers(), kDefaults) << stored;
  }
  // Never used by name, but it must live through the next line: it makes the load look in an empty
  // folder.
  CSettingsFolder none;
  EXPECT_EQ(Load().s.PauseSecs, "2");
}

TEST(SettingsLoad, KeysBeforeAnyHeadingReadAsTopLevel) {
  CSettingsFolder folder;
  // Both numbers are in range and differ from their defaults of 0 and 8, so a key that was skipped
  // would show.
  folder.WriteIni("TrayStyle=2\nMP3BitRate=3\n");
  const CLoaded r = Load();
  EXPECT_EQ(r.s.TrayStyle, 2);
  EXPECT_EQ(r.s.MP3BitRate, 3);
}

TEST(SettingsLoad, TableDefaultsMatchTheFieldsDefaults) {
  // The fields get their defaults at construction; the table documents them
  // for the Options sheet. The two must agree.
  const CRecorderSettings fresh;
  for (const CSettingDef& def : SettingsTable()) {
    // A row with neither pointer has no number in CRecorderSettings to compare.
    if (def.field == nullptr && def.unsignedField == nullptr) continue;
    EXPECT_EQ(GetSettingField(fresh, def), def.defaultValue) << def.name;
  }
  // The ring's seconds are not a field of CRecorderSettings, so their default is checked by name.
  EXPECT_EQ(FindSetting("WindowSecs")->defaultValue, 30u);
}

// Garbage of every kind: every setting keeps its default, and nothing is written.
TEST(SettingsLoad, GarbledFilesFallBackToDefaultsAndStayUntouched) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  QByteArray random(8192, '\0');
  for (char& b : random) b = static_cast<char>(rng() & 0xFF);
  QByteArray randomLines;  // random bytes shaped like INI lines, so the parser gets far
  for (int i = 0; i < 200; ++i) {
    // Every 17th piece opens like a heading and every third ends in "=" instead of a line break,
    // so the next piece becomes its value: piece 3 is a key, piece 4 its value.
    randomLines += (i % 17 == 0) ? "[" : "";
    for (int j = 0; j < 12; ++j) randomLines += static_cast<char>(rng() & 0xFF);
    randomLines += (i % 3 == 0) ? "=" : "\n";
  }
  // The @Variant entries mark a file that may hold a serialised object, which the store leaves
  // unread as a whole, so every name falls back at once.
  const QByteArray typed =
      "[General]\n"
      "TrayStyle=@ByteArray(\\x1\\x2)\n"
      "RecType=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x1)\n"  // a serialised int 1: not a text
      "WavFreq=1, 2, 3\n"
      "WavBitDepth=true\n"
      "WavChannel=@Variant(\\xff\\xff\\xff\\xff garbage)\n"
      "MP3ChannelType=@Invalid()\n"
      "MP3BitRate=99999999999999999999999999999999\n"
      "MP3VBRQual=\"\n"
      "RecordingDirectory=" +
      QByteArray(10000, 'x') +
      "\n"
      "AutoShutoff=-5\n"
      "WindowSecs=1e3\n"
      "[General\n"
      "[Other]\nTrayStyle=1\n";
  // The number of backslashes is even, so they pair up as escapes and none is left over to join
  // the line break.
  const QByteArray hugeValue =
      "[General]\nTrayStyle=" + QByteArray(10000, '1') + "\nMP3VBR=" + QByteArray(10000, '\\') + "\n";
  for (const QByteArray& garbage : {random, randomLines, typed, hugeValue}) {
    CSettingsFolder folder;
    folder.WriteIni(garbage);
    // Taken before the load, so that a rewrite with the very same bytes can show too.
    const QDateTime before = QFileInfo(QString::fromStdString(folder.IniPath())).lastModified();
    const CLoaded r = Load();
    EXPECT_EQ(r.Numbers(), kDefaults) << garbage.left(60).toHex().constData();
    EXPECT_EQ(r.windowStored, 0);
    EXPECT_EQ(r.s.RecordingDirectory, "/fallback/dir");
    EXPECT_EQ(folder.ReadIni(), garbage);
    EXPECT_EQ(QFileInfo(QString::fromStdString(folder.IniPath())).lastModified(), before);
    // A lock or temporary file left behind by the load would appear here.
    EXPECT_EQ(folder.Entries(), QStringList{"Skyhollow.ini"});
  }
}

TEST(SettingsLoad, MainWindowLoadsDefaultsWithoutAFileAndWritesNothing) {
  CSettingsFolder folder;
  CRecorderDlg dlg{CRecorderServices{}};
  dlg.LoadTrayStyle();
  dlg.LoadSettings();
  EXPECT_EQ(dlg.Engine().BufferSeconds(), 30u);
  EXPECT_EQ(dlg.Engine().Blocks(), 120u);
  EXPECT_EQ(dlg.AutoShutoff, 10u);
  EXPECT_EQ(dlg.MP3BitRate, 8);
  EXPECT_EQ(dlg.MP3Psycho, 1);
  // The program's folder is the build tree's bin folder, no place for
  // recordings: the music folder is the default.
  EXPECT_EQ(dlg.RecordingDirectory, QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString());
  EXPECT_FALSE(folder.IniExists());
  EXPECT_TRUE(folder.Entries().isEmpty());
}

TEST(SettingsLoad, MainWindowSizesItsRingFromTheStoredSeconds) {
  CSettingsFolder folder;
  folder.WriteIni("[General]\nWindowSecs=45\nTrayStyle=1\nRecordingDirectory=/srv/rec/\n");
  CRecorderDlg dlg{CRecorderServices{}};
  dlg.LoadTrayStyle();
  EXPECT_EQ(dlg.TrayStyle, 1);
  EXPECT_EQ(dlg.RecordingDirectory, "");  // the tray step loads nothing else
  dlg.LoadSettings();
  EXPECT_EQ(dlg.Engine().BufferSeconds(), 45u);
  EXPECT_EQ(dlg.Engine().Blocks(), 180u);
  EXPECT_EQ(dlg.RecordingDirectory, "/srv/rec/");

  // A hand-edited size far out of range is clamped; the file keeps what it says.
  folder.WriteIni("[General]\nWindowSecs=24347\n");
  CRecorderDlg big{CRecorderServices{}};
  big.LoadSettings();
  EXPECT_EQ(big.Engine().BufferSeconds(), 600u);
  EXPECT_EQ(big.Engine().Blocks(), 2400u);
  EXPECT_TRUE(folder.ReadIni().contains("WindowSecs=24347"));
}

// The apply step writes the rows the table ranks, in rank order: a row left
// without a rank is never written, two rows of one rank leave their order to
// the sort. The settings of old come in the order the apply step has always
// written them, the newer ones after.
TEST(SettingsLoad, WriteOrderIsTheApplyStepsOrder) {
  std::vector<std::string> names;
  for (const CSettingDef* def : SettingsInWriteOrder()) names.push_back(def->name);
  const std::vector<std::string> expected = {
      "RecordingDirectory", "RecType",     "WavBitDepth", "WavChannel",   "WavFreq",    "MP3ChannelType", "MP3BitRate",
      "MP3Emphasis",        "MP3Psycho",   "MP3LowPass",  "MP3VBR",       "MP3VBRQual", "AutoShutoff",    "WindowSecs",
      "TrayStyle",          "InputDevice", "FLACLevel",   "StartAtPause", "PauseSecs",   "SplitMins",
      "VoxOn",              "VoxDb",       "VoxMs",       "VoxBeforeSecs", "VoxQuietSecs", "StartAtLogin",
      "PastHours",          "PastMaxGB"};
  EXPECT_EQ(names, expected);
}

}  // namespace
