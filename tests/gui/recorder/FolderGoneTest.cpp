// SPDX-License-Identifier: GPL-3.0-or-later
// A recording whose folder is renamed or removed while it runs: the window
// finds the finished file by its descriptor, saves it where it is now (or, its
// folder gone, copies it into the default recording folder first) and says
// where it went: in a box while the window stays, on standard error and in a
// notice when the program ends with the save. Nothing is deleted or left
// where no later start looks.

#include "RecorderWindowFixture.h"
#include "support/FakeNotifier.h"
#include "writers/CWavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rec {
namespace {

enum class Fate { kRenamed, kRemoved };
enum class Ending { kAutomatic, kSaveAs, kSaveAsCancelled, kEndRequest };

struct FolderCase {
  const char* name;
  Fate fate;
  Ending ending;
  const char* savedIn;    // "rec.moved", "default" or "chosen": the saved file's folder
  const char* whereText;  // the message's beginning; "" for none
  bool trashed;           // the recording went to the trash under its automatic name
};

class FolderGone : public RecorderWindow {
 protected:
  void SetUp() override {
    RecorderWindow::SetUp();
    services.notifier = &notifier;
  }
  std::string Base(const std::string& name) const { return base.File(name); }
  CTempDir base;  // holds rec (the recording folder), rec.moved, default and chosen
  CFakeNotifier notifier;
};

TEST_F(FolderGone, TheRecordingIsSavedWhereItIsNowAndTheUserIsToldWhere) {
  const char kMoved[] =
      "The folder of the recording was moved or renamed while recording.  The recording was saved as '";
  const char kRemoved[] = "The folder of the recording was removed while recording.  The recording was saved as '";
  const FolderCase cases[] = {
      {"renamed, automatic name", Fate::kRenamed, Ending::kAutomatic, "rec.moved", kMoved, false},
      {"removed, automatic name", Fate::kRemoved, Ending::kAutomatic, "default", kRemoved, false},
      {"removed, the program asked to end", Fate::kRemoved, Ending::kEndRequest, "default", kRemoved, false},
      {"renamed, Save As", Fate::kRenamed, Ending::kSaveAs, "chosen", "", false},
      {"removed, Save As", Fate::kRemoved, Ending::kSaveAs, "chosen", "", false},
      {"removed, Save As cancelled", Fate::kRemoved, Ending::kSaveAsCancelled, "default", "", true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"rec", "default", "chosen"})
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base(folder))));
    settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(Base("rec")) + "\n");
    services.defaultDirectory = [this] { return Base("default"); };
    std::vector<std::string> trashed;
    services.moveToTrash = [&](const std::string& path) {
      trashed.push_back(path);
      return 1;
    };
    std::function<void()> endHandler;
    services.watchEndRequests = [&](std::function<void()> onEnd) { endHandler = std::move(onEnd); };
    notifier.notices.clear();
    Create();
    ASSERT_EQ(dlg->OnInitDialog(), 1);
    Arrive(3);
    if (c.ending == Ending::kAutomatic) dlg->SetAutoRecordMinutes(5);
    PressRecord();
    ASSERT_TRUE(Recording());
    Arrive(4);
    const QString rec = QString::fromStdString(Base("rec"));
    if (c.fate == Fate::kRenamed) {
      ASSERT_TRUE(QDir().rename(rec, QString::fromStdString(Base("rec.moved"))));
    } else {
      ASSERT_TRUE(QDir(rec).removeRecursively());
    }
    Arrive(2);  // the recording goes on into the file it holds
    const std::string chosen = Base("chosen/take.wav");
    if (c.ending == Ending::kSaveAs) dialogs.saveAnswers.push_back(chosen);
    ::testing::internal::CaptureStderr();
    if (c.ending == Ending::kEndRequest) {
      ASSERT_TRUE(endHandler);
      endHandler();
      EXPECT_TRUE(dlg->IsEnded());
    } else {
      PressRecord();
      EXPECT_TRUE(Idle() || !dialogs.boxes.empty());
    }
    EXPECT_FALSE(dlg->Engine().TakeFile());

    const std::string savedIn = Base(c.savedIn);
    const std::string saved = std::string(c.savedIn) == "chosen" ? chosen : savedIn + "/" + kAutoName;
    EXPECT_EQ(QDir(QString::fromStdString(savedIn)).entryList(QDir::Files),
              QStringList{QFileInfo(QString::fromStdString(saved)).fileName()});
    // The buffered past and every block that came, those after the folder
    // went away too: e = 3 + 4 + 2.
    ExpectBlocks(saved, 1, 9);
    if (c.ending == Ending::kSaveAs || c.ending == Ending::kSaveAsCancelled) {
      ASSERT_EQ(dialogs.saves.size(), 1u);
      // The dialog opens where the recording is now.
      EXPECT_EQ(dialogs.saves[0].initialDirectory, c.fate == Fate::kRenamed ? Base("rec.moved") : Base("default"));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string where = *c.whereText == 0 ? "" : c.whereText + saved + "'.";
    if (where.empty() || c.ending == Ending::kEndRequest) {
      // Ending, nobody may be there to answer a box.
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, where);
      EXPECT_EQ(dialogs.boxes[0].caption, "Recording Saved Elsewhere");
    }
    EXPECT_EQ(err, c.ending == Ending::kEndRequest ? "tollisk: " + where + "\n" : "");
    if (c.ending == Ending::kAutomatic || c.ending == Ending::kEndRequest) {
      ASSERT_EQ(notifier.notices.size(), 1u);
      EXPECT_EQ(notifier.notices[0].summary, "Recording saved elsewhere");
      EXPECT_EQ(notifier.notices[0].body, where);
    }
    EXPECT_EQ(trashed, c.trashed ? std::vector<std::string>{saved} : std::vector<std::string>{});
    EXPECT_FALSE(QFileInfo::exists(rec)) << "no folder made again where the old one was";

    Destroy();
    dlg.reset();
    destroyed = false;
    arrivals = 0;
    dialogs = COrderedDialogs();
    dialogs.messageLine = [this] { return dlg ? dlg->GetDlgItemText(IDC_MESSAGE) : std::string(); };
    for (const char* folder : {"rec.moved", "default", "chosen"})
      ASSERT_TRUE(QDir(QString::fromStdString(Base(folder))).removeRecursively());
  }
}

