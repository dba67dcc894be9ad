// SPDX-License-Identifier: GPL-3.0-or-later
// The store's reads, writes and text rules, against a real INI file.

#include "settings/SettingsStore.h"
#include "support/SettingsFolder.h"

#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

TEST(SettingsStore, WritesReachTheFileAtOnceAndReadBack) {
  CSettingsFolder folder;
  EXPECT_FALSE(folder.IniExists());  // the file is created by the first write

  ASSERT_EQ(WriteRegDword("MP3BitRate", 13), 1);
  // Each call lets the store go: the value is on disk before the next call.
  EXPECT_TRUE(folder.ReadIni().contains("MP3BitRate=13")) << folder.ReadIni().constData();
  ASSERT_EQ(WriteRegDword("AutoShutoff", 4294967295u), 1);
  ASSERT_EQ(WriteRegString("RecordingDirectory", "/home/ann/My Music, old/"), 1);

  std::uint32_t n = 0;
  EXPECT_EQ(ReadRegDword("MP3BitRate", &n), 1);
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(ReadRegDword("AutoShutoff", &n), 1);
  EXPECT_EQ(n, 4294967295u);
  std::string dir;
  EXPECT_EQ(ReadRegString("RecordingDirectory", &dir), 1);
  EXPECT_EQ(dir, "/home/ann/My Music, old/");  // a comma does not turn it into a list

  // An empty text is stored, and reads back as absent.
  ASSERT_EQ(WriteRegString("RecordingDirectory", ""), 1);
  dir = "kept";
  EXPECT_EQ(ReadRegString("RecordingDirectory", &dir), 0);
  EXPECT_EQ(dir, "kept");
  // Keys stay at the top level of the store, next to nothing else.
  EXPECT_EQ(folder.Entries(), QStringList{"Skyhollow.ini"});
}

struct NumberCase {
  const char* stored;  // the INI value text
  int present;
  std::uint32_t value;
};

TEST(SettingsStore, NumbersReadOnlyWhenA32BitUnsignedDecimal) {
  const NumberCase cases[] = {
      {"0", 1, 0},
      {"7", 1, 7},
      {"007", 1, 7},
      {"4294967295", 1, 4294967295u},
      {"4294967296", 0, 0},  // beyond 32 bits
      {"99999999999999999999999", 0, 0},
      {"-1", 0, 0},
      {"+5", 0, 0},
      {"12abc", 0, 0},
      {"0x10", 0, 0},
      {"1.5", 0, 0},
      {"1e3", 0, 0},
      {"", 0, 0},                           // empty
      {"\"\"", 0, 0},                       // quoted empty
      {"\"42\"", 1, 42},                    // quoted text of digits is still the number
      {"1, 2", 0, 0},                       // a list
      {"@ByteArray(\\x1\\0\\0\\0)", 0, 0},  // raw bytes are not a number here
      {"@Invalid()", 0, 0},
  };
  for (const NumberCase& c : cases) {
    CSettingsFolder folder;
    folder.WriteIni(QByteArray("[General]\nWindowSecs=") + c.stored + "\n");
    std::uint32_t value = 12345;
    EXPECT_EQ(ReadRegDword("WindowSecs", &value), c.present) << c.stored;
    EXPECT_EQ(value, c.present ? c.value : 12345u) << c.stored;
    value = 12345;
    EXPECT_EQ(CSettingsSnapshot().ReadDword("WindowSecs", &value), c.present) << "snapshot: " << c.stored;
    EXPECT_EQ(value, c.present ? c.value : 12345u) << "snapshot: " << c.stored;
  }
}

// Text of n characters c (a UTF-16 unit or a surrogate pair) in UTF-8.
QByteArray Repeated(const QString& c, int n) { return c.repeated(n).toUtf8(); }

