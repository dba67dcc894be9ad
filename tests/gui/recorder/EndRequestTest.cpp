// A request to end the program (a signal, the session manager) ends it as the
// automatic stop of an auto-recording does: the recording is saved under its
// automatic name with no dialog and the window closes, also when the request
// comes while a dialog is up.

#include "RecorderWindowFixture.h"

#include <QDeadlineTimer>
#include <QTimer>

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
  EXPECT_FALSE(dlg->m_pSoundFile);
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

}  // namespace
}  // namespace rec
