// SPDX-License-Identifier: GPL-3.0-or-later
// The Save As path: the dialog request, cancel, replacing a file, and the
// message and repeated dialog when the file cannot be put where asked.

#include "SavingFixture.h"
#include "saving/SaveNames.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(SavingTest, SaveAsAsksForTheWritersTypeInTheRecordingDirectory) {
  const std::string temp = Record("sound");
  dialogs.saveAnswers = {dir.File("mine.wav")};
  dlg.SaveRecordingAs();
  ASSERT_EQ(dialogs.saves.size(), 1u);
  const auto& call = dialogs.saves[0];
  EXPECT_EQ(call.filter, "Wave Files|*.wav|All files|*.*|");
  EXPECT_EQ(call.initialDirectory, dir.Path());
  EXPECT_EQ(call.defaultExtension, "wav");
  EXPECT_EQ(call.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  EXPECT_EQ(call.lastName, kAutoName) << "the automatic name is suggested";
  EXPECT_EQ(ReadText(dir.File("mine.wav")), "sound");
  EXPECT_FALSE(Exists(temp));
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavingTest, CancelPutsTheRecordingInTheTrashUnderItsAutomaticName) {
  WriteText(dir.File("other.wav"), "keep");
  const std::string temp = Record("sound");
  dlg.SaveRecordingAs();  // no answer queued: the user cancels
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(dir.Entries(), QStringList{"other.wav"});
  EXPECT_EQ(ReadText(dir.File("other.wav")), "keep");
  EXPECT_TRUE(dialogs.boxes.empty());
  ASSERT_EQ(trash.Files(), QStringList{kAutoName});
  EXPECT_EQ(ReadText(trash.File(kAutoName)), "sound");
  EXPECT_EQ(trash.OriginalPath(kAutoName), dir.File(kAutoName)) << "restored where it was, under that name";
}

TEST_F(SavingTest, CancelWithNoTrashLeavesTheTemporaryFile) {
  trash.Broken();
  const std::string temp = Record("sound");
  dlg.SaveRecordingAs();
  EXPECT_EQ(ReadText(temp), "sound") << "kept for the next start to recover";
  EXPECT_EQ(dir.Entries().size(), 1);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavingTest, SaveAsOntoAnExistingFileReplacesIt) {
  WriteText(dir.File("old.wav"), "old contents, longer than the new");
  const std::string temp = Record("new");
  dialogs.saveAnswers = {dir.File("old.wav")};
  dlg.SaveRecordingAs();
  EXPECT_EQ(ReadText(dir.File("old.wav")), "new");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(dir.Entries(), QStringList{"old.wav"});
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavingTest, AFailedRenameAndCopyAsksAgainShowingTheLastName) {
  const std::string temp = Record("sound");
  const std::string bad = dir.File("missing/take.wav");
  dialogs.saveAnswers = {bad, dir.File("take.wav")};
  dlg.SaveRecordingAs();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "There was an error while trying to rename temp file '" + temp + "' to '" + bad +
                                       "'.  Please make sure you have entered a valid file name.");
  EXPECT_EQ(dialogs.boxes[0].caption, "");  // the application name
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK);
  ASSERT_EQ(dialogs.saves.size(), 2u);
  EXPECT_EQ(dialogs.saves[1].lastName, bad);
  EXPECT_EQ(ReadText(dir.File("take.wav")), "sound");
  EXPECT_FALSE(Exists(temp));
}

TEST_F(SavingTest, CancelAfterAFailureStillTrashesTheRecording) {
  const std::string temp = Record("sound");
  dialogs.saveAnswers = {dir.File("missing/take.wav")};  // then cancel
  dlg.SaveRecordingAs();
  EXPECT_EQ(dialogs.saves.size(), 2u);
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_FALSE(Exists(temp));
  EXPECT_TRUE(dir.Entries().isEmpty());
  EXPECT_EQ(trash.Files(), QStringList{kAutoName});
}

TEST_F(SavingTest, ChoosingTheTemporaryFileItselfKeepsTheRecording) {
  // Copying a file onto itself and deleting the "original" would lose it.
  const std::string temp = Record("sound");
  dialogs.saveAnswers = {temp};
  dlg.SaveRecordingAs();
  EXPECT_EQ(ReadText(temp), "sound");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SavingTest, FilterListIsZeroSeparatedWithAFinalZeroAndStaysInItsBuffer) {
  Record("x");
  char buffer[300];
  std::memset(buffer, '#', sizeof buffer);
  dlg.BuildSaveFilter(buffer);
  const char expected[] = "Wave Files\0*.wav\0All files\0*.*\0";  // and the literal's own zero
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
  EXPECT_EQ(buffer[259], '\0');
  EXPECT_EQ(buffer[260], '#');

  // A description longer than the buffer is cut, and the list still ends
  // inside the 260 bytes with its two zeros.
  static_cast<CClosedTestWriter*>(dlg.Engine().TakeFile())->description = std::string(400, 'D');
  std::memset(buffer, '#', sizeof buffer);
  dlg.BuildSaveFilter(buffer);
  EXPECT_EQ(buffer[258], '\0');
  EXPECT_EQ(buffer[259], '\0');
  EXPECT_EQ(buffer[260], '#');
}

}  // namespace

