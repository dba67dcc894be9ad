// At start the window saves the recordings a crash cut off, before anything
// new is recorded, and says so in one message once its loop runs.

#include "RecorderWindowFixture.h"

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

}  // namespace
}  // namespace rec
