// SPDX-License-Identifier: GPL-3.0-or-later
// At start the window saves the recordings a crash cut off, before anything
// new is recorded, and says so in one message once its loop runs.

#include "RecorderWindowFixture.h"
#include "platform/ui/QtUserDialogs.h"
#include "saving/CutOffRecordings.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <fstream>
#include <utime.h>

namespace rec {
namespace {

TEST_F(RecorderWindow, ACutOffRecordingIsSavedAtStartAndNamedInOneMessage) {
  // A 16-bit stereo WAV header with sizes 0 and two blocks of sound: what a
  // recording killed before its first update leaves.
  std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                     ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                                     2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  for (int b = 0; b < 2; ++b)
    for (std::size_t i = 0; i < kBlock / 2; ++i) PutSample(bytes, static_cast<std::int16_t>(b + 1));
  const std::string orphan = recDir.File("psuDEAD00.tmp");
  std::ofstream(orphan, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const utimbuf times{kMonday1430, kMonday1430};
  ::utime(orphan.c_str(), &times);

  Open();
  EXPECT_EQ(Files(), QStringList{"Tollisk Monday January 05 14_30.wav"}) << "saved before the window's loop runs";
  EXPECT_TRUE(dialogs.boxes.empty());
  Pump();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text,
            "A recording that was cut off has been recovered as Tollisk Monday January 05 14_30.wav.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Recording Recovered");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONINFORMATION);
  ExpectBlocks(recDir.File("Tollisk Monday January 05 14_30.wav"), 1, 2);

  // A window opened over a folder with nothing cut off says nothing.
  Destroy();
  dlg.reset();
  dialogs.boxes.clear();
  destroyed = false;
  Open();
  Pump();
  EXPECT_TRUE(dialogs.boxes.empty());
}

// A folder that collected two hundred cut-off takes of each kind: the real
// box that tells of them fits on the screen, its OK button on it.
TEST(RecoveryMessageBox, TwoHundredCutOffRecordingsOfEachKindFitOnTheScreen) {
  CRecoveryResult result;
  for (int i = 0; i < 200; ++i) {
    result.recovered.push_back("Tollisk Monday January 05 14_30 " + std::to_string(i + 1) + ".wav");
    result.left.push_back("psu" + std::to_string(100000 + i) + ".tmp");
  }
  const std::string text = RecoveryMessage(result);
  CQtUserDialogs dialogs;
  QWidget owner;
  int height = -1;
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&dialogs, &height, timer] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    height = box->frameGeometry().height();
    dialogs.CloseDialogs();
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
  (void)dialogs.MessageBox(&owner, text, kRecoveryCaption, MB_OK | MB_ICONINFORMATION);
  const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
  ASSERT_GT(height, 0);
  EXPECT_LT(height, screen / 2) << "the box of " << text.size() << " characters is " << height << " px tall on a "
                                << screen << " px screen";
}

}  // namespace
}  // namespace rec