TEST(SettingsStore, StringsReadOnlyWhenNonEmptyAndAtMost259Characters) {
  struct StringCase {
    QByteArray stored;
    int present;
    std::string value;
  };
  const std::string max(259, 'd');
  const QString e = QString(QChar(0xE9));                 // two bytes of UTF-8
  const QString note = QString(QChar(0x97F3));            // three bytes
  const QString clef = QString::fromUcs4(U"\U0001D11E");  // four bytes, two UTF-16 units
  const StringCase cases[] = {
      {"/rec", 1, "/rec"},
      {"/rec/", 1, "/rec/"},  // used as stored
      {QByteArray::fromStdString(max), 1, max},
      {QByteArray(260, 'd'), 0, ""},
      {QByteArray(10000, 'x'), 0, ""},
      {"", 0, ""},
      {"\\0/after-nul", 0, ""},  // nothing before the first NUL
      {"/a\\0b", 1, "/a"},       // cut at the NUL
      {"/a, /b", 0, ""},         // a list, not a text
      {"@ByteArray(/rec)", 0, ""},
      // Characters count, not bytes: what the General page accepted reads back.
      {Repeated(e, 130), 1, Repeated(e, 130).toStdString()},
      {Repeated(e, 259), 1, Repeated(e, 259).toStdString()},
      {Repeated(e, 260), 0, ""},
      {Repeated(note, 259), 1, Repeated(note, 259).toStdString()},
      {Repeated(clef, 129), 1, Repeated(clef, 129).toStdString()},  // 258 units
      {Repeated(clef, 130), 0, ""},                                 // 260 units, as the page counts them
  };
  for (const StringCase& c : cases) {
    CSettingsFolder folder;
    folder.WriteIni("[General]\nRecordingDirectory=" + c.stored + "\n");
    std::string value = "unchanged";
    EXPECT_EQ(ReadRegString("RecordingDirectory", &value), c.present) << c.stored.left(40).constData();
    EXPECT_EQ(value, c.present ? c.value : "unchanged") << c.stored.left(40).constData();
    value = "unchanged";
    EXPECT_EQ(CSettingsSnapshot().ReadString("RecordingDirectory", &value), c.present)
        << "snapshot: " << c.stored.left(40).constData();
    EXPECT_EQ(value, c.present ? c.value : "unchanged") << "snapshot: " << c.stored.left(40).constData();
  }
}

TEST(SettingsStore, EveryFolderOfUpTo250CharactersIsStoredAndReadBackWhole) {
  // The General page takes a folder of up to 250 characters, however many
  // bytes they make; none of them may be dropped at the next start.
  for (const QString& c :
       {QStringLiteral("d"), QString(QChar(0xE9)), QString(QChar(0x97F3)), QString::fromUcs4(U"\U0001D11E")}) {
    const QString folderName = QStringLiteral("/") + c.repeated((250 - 1) / c.size());
    ASSERT_LE(folderName.size(), 250);
    SCOPED_TRACE(std::to_string(folderName.toUtf8().size()) + " bytes");
    CSettingsFolder folder;
    ASSERT_EQ(WriteRegString("RecordingDirectory", folderName.toStdString()), 1);
    std::string value;
    EXPECT_EQ(ReadRegString("RecordingDirectory", &value), 1);
    EXPECT_EQ(value, folderName.toStdString());
  }
  EXPECT_EQ(SettingTextLength(""), 0u);
  EXPECT_EQ(SettingTextLength("a\xC3\xA9\xE9\x9F\xB3\xF0\x9D\x84\x9E"), 5u) << "1 + 1 + 1 + 2";
}

// A load reads the file once: the snapshot answers every name as the single
// reads would at the moment it was taken, and later changes do not reach it.
TEST(SettingsStore, ASnapshotAnswersAsTheSingleReadsFromOneReading) {
  CSettingsFolder folder;
  folder.WriteIni(
      "[General]\nMP3BitRate=13\nAutoShutoff=4294967295\nWindowSecs=abc\nRecordingDirectory=/rec, /b\n"
      "InputDevice=mic.1\nTrayStyle=\"2\"\n[Other]\nRecType=1\n");
  const CSettingsSnapshot snapshot;
  const char* const names[] = {"MP3BitRate",  "AutoShutoff", "WindowSecs", "RecordingDirectory",
                               "InputDevice", "TrayStyle",   "RecType",    "Missing"};
  for (const char* name : names) {
    std::uint32_t one = 99, all = 99;
    std::string oneText = "-", allText = "-";
    EXPECT_EQ(snapshot.ReadDword(name, &all), ReadRegDword(name, &one)) << name;
    EXPECT_EQ(all, one) << name;
    EXPECT_EQ(snapshot.ReadString(name, &allText), ReadRegString(name, &oneText)) << name;
    EXPECT_EQ(allText, oneText) << name;
  }
  std::uint32_t n = 0;
  EXPECT_EQ(snapshot.ReadDword("RecType", &n), 0) << "a key under another heading is not ours";
  EXPECT_EQ(snapshot.ReadDword(nullptr, &n), 0);

  folder.WriteIni("[General]\nMP3BitRate=2\n");
  EXPECT_EQ(snapshot.ReadDword("MP3BitRate", &n), 1);
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(snapshot.ReadDword("AutoShutoff", &n), 1);
  EXPECT_EQ(n, 4294967295u);
}

