// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notices the window sends where the user may not be looking:
// one per case, naming the file; none where the window itself shows the
// outcome to a user who just acted in it.

#include "RecorderWindowFixture.h"
#include "support/FakeNotifier.h"
#include "support/PrivateTrash.h"

#include <QKeyEvent>
#include <fstream>
#include <functional>
#include <utime.h>

namespace rec {
namespace {

// Checks the window's desktop notices by running it against a fake notifier that keeps what it is
// sent. The first test is a table: each case opens its own window, drives it to one outcome and
// lists the exact notices expected, and the loop then tears down window, files and counters for
// the next. The second test plants a cut-off recording before the window opens, once starting in
// the tray and once shown. A block is kBlock bytes and a stereo 16-bit frame takes 4, hence the
// division.
constexpr std::uint32_t kBlockFrames = kBlock / 4;
using Notices = std::vector<std::pair<std::string, std::string>>;

class Notifications : public RecorderWindow {
 protected:
  // The fake is in place before a test opens its window, so notices sent during opening are caught
  // too.
  void SetUp() override {
    RecorderWindow::SetUp();
    services.notifier = &notifier;
  }
  // Plain pairs let a test compare count, order and wording in one EXPECT_EQ; an empty list means
  // no notice at all.
  Notices Sent() const {
    Notices out;
    for (const auto& n : notifier.notices) out.emplace_back(n.summary, n.body);
    return out;
  }
  // A failed assertion here returns from this helper only, and the calling case goes on.
  void RecordSomeBlocks() {
    Open();
    Arrive(30);
    PressRecord();
    Arrive(6);
    ASSERT_TRUE(Recording());
  }
  CFakeNotifier notifier;
};

TEST_F(Notifications, EachUnwatchedOutcomeSendsOneNoticeWithTheFilesName) {
  const std::string lost = "250 ms of input were lost while recording";
  const std::string shutoff =
      "The automatic stop of the Options ended the recording after 1 of the 60 minutes asked for";
  // A second start's /a of that many minutes, on a window whose automatic stop comes at one minute.
  const auto autoRecordWithAMinutesShutoff = [&](std::uint32_t minutes) {
    Open({{"AutoShutoff", "1"}});
    Arrive(2);
    SendMessage(dlg.get(), WM_REMOTE_COMMAND, minutes, 0);
    ASSERT_TRUE(Recording());
    // One minute is 240 blocks of 250 ms; the limit of 250 leaves a margin, yet ends the loop if
    // the automatic stop never comes.
    for (int i = 0; i < 250 && dlg->Engine().TakeFile(); ++i) Arrive(1);
  };
  const struct Case {
    const char* name;
    std::function<void()> run;
    Notices expected;
  } cases[] = {
      {"an end request saves under the automatic name",
       [&] {
         RecordSomeBlocks();
         SendMessage(dlg.get(), WM_END_REQUESTED, 0, 0);
       },
       {{"Recording saved", kAutoName}}},
      {"an automatic stop of /a saves under the automatic name",
       [&] {
         Open();
         Arrive(2);
         SendMessage(dlg.get(), WM_REMOTE_COMMAND, 1, 0);
         ASSERT_TRUE(Recording());
         for (int i = 0; i < 250 && dlg->Engine().TakeFile(); ++i) Arrive(1);
       },
       {{"Recording saved", kAutoName}}},
      {"the Options' automatic stop ends /a first: the notice says so",
       [&] {
         autoRecordWithAMinutesShutoff(60);
         // The window stays (the request came from a second start): its message line says it too.
         EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), shutoff);
       },
       {{"Recording saved", std::string(kAutoName) + "\n" + shutoff}}},
      {"/a of the longest automatic stop asks for the automatic stop: nothing more is said",
       [&] {
         autoRecordWithAMinutesShutoff(1440);
         EXPECT_EQ(dlg->GetDlgItemText(IDC_MESSAGE), kIdleMessage);
       },
       {{"Recording saved", kAutoName}}},
      {"closing the window while recording trashes it",
       [&] {
         RecordSomeBlocks();
         static_cast<QDialog*>(dlg.get())->reject();
         // The window must be gone before the case returns, because Sent() is compared right after
         // run(), ahead of the loop's own cleanup.
         Destroy();
         dlg.reset();  // the recording goes to the trash with the window
       },
       {{"Recording moved to the trash", kAutoName}}},
      {"Escape while recording trashes it",
       [&] {
         RecordSomeBlocks();
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(dlg.get(), &key);
         Destroy();
         dlg.reset();
       },
       {{"Recording moved to the trash", kAutoName}}},
      {"Cancel in Save As trashes it",
       [&] {
         RecordSomeBlocks();
         // The empty answer stands for Cancel and is queued first, since pressing Record brings up
         // the dialog.
         dialogs.saveAnswers.push_back("");
         PressRecord();
       },
       {{"Recording moved to the trash", kAutoName}}},
      {"a name chosen in Save As: the user saw it, no notice",
       [&] {
         RecordSomeBlocks();
         dialogs.saveAnswers.push_back(recDir.File("chosen.wav"));
         PressRecord();
       },
       {}},
      {"input lost while recording",
       [&] {
         RecordSomeBlocks();
         // A gap of one block, 11025 frames at 44100 Hz, gives the 250 ms in the expected text.
         device.ReportGap(kBlockFrames);
         Pump();
         dialogs.saveAnswers.push_back(recDir.File("gappy.wav"));
         PressRecord();
       },
       {{"Input lost while recording", lost + " (gappy.wav)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case has its own trash, which outlives the window reset
    // below.
    CPrivateTrash trash;
    notifier.notices.clear();
    c.run();
    EXPECT_EQ(Sent(), c.expected);
    // Cases that closed the window themselves leave dlg null and skip this; the fixture's flag and
    // arrival count restart for the next window either way.
    if (dlg && !destroyed) Destroy();
    dlg.reset();
    destroyed = false;
    arrivals = 0;
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.File(f.toStdString())));
  }
}

TEST_F(Notifications, RecoveredRecordingsAreNoticedOnlyWhileTheWindowWaitsInTheTray) {
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "starting in the tray" : "starting shown");
    // An empty WAV header with one block of sound after it: a recording cut off.
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                       ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                                       2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    // kBlock / 2 samples of two bytes make one block, while both size fields in the header stay
    // zero.
    for (std::size_t i = 0; i < kBlock / 2; ++i) PutSample(bytes, 1);
    const std::string orphan = recDir.File("psuDEAD00.tmp");
    // The temporary stream closes at the end of this statement; a write after utime would replace
    // the times set there.
    std::ofstream(orphan, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const utimbuf times{kMonday1430, kMonday1430};
    ::utime(orphan.c_str(), &times);
    // Cleared before Open, because the recovery reports while the window starts.
    notifier.notices.clear();
    dialogs.boxes.clear();

    Open(hidden ? std::map<std::string, std::string>{{"TrayStyle", "1"}} : std::map<std::string, std::string>{});
    Pump();
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "the box stays";
    const Notices expected = hidden ? Notices{{"Recordings recovered", kAutoName}} : Notices{};
    EXPECT_EQ(Sent(), expected);
    Destroy();
    dlg.reset();
    destroyed = false;
    // The second pass expects kAutoName again, so the first pass's recovered file must not remain.
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.File(f.toStdString())));
  }
}

}  // namespace
}  // namespace rec
