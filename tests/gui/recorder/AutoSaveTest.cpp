// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic names: the date and time in English, a number when taken, never
// replacing a file, and the failure message after five names.

#include "SavingFixture.h"
#include "platform/system/RecorderFiles.h"
#include "saving/SaveNames.h"

#include <QProcess>
#include <clocale>
#include <locale>

namespace {

const std::string kStem = "Tollisk Monday January 05 14_30";

TEST_F(SavingTest, FiveSavesInOneMinuteAreNumberedAndASixthGoesToTheTrash) {
  for (int i = 0; i < 6; ++i) {
    const std::string temp = Record("take " + std::to_string(i));
    dlg.AutoSaveRecording();
    (void)dlg.Engine().DropTake();
    EXPECT_FALSE(Exists(temp)) << i;
  }
  EXPECT_EQ(ReadText(dir.File(kStem + ".wav")), "take 0");
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(ReadText(dir.File(kStem + " " + std::to_string(i) + ".wav")), "take " + std::to_string(i));
  EXPECT_EQ(dir.Entries().size(), 5);  // the sixth left nothing behind
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "There was an error saving your auto-recorded file!  The file has not been saved.");
  EXPECT_EQ(dialogs.boxes[0].caption, "File Save Error");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONERROR);
  // The sixth is in the trash, named by the same rule.
  const std::string sixth = kStem + " 5.wav";
  ASSERT_EQ(trash.Files(), QStringList{QString::fromStdString(sixth)});
  EXPECT_EQ(ReadText(trash.File(sixth)), "take 5");
  EXPECT_EQ(trash.OriginalPath(sixth), dir.File(sixth));
}

TEST_F(SavingTest, AnExistingFileIsNeverReplaced) {
  // A file of another year with the same weekday, date, hour and minute.
  WriteText(dir.File(kStem + ".wav"), "older");
  WriteText(dir.File(kStem + " 1.wav"), "older 1");
  const std::string temp = Record("new");
  dlg.AutoSaveRecording();
  EXPECT_EQ(ReadText(dir.File(kStem + ".wav")), "older");
  EXPECT_EQ(ReadText(dir.File(kStem + " 1.wav")), "older 1");
  EXPECT_EQ(ReadText(dir.File(kStem + " 2.wav")), "new");
  EXPECT_FALSE(Exists(temp));
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavingTest, ADirectoryEndingInASlashWorksToo) {
  dlg.RecordingDirectory = dir.Path() + "/";
  Record("x");
  dlg.AutoSaveRecording();
  EXPECT_EQ(ReadText(dir.File(kStem + ".wav")), "x");
  EXPECT_EQ(TempFiles(), 0);
}

TEST(AutoSavePath, OneSlashBetweenDirectoryAndName) {
  const struct {
    const char* dir;
    int attempt;
    const char* path;
  } cases[] = {
      {"/rec", 0, "/rec/Tollisk T.wav"},    {"/rec/", 0, "/rec/Tollisk T.wav"}, {"/rec", 1, "/rec/Tollisk T 1.wav"},
      {"/rec/", 4, "/rec/Tollisk T 4.wav"}, {"/", 0, "/Tollisk T.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoSavePath(c.dir, "T", c.attempt, "wav"), c.path) << c.dir;
}

TEST_F(SavingTest, AMissingDirectoryTrashesTheRecordingWithTheMessage) {
  dlg.RecordingDirectory = dir.File("gone");
  const std::string temp = Record("not lost");
  dlg.AutoSaveRecording();
  EXPECT_FALSE(Exists(temp));
  EXPECT_TRUE(dir.Entries().isEmpty());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "File Save Error");
  ASSERT_EQ(trash.Files(), QStringList{QString::fromStdString(kStem + ".wav")});
  EXPECT_EQ(ReadText(trash.File(kStem + ".wav")), "not lost");
}

TEST_F(SavingTest, WhenTheTrashCannotTakeItTheRecordingStaysAsItsTemporaryFile) {
  trash.Broken();
  for (int i = 0; i < 5; ++i) WriteText(dir.File(kStem + (i ? " " + std::to_string(i) : std::string()) + ".wav"), "x");
  const std::string temp = Record("the only take");
  dlg.AutoSaveRecording();
  EXPECT_EQ(ReadText(temp), "the only take");
  EXPECT_EQ(TempFiles(), 1);
  EXPECT_EQ(dir.Entries().size(), 6) << "no other name left behind";
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, "File Save Error");
}

// Under a German locale, strftime alone would write "Montag Januar"; the
// automatic name stays English.
TEST(AutoSaveTime, NamesAreEnglishWhateverTheLocale) {
  setenv("TZ", "UTC", 1);
  tzset();
  CTempDir locales;
  bool german = false;
  if (QProcess::execute("localedef",
                        {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(locales.File("de_DE.UTF-8"))}) == 0) {
    setenv("LOCPATH", locales.Path().c_str(), 1);
    german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The C++ global locale too, so neither strftime nor a stream's default
    // locale would give English names by chance.
    if (german) std::locale::global(std::locale("de_DE.UTF-8"));
  }
  if (german) {
    char native[64] = {};
    std::tm tm{};
    const std::time_t t = kMonday1430;
    gmtime_r(&t, &tm);
    std::strftime(native, sizeof native, "%A %B", &tm);
    EXPECT_STREQ(native, "Montag Januar");  // the locale is really in force
  } else {
    std::printf("no German locale could be made; checking the C names only\n");
  }
  std::string text;
  EXPECT_EQ(FormatLocalTime(kMonday1430, kAutoSaveTimeFormat, &text), 1);
  EXPECT_EQ(text, "Monday January 05 14_30");
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

}  // namespace