// The tests' fixtures rewrite the file behind the store's back, right after
// the store wrote it and at the same size; the next read sees the rewrite.
TEST(SettingsStore, AFixtureRewriteRightAfterAWriteIsWhatTheNextReadSees) {
  CSettingsFolder folder;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(WriteRegDword("TrayStyle", 1), 1);
    folder.WriteIni("[General]\nTrayStyle=0\n");
    ASSERT_EQ(folder.ReadIni(), "[General]\nTrayStyle=0\n");
    std::uint32_t n = 9;
    ASSERT_EQ(ReadRegDword("TrayStyle", &n), 1);
    ASSERT_EQ(n, 0u);
  }
}

TEST(SettingsStore, MissingFileReadsAbsentAndStaysMissing) {
  CSettingsFolder folder;
  std::uint32_t n = 5;
  std::string s = "x";
  EXPECT_EQ(ReadRegDword("TrayStyle", &n), 0);
  EXPECT_EQ(ReadRegString("RecordingDirectory", &s), 0);
  const CSettingsSnapshot snapshot;
  EXPECT_EQ(snapshot.ReadDword("TrayStyle", &n), 0);
  EXPECT_EQ(snapshot.ReadString("RecordingDirectory", &s), 0);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(s, "x");
  EXPECT_FALSE(folder.IniExists());
  EXPECT_TRUE(folder.Entries().isEmpty());
}

TEST(SettingsStore, OtherFilesOfTheOrganisationAreNotRead) {
  // QSettings would fall back to an organisation-wide file; only ours counts.
  CSettingsFolder folder;
  folder.WriteIni("");
  QFile org(QString::fromStdString(folder.Root() + "/Corvane.ini"));
  ASSERT_TRUE(org.open(QIODevice::WriteOnly));
  org.write("[General]\nTrayStyle=2\n");
  org.close();
  std::uint32_t n = 0;
  EXPECT_EQ(ReadRegDword("TrayStyle", &n), 0);
}

TEST(SettingsStore, UnwritableFolderFailsWritesAndChangesNothing) {
  // Tests run as root, which file modes do not stop; a configuration folder
  // whose parent is a regular file cannot be created by anyone.
  CTempDir dir;
  const std::string blocker = dir.File("not-a-folder");
  {
    QFile f(QString::fromStdString(blocker));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain file");
  }
  CSettingsFolder::Use(blocker + "/config");
  EXPECT_EQ(WriteRegDword("TrayStyle", 1), 0);
  EXPECT_EQ(WriteRegString("RecordingDirectory", "/rec"), 0);
  std::uint32_t n = 9;
  EXPECT_EQ(ReadRegDword("TrayStyle", &n), 0);
  EXPECT_EQ(n, 9u);
  QFile f(QString::fromStdString(blocker));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("plain file"));
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"not-a-folder"});
}

