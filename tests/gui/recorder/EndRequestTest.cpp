// SPDX-License-Identifier: GPL-3.0-or-later
// A request to end the program (a signal, the session manager) ends it as the
// automatic stop of an auto-recording does: the recording is saved under its
// automatic name with no dialog and the window closes, also when the request
// comes while a dialog is up.

#include "RecorderWindowFixture.h"

#include "platform/ipc/RemoteChannel.h"
#include "writers/CWavFile.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <future>

namespace rec {
namespace {

// Dialogs whose Save As stays "up" until closed: the end request arrives
// while it shows, as a signal arrives during the nested loop of a real one.
class CDialogsEndedWhileSaving : public COrderedDialogs {
 public:
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override {
    log.push_back("save");
    saves.push_back({});
    showing = true;
    if (duringSave) duringSave();
    const bool closed = closedWhileShowing;
    showing = false;
    if (closed) return 0;
    return CFakeUserDialogs::GetSaveFileName(request, fileName);
  }
  bool IsDialogShowing() const override { return showing; }
  void CloseDialogs() override {
    if (showing) closedWhileShowing = true;
  }
  std::function<void()> duringSave;
  bool showing = false;
  bool closedWhileShowing = false;
};

class EndRequest : public RecorderWindow {
 protected:
  void SetUp() override {
    RecorderWindow::SetUp();
    services.watchEndRequests = [this](std::function<void()> onEnd) {
      endHandler = std::move(onEnd);
      ++handOvers;
    };
  }
  void RequestEnd() {
    ASSERT_TRUE(endHandler) << "the window handed over its handler";
    endHandler();
  }
  std::function<void()> endHandler;
  int handOvers = 0;
};

TEST_F(EndRequest, ARecordingIsFinishedAndSavedUnderItsAutomaticNameAndTheWindowEnds) {
  Open();
  Arrive(12);
  PressRecord();  // 12 blocks buffered
  Arrive(6);
  ASSERT_TRUE(Recording());
  RequestEnd();
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_EQ(dlg->EndResult(), 0);
  EXPECT_TRUE(dialogs.log.empty()) << "no dialog, no message";
  EXPECT_FALSE(dlg->Engine().TakeFile());
  EXPECT_EQ(Files(), QStringList{kAutoName});
  // The buffered past and every block that arrived: e = 12 + 6 = 18.
  ExpectBlocks(recDir.File(kAutoName), 1, 18);

  RequestEnd();  // the session manager may ask again: nothing more happens
  Destroy();
  EXPECT_EQ(handOvers, 2) << "the handler is taken back when the window goes";
  EXPECT_FALSE(endHandler);
  EXPECT_EQ(Files(), QStringList{kAutoName});
}

TEST_F(EndRequest, WhileIdleTheWindowJustEnds) {
  Open();
  Arrive(3);
  RequestEnd();
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_EQ(dlg->EndResult(), 0);
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(EndRequest, WhileTheSaveAsDialogIsUpItIsClosedAndTheRecordingGetsItsAutomaticName) {
  CDialogsEndedWhileSaving ending;
  services.dialogs = &ending;
  ending.duringSave = [this] { RequestEnd(); };
  Open();
  Arrive(12);
  PressRecord();
  Arrive(6);
  ASSERT_TRUE(Recording());
  PressRecord();  // the user stops; Save As shows, and the end request comes meanwhile
  EXPECT_TRUE(ending.closedWhileShowing);
  EXPECT_EQ(Files(), QStringList{kAutoName}) << "named automatically, not deleted";
  ExpectBlocks(recDir.File(kAutoName), 1, 18);
  // Once the dialog's caller has returned, the request comes back and ends the window.
  QDeadlineTimer deadline(2000);
  while (!dlg->IsEnded() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_EQ(dlg->EndResult(), 0);
  EXPECT_EQ(ending.log, std::vector<std::string>{"save"});
}

// Dialogs whose every box and Save As stays "up" until closed, calling
// `whileUp` with what shows, as a real one's nested loop lets events in.
class CDialogsThatWait : public COrderedDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override {
    const int answer = COrderedDialogs::MessageBox(owner, text, caption, type);
    return Wait("box:" + caption) ? IDCANCEL : answer;
  }
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override {
    log.push_back("save");
    if (Wait("save")) return 0;
    return CFakeUserDialogs::GetSaveFileName(request, fileName);
  }
  bool IsDialogShowing() const override { return depth > 0; }
  void CloseDialogs() override { closed = depth; }
  // Whether the dialog was closed while up.
  bool Wait(const std::string& what) {
    ++depth;
    if (whileUp) whileUp(what);
    const bool wasClosed = closed >= depth;
    if (wasClosed) {
      closed = depth - 1;
      ++closes;
    }
    --depth;
    return wasClosed;
  }
  std::function<void(const std::string& what)> whileUp;
  int depth = 0;
  int closed = 0;  // the depth down to which CloseDialogs closed
  int closes = 0;  // dialogs that came back closed
};

// Whatever box or dialog waits when the end request comes is closed, no other
// follows, the take gets its automatic name and the window ends, as it
// would at the automatic stop.
TEST_F(EndRequest, ABoxOrDialogUpWhenTheEndComesIsClosedAndNoOtherFollows) {
  const struct Case {
    const char* name;
    const char* upWhenTheEndComes;   // what the dialogs log for it
    std::vector<std::string> shown;  // everything the dialogs showed, in order
    bool windowEndedFirst = false;   // the tray's Close came while it was up
  } cases[] = {
      {"the write failure's box (the disk fills while recording)", "box:Recording Error", {"box:Recording Error"}},
      {"Save As, after the tray's Close ended the window", "save", {"save"}, true},
      {"the rename failure's box", "box:", {"save", "box:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDialogsThatWait waiting;
    services.dialogs = &waiting;
    services.moveToTrash = [](const std::string&) { return 0; };  // a discarded take stays, for the check
    const bool diskFills = std::string(c.upWhenTheEndComes) == "box:Recording Error";
    services.createWriter = [diskFills](const CRecorderSettings&, IUserDialogs*) -> std::unique_ptr<CSoundFile> {
      if (!diskFills) return std::make_unique<CWavFile>(std::make_unique<CPosixFile>());
      return std::make_unique<CWavFile>(std::make_unique<CDiskFullFile>(kWavHeaderBytes + 15 * kBlock));
    };
    bool ended = false;
    waiting.whileUp = [&](const std::string& what) {
      if (what != c.upWhenTheEndComes || ended) return;
      ended = true;
      if (c.windowEndedFirst) SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_CLOSE, 0);
      RequestEnd();
    };
    // A name the rename cannot take: a folder that is not there.
    waiting.saveAnswers.push_back(recDir.File("gone/take.wav"));
    Open();
    Arrive(12);
    PressRecord();
    Arrive(diskFills ? 10 : 6);
    if (!diskFills) PressRecord();
    QDeadlineTimer deadline(2000);
    while (!dlg->IsEnded() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ended) << "the end came while it was up";
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(waiting.closes, 1) << "closed when the end came";
    EXPECT_EQ(waiting.log, c.shown);
    EXPECT_FALSE(dlg->Engine().TakeFile());
    EXPECT_EQ(Files(), QStringList{kAutoName}) << "named automatically, not deleted";
    ExpectBlocks(recDir.File(kAutoName), 1, diskFills ? 15 : 18);
    Destroy();
    dlg.reset();
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.File(f.toStdString())));
    destroyed = false;
    arrivals = 0;
  }
}

// A second start's request through the real channel, answered by this
// thread's loop: 1 when acknowledged; *refused as the sender saw it.
int HandOver(const std::string& path, std::uint32_t minutes, bool* refused) {
  auto sent = std::async(std::launch::async, [=] { return SendRemoteCommand(path, minutes, 3000, refused); });
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return sent.get();
}

// A request is carried out exactly when it is acknowledged: at once while the
// window runs; refused, and nothing begun, once an end has been asked for,
// also while a dialog keeps the window from ending yet.
TEST_F(EndRequest, ARequestIsCarriedOutWhenAcknowledgedAndRefusedOnceTheWindowIsEnding) {
  const struct {
    const char* name;
    bool endFirst;
    bool duringSaveAs;
  } cases[] = {
      {"the window runs", false, false},
      {"the window has ended", true, false},
      {"an end was asked for while Save As is up", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTempDir runtime;
    CDialogsEndedWhileSaving ending;
    services.dialogs = &ending;
    services.remoteCommandPath = RemoteCommandPath(runtime.Path());
    int answered = -1;
    bool refused = false;
    std::string recordingAtAnswer;
    auto request = [&] {
      answered = HandOver(services.remoteCommandPath, 1, &refused);
      recordingAtAnswer = dlg->Engine().TakeFile() ? "recording" : "idle";
    };
    if (c.duringSaveAs) {
      ending.duringSave = [&] {
        RequestEnd();
        request();
      };
    }
    Open();
    Arrive(12);
    if (c.duringSaveAs) {
      PressRecord();
      Arrive(6);
      PressRecord();  // Save As shows; the end request and the hand-over come meanwhile
    } else {
      if (c.endFirst) RequestEnd();
      request();
    }
    if (c.endFirst) {
      EXPECT_EQ(answered, 0);
      EXPECT_TRUE(refused) << "the second start is told to wait for the lock";
      EXPECT_EQ(recordingAtAnswer, c.duringSaveAs ? "recording" : "idle");
      QDeadlineTimer deadline(2000);
      while (!dlg->IsEnded() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Pump();
      EXPECT_TRUE(dlg->IsEnded());
      EXPECT_FALSE(dlg->Engine().TakeFile()) << "nothing was begun for it";
      EXPECT_EQ(TempFiles().size(), 0);
      EXPECT_EQ(Files().size(), c.duringSaveAs ? 1 : 0) << Files().join(", ").toStdString();
    } else {
      EXPECT_EQ(answered, 1);
      EXPECT_EQ(recordingAtAnswer, "recording") << "begun by the time the sender has its answer";
      EXPECT_EQ(dlg->m_nAutoRecordMinutes, 1u);
      EXPECT_TRUE(Recording());
      RequestEnd();  // saved, not left to the teardown
      EXPECT_EQ(Files().size(), 1);
    }
    Destroy();
    dlg.reset();
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.File(f.toStdString())));
    destroyed = false;
    arrivals = 0;
  }
}

}  // namespace
}  // namespace rec