// The automatic stop of a command-line /a closes the window next: the take
// moved with its folder is saved there, and no box waits for an answer that
// would keep the program from ending; standard error and a notice say where.
TEST_F(FolderGone, AfterTheAutomaticStopOfACommandLineRecordingNoBoxWaits) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base("rec"))));
  settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(Base("rec")) + "\n");
  Create();
  dlg->SetAutoRecordMinutes(1);
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  Pump();  // the posted Record press
  ASSERT_TRUE(Recording());
  Arrive(4);
  ASSERT_TRUE(QDir().rename(QString::fromStdString(Base("rec")), QString::fromStdString(Base("rec.moved"))));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 300 && !dlg->IsEnded(); ++i) Arrive(1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_FALSE(dlg->Engine().TakeFile());
  const std::string saved = Base("rec.moved") + "/" + kAutoName;
  ExpectBlocks(saved, 1, 239);
  const std::string where =
      "The folder of the recording was moved or renamed while recording.  The recording was saved as '" + saved + "'.";
  EXPECT_TRUE(dialogs.log.empty()) << "no box";
  EXPECT_EQ(err, "tollisk: " + where + "\n");
  ASSERT_EQ(notifier.notices.size(), 1u);
  EXPECT_EQ(notifier.notices[0].summary, "Recording saved elsewhere");
  EXPECT_EQ(notifier.notices[0].body, where);
}

// A recording that holds no sound (its first write failed) is not worth a
// copy when its folder is removed, and no file is deleted in its name.
TEST_F(FolderGone, ARemovedRecordingWithNoSoundIsNotCopied) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base("rec"))));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base("default"))));
  settings.WriteIni("[General]\nRecordingDirectory=" + QByteArray::fromStdString(Base("rec")) + "\n");
  services.defaultDirectory = [this] { return Base("default"); };
  services.createWriter = [](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
    return std::make_unique<CWavFile>(std::make_unique<CDiskFullFile>(kWavHeaderBytes));
  };
  Create();
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  Arrive(2);
  PressRecord();
  ASSERT_TRUE(dlg->Engine().TakeFile());
  const std::string temp = dlg->Engine().TakeFile()->GetFileName();
  ASSERT_TRUE(QDir(QString::fromStdString(Base("rec"))).removeRecursively());
  // Someone makes a file under the old name meanwhile: it is not ours.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Base("rec"))));
  {
    QFile theirs(QString::fromStdString(temp));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("theirs");
  }
  Arrive(2);  // the first write fails: the recording ends
  Pump();
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_TRUE(QDir(QString::fromStdString(Base("default"))).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(ReadBytes(temp), std::vector<std::uint8_t>({'t', 'h', 'e', 'i', 'r', 's'}));
}

}  // namespace
}  // namespace rec