TEST(SettingsStore, AFileThatCannotBeReplacedKeepsItsBytes) {
  // Root can write anywhere, so the store is kept from writing another way:
  // the file sits so deep that its path is just short enough to open, while
  // the names written beside it (the lock, the replacement) are too long for
  // the system. A write must then fail without touching the file.
  CTempDir dir;
  std::string folder = dir.Path();
  const std::size_t target = 4093 - std::string("/Corvane/Skyhollow.ini").size();
  while (folder.size() < target) {
    const std::size_t step = std::min<std::size_t>(200, target - folder.size() - 1);
    if (step == 0) break;
    folder += "/" + std::string(step, 'd');
  }
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/Corvane")));
  const std::string ini = folder + "/Corvane/Skyhollow.ini";
  ASSERT_EQ(ini.size(), 4093u);
  const QByteArray before = "[General]\nTrayStyle=2\nRecordingDirectory=/srv/rec\n";
  {
    QFile f(QString::fromStdString(ini));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  CSettingsFolder::Use(folder);
  std::uint32_t n = 0;
  ASSERT_EQ(ReadRegDword("TrayStyle", &n), 1);  // reading still works
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(WriteRegDword("TrayStyle", 1), 0);
  EXPECT_EQ(WriteRegString("RecordingDirectory", std::string(250, 'z')), 0);
  QFile f(QString::fromStdString(ini));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(QDir(QString::fromStdString(folder + "/Corvane"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"Skyhollow.ini"});
}

TEST(SettingsStore, StripTrailingBackslashCutsOneSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/Rec/", "/home/ann/Rec"},
      {"/home/ann/Rec", "/home/ann/Rec"},
      {"", ""},
      {"/home/ann/Rec//", "/home/ann/Rec/"},
      {"Rec\\", "Rec\\"},  // a backslash is an ordinary character here
      {"/", "/"},          // the root folder keeps its name
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    StripTrailingBackslash(&s);
    EXPECT_EQ(s, out) << in;
  }
}

// QSettings itself, reading the file: whether it rebuilt one of the values
// (or an element of a list) from serialised data. The payloads here are a
// serialised int 1, so that such a reading is safe and shows.
bool QtRebuildsAValue(const std::string& iniPath) {
  const QSettings direct(QString::fromStdString(iniPath), QSettings::IniFormat);
  for (const QString& key : direct.allKeys()) {
    const QVariant value = direct.value(key);
    const QVariantList items = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    for (const QVariant& item : items)
      if (item.typeId() == QMetaType::Int) return true;
  }
  return false;
}

// The store neither reads nor writes the file: a value it holds reads as
// absent, and a write leaves the file as it was.
void ExpectRefused(const CSettingsFolder& folder, const QByteArray& bytes) {
  std::uint32_t n = 7;
  EXPECT_EQ(ReadRegDword("MP3BitRate", &n), 0);
  EXPECT_EQ(CSettingsSnapshot().ReadDword("MP3BitRate", &n), 0);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(WriteRegDword("AutoShutoff", 5), 0);
  EXPECT_EQ(folder.ReadIni(), bytes);
}

constexpr char kInt1[] = R"(\0\0\0\x2\0\0\0\0\x1))";  // after the mark: a serialised int 1 and ")"

// A serialised object in the file would be rebuilt by QSettings from sizes
// inside its bytes (a fuzzed file asked for 27 GB). The program never writes
// one, so a file that may hold one, however QSettings' reading of quotes,
// escapes, lists and line joins spells it, is neither read nor written over:
// every value reads as absent and the file stays as it was.
TEST(SettingsStore, AFileThatMayHoldASerialisedObjectIsLeftUnread) {
  const std::string payload = kInt1;
  const std::string values[] = {
      "@Variant(" + payload,
      "@DateTime(" + payload,
      "\"\\x40Variant(" + payload + "\"",  // an escaped "@"
      "\\100Variant(" + payload,           // the same in octal
      "@\\x56\\x61riant(" + payload,
      "@Var\"\"iant(" + payload,           // an empty quoted stretch
      "\"@\"Variant(" + payload,
      "\"@\"  Variant(" + payload,         // blanks after a closing quote are skipped
      "@Var\\qiant(" + payload,            // an unknown escape is dropped
      "@Var\\\niant(" + payload,           // a backslash joins the lines
      "@Var\\\r\niant(" + payload,
      "x, @Variant(" + payload,            // an element of a list
      "\"a,b\" ,@Variant(" + payload,
      "\xEF\xBB\xBF@Variant(" + payload,  // a byte order mark where the value begins
  };
  for (const std::string& value : values) {
    const QByteArray bytes = QByteArray("[General]\nMP3BitRate=13\nWindowSecs=") + value.c_str() + "\n";
    SCOPED_TRACE(bytes.toStdString());
    CSettingsFolder folder;
    folder.WriteIni(bytes);
    ASSERT_TRUE(QtRebuildsAValue(folder.IniPath())) << "a spelling QSettings really rebuilds";
    ExpectRefused(folder, bytes);
  }
  // Under another heading, or on a line QSettings reads as a heading, too.
  for (const QByteArray& bytes : {QByteArray("[General]\nMP3BitRate=13\n[Other]\nX=@Variant(") + kInt1 + "\n",
                                  QByteArray("[General]\nMP3BitRate=13\n[X=@Variant(") + kInt1 + "]\n"}) {
    SCOPED_TRACE(bytes.toStdString());
    CSettingsFolder folder;
    folder.WriteIni(bytes);
    ExpectRefused(folder, bytes);
  }
}

// Spellings made at random from the pieces QSettings reads specially, each
// judged by QSettings itself: whatever it would rebuild, the store refuses.
TEST(SettingsStore, EveryRandomSpellingQSettingsWouldRebuildIsRefused) {
  std::mt19937 rng(20270102);
  const auto pick = [&](std::initializer_list<std::string> options) {
    return *(options.begin() + static_cast<std::ptrdiff_t>(rng() % options.size()));
  };
  const auto spell = [&](char c) -> std::string {
    char hex[8], oct[8];
    std::snprintf(hex, sizeof hex, "\\x%x", static_cast<unsigned>(c));
    std::snprintf(oct, sizeof oct, "\\%o", static_cast<unsigned>(c));
    return pick({std::string(1, c), std::string(1, c), std::string(1, c), hex, oct});
  };
  const auto noise = [&] {
    // Mostly nothing; a few pieces that QSettings reads as nothing, a few that break the mark.
    if (rng() % 3 != 0) return std::string();
    return pick({"\"\"", "\\q", "\\\n", "\\\r\n", "\xEF\xBB\xBF", "\"\"", "\\?", "\xC3", " ", "\""});
  };
  int rebuilt = 0;
  constexpr int kSpellings = 1500;
  for (int i = 0; i < kSpellings; ++i) {
    std::string value = pick({"", "", "", " ", "\"", "x,", "\"a,b\",", "\\x41,", "\xEF\xBB\xBF", "\xE2\x82"});
    for (char c : std::string(rng() % 2 ? "@Variant(" : "@DateTime(")) value += noise() + spell(c);
    value += kInt1;
    const QByteArray bytes = QByteArray("[General]\nMP3BitRate=13\nWindowSecs=") + value.c_str() + "\n";
    CSettingsFolder folder;
    folder.WriteIni(bytes);
    if (!QtRebuildsAValue(folder.IniPath())) continue;
    ++rebuilt;
    SCOPED_TRACE(bytes.toStdString());
    ExpectRefused(folder, bytes);
    if (HasFailure()) break;
  }
  std::printf("[figure] %d of %d random spellings are rebuilt by QSettings\n", rebuilt, kSpellings);
  EXPECT_GT(rebuilt, kSpellings / 10) << "the spellings reach what QSettings rebuilds";
}

// What the user may choose as a folder (or the sound server may name a
// source) is stored and read back as it was, and the file stays usable: a
// name that merely has "Variant(" in it, begins with "@", or holds what INI
// quotes or escapes. A hand-written leading "@@" reads as one "@" as ever.
TEST(SettingsStore, TextsThatLookLikeQtsMarksRoundTripAndTheFileStaysUsable) {
  const std::string texts[] = {
      "/home/ann/Variant(2)",
      "/home/ann/@Variant(x)",
      "@Variant(x)",
      "@@Variant(x)",
      "@DateTime(1)",
      "@ByteArray(ab)",
      "@Invalid()",
      "Takes, @Variant(x)",
      "@Variant(x), b",
      "/home/ann/Rec \"live\"; side = A",
      " spaced ",
      "/tab\tand\\backslash",
      "/ctl\x01" "1f",  // a control character before hex digits
      "/Müsik/€/Variant(",
      "line\nbreak",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    CSettingsFolder folder;
    ASSERT_EQ(WriteRegString("RecordingDirectory", text), 1);
    std::string back;
    EXPECT_EQ(ReadRegString("RecordingDirectory", &back), 1) << folder.ReadIni().constData();
    EXPECT_EQ(back, text);
    // The next start, and the next change, still find every value.
    ASSERT_EQ(WriteRegDword("WindowSecs", 45), 1);
    std::uint32_t n = 0;
    EXPECT_EQ(CSettingsSnapshot().ReadDword("WindowSecs", &n), 1);
    EXPECT_EQ(n, 45u);
    EXPECT_EQ(CSettingsSnapshot().ReadString("RecordingDirectory", &back), 1);
    EXPECT_EQ(back, text);
  }
  // Backslashes of our own (a doubled one, a tab) are no cause for doubt.
  CSettingsFolder folder;
  ASSERT_EQ(WriteRegString("RecordingDirectory", "/music\\1/\tnew"), 1);
  std::string dir;
  EXPECT_EQ(ReadRegString("RecordingDirectory", &dir), 1);
  EXPECT_EQ(dir, "/music\\1/\tnew");
}

}  // namespace