namespace {

// The save paths over the real file layer on a disk that fills up: a Save As
// onto another file system must copy, the copy is cut short, and the
// recording is never deleted for it: it ends in the trash once the user gives
// up, whole, and no partial file stays under the chosen name.
TEST_F(SavingTest, ACopyCutShortByAFullDiskNeverCostsTheRecording) {
  struct stat tmp {
  }, shm{};
  if (::stat(dir.Path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  char pattern[] = "/dev/shm/tollisk-save-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  const std::string chosen = other + "/take.wav";
  const std::string content(300000, 's');
  const std::string temp = Record(content);
  dialogs.saveAnswers = {chosen};  // then cancel

  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};  // the disk takes 100 kB more
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    dlg.SaveRecordingAs();
    ::_exit(static_cast<int>(dialogs.boxes.size()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the rename message once, then the user cancels";
  EXPECT_FALSE(Exists(chosen)) << "no partial target";
  EXPECT_TRUE(QDir(QString::fromStdString(other)).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // Not deleted: in the trash, whole.
  ASSERT_EQ(trash.Files(), QStringList{kAutoName});
  EXPECT_EQ(ReadText(trash.File(kAutoName)), content);
  EXPECT_FALSE(Exists(temp));
  ::rmdir(other.c_str());
}

TEST_F(SavingTest, TheSuggestedNameIsTheFirstAutomaticNameNotTaken) {
  WriteText(dir.File(kAutoName), "older take");
  Record("sound");
  dialogs.saveAnswers = {dir.File("mine.wav")};
  dlg.SaveRecordingAs();
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].lastName, "Tollisk Monday January 05 14_30 1.wav");
  EXPECT_EQ(ReadText(dir.File(kAutoName)), "older take");
}

TEST(SaveNames, TheNameGetsTheExtensionOfTheFormatWritten) {
  const struct {
    const char* path;
    const char* extension;
    const char* want;
  } cases[] = {
      {"/r/take.wav", "wav", "/r/take.wav"},
      {"/r/take.WAV", "wav", "/r/take.WAV"},    // any letter case is the format's
      {"/r/weird.wav", "mp3", "/r/weird.mp3"},  // another format's extension is replaced
      {"/r/take.Mp3", "wav", "/r/take.wav"},
      {"/r/take.flac", "mp3", "/r/take.mp3"},
      {"/r/take", "mp3", "/r/take.mp3"},        // none: added
      {"/r/take.v2", "wav", "/r/take.v2.wav"},  // not a sound extension: kept, and added to
      {"/r/.hidden", "wav", "/r/.hidden.wav"},  // a leading dot begins no extension
      {"/r.d/take", "wav", "/r.d/take.wav"},    // a dot in the folder is not the name's
      {"take.mp3", "", "take.mp3"},             // no format extension: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(WithExtension(c.path, c.extension), c.want) << c.path << " " << c.extension;
}

TEST_F(SavingTest, ANameOfAnotherFormatIsSavedUnderTheFormatsExtension) {
  const std::string temp = Record("sound");
  dialogs.saveAnswers = {dir.File("weird.mp3")};
  dlg.SaveRecordingAs();
  EXPECT_EQ(dir.Entries(), QStringList{"weird.wav"}) << "WAV data under a .wav name";
  EXPECT_EQ(ReadText(dir.File("weird.wav")), "sound");
  EXPECT_FALSE(Exists(temp));
}

TEST_F(SavingTest, WhenTheFormatsNameIsTakenTheDialogComesBackToAskBeforeReplacing) {
  WriteText(dir.File("take.wav"), "keep me");
  const std::string temp = Record("sound");
  dialogs.saveAnswers = {dir.File("take")};  // then cancel
  dlg.SaveRecordingAs();
  ASSERT_EQ(dialogs.saves.size(), 2u);
  EXPECT_EQ(dialogs.saves[1].lastName, dir.File("take.wav")) << "shown again with the name it would get";
  EXPECT_EQ(ReadText(dir.File("take.wav")), "keep me") << "not replaced without the dialog's question";
  EXPECT_FALSE(Exists(temp)) << "cancelled: in the trash";
  EXPECT_EQ(trash.Files(), QStringList{kAutoName});
}

}  // namespace
