// SPDX-License-Identifier: GPL-3.0-or-later
// "The Past" window over the main window: its strip shows a burst where the
// burst's time lies, keys choose a stretch whose save holds exactly those
// blocks, Record from Here begins the take at the stretch's start, and Play
// hands the stretch to the output.

#include "RecorderWindowFixture.h"

#include "pastwin/CPastStrip.h"
#include "pastwin/CPastWindow.h"
#include "platform/playback/Playback.h"
#include "platform/ui/DialogTemplate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <cmath>

namespace rec {
namespace {

// The output, as a test sees it: what it was given, and a play head the test moves.
class CFakePlayback final : public IPlayback {
 public:
  int Play(std::vector<std::int16_t> samples, std::uint32_t rate) override {
    played.push_back(std::move(samples));
    playedRate = rate;
    playing = true;
    return 1;
  }
  void Stop() override { playing = false; }
  bool Playing() const override { return playing; }
  std::uint64_t PlayedFrames() const override { return frames; }

  std::vector<std::vector<std::int16_t>> played;
  std::uint32_t playedRate = 0;
  bool playing = false;
  std::uint64_t frames = 0;
};

class PastWindow : public RecorderWindow {
 protected:
  void OpenWithPast() {
    services.createPlayback = [this] {
      auto fake = std::make_unique<CFakePlayback>();
      playback = fake.get();
      return std::unique_ptr<IPlayback>(std::move(fake));
    };
    Open();
    // The blocks' clock: one block's time per arrival, from 14:30:20.
    dlg->Engine().SetWallClock([this] { return now; });
  }
  // Arrivals with these fills (a fill is every sample's value).
  // together: arrivals handed back that many at once, as an idle device
  // does (they arrive at one moment, a block's time each after the last group).
  void ArriveFills(const std::vector<std::int16_t>& fills, int together = 1) {
    for (std::size_t i = 0; i < fills.size(); ++i) {
      const std::int16_t fill = fills[i];
      if (i % static_cast<std::size_t>(together) == 0) now += 250 * together;
      ++arrivals;
      ASSERT_NE(device.ReturnNextFilled(fill), nullptr);
      Pump();
    }
  }
  // Arrivals filled with their own numbers.
  void ArriveNumbered(int count, int together = 1) {
    std::vector<std::int16_t> fills;
    for (int i = 0; i < count; ++i) fills.push_back(static_cast<std::int16_t>(arrivals + i + 1));
    ArriveFills(fills, together);
  }
  CPastWindow* Window() {
    if (dlg->PastWindow() == nullptr || !dlg->PastWindow()->isVisible()) dlg->OpenPastWindow();
    Pump();
    return dlg->PastWindow();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(Window()->Strip(), static_cast<Qt::Key>(key), mods);
  }
  void Click(int id) {
    auto* button = qobject_cast<QPushButton*>(GetDlgItemById(Window(), id));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
    Pump();
  }
  // Block k (0-based) began here.
  static std::int64_t BlockMs(int k) { return kT0 + std::int64_t{k} * 250; }

  static constexpr std::int64_t kT0 = std::int64_t{kMonday1430} * 1000;
  std::int64_t now = kT0;
  CFakePlayback* playback = nullptr;
  CTempDir past;  // the past on disk, when a test keeps one
};

// A burst among silence: the strip's columns are lit where the burst's
// blocks lie on the clock, and dark a second before and after it.
TEST_F(PastWindow, TheStripShowsABurstWhereItsTimeIs) {
  OpenWithPast();
  std::vector<std::int16_t> fills(40, 0);
  for (int k = 20; k < 24; ++k) fills[static_cast<std::size_t>(k)] = 16000;
  ArriveFills(fills);
  CPastWindow* window = Window();
  window->resize(window->size());
  CPastStrip* strip = window->Strip();
  const QImage image = strip->grab().toImage();
  const int bottom = image.height() - 20;  // above the clock's labels
  const auto lit = [&](std::int64_t ms) {
    const int x = static_cast<int>(strip->XOfMs(ms));
    const QColor c = image.pixelColor(x, bottom);
    return c.green() > 150 && c.red() < 150;
  };
  EXPECT_TRUE(lit(BlockMs(20) + 125));
  EXPECT_TRUE(lit(BlockMs(23) + 125));
  EXPECT_FALSE(lit(BlockMs(16) + 125));
  EXPECT_FALSE(lit(BlockMs(28) + 125));
  EXPECT_FALSE(lit(BlockMs(19) + 125)) << "the block before the burst";
  // Moving on live: the next arrival moves the burst left.
  const double before = strip->XOfMs(BlockMs(20));
  ArriveFills({0, 0, 0, 0});
  strip->Refresh();
  EXPECT_LT(strip->XOfMs(BlockMs(20)), before);
}

// Keys choose the stretch: Shift+Right moves its start a block, Left its
// end; the line under the strip tells its clock times and length, and Save
// writes exactly those blocks under the automatic name. The blocks came six
// at a time, each group at one moment: they are shown a block's time apart
// all the same, and the save is the blocks shown.
TEST_F(PastWindow, KeysChooseAStretchAndSaveWritesExactlyItsBlocks) {
  OpenWithPast();
  ArriveNumbered(30, 6);
  CPastWindow* window = Window();
  EXPECT_EQ(window->Strip()->FromMs(), BlockMs(0)) << "it opens on what a save would keep";
  EXPECT_EQ(window->Strip()->ToMs(), BlockMs(30));
  Key(Qt::Key_Right, Qt::ShiftModifier, 5);
  Key(Qt::Key_Left, Qt::NoModifier, 3);
  EXPECT_EQ(window->Strip()->FromMs(), BlockMs(5));
  EXPECT_EQ(window->Strip()->ToMs(), BlockMs(27));
  EXPECT_EQ(window->StretchText().toStdString(), "From 14:30:21.25 to 14:30:26.75, 5.50 s");
  // The ring moves on meanwhile; the stretch stays where it was chosen.
  ArriveNumbered(3);
  Click(IDC_PAST_SAVE);
  ExpectBlocks(recDir.Path() + "/" + kPastName, 6, 22);
}

// Save As: the stretch is written first under the automatic name, then
// moved to the name chosen (in the format's extension); a cancelled dialog
// leaves it under the automatic name, nothing heard lost.
TEST_F(PastWindow, SaveAsMovesTheStretchToTheNameChosenAndACancelKeepsIt) {
  const struct {
    const char* name;
    std::string answer;  // empty: cancelled
    std::string kept;
  } cases[] = {
      {"a name chosen", "chosen-stretch", "chosen-stretch.wav"},
      {"cancelled", "", kPastName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithPast();
    ArriveNumbered(20);
    Window();
    Key(Qt::Key_Right, Qt::ShiftModifier, 4);
    dialogs.saveAnswers.push_back(c.answer.empty() ? std::string() : recDir.Path() + "/" + c.answer);
    Click(IDC_PAST_SAVE_AS);
    Pump();
    EXPECT_EQ(Files(), QStringList{QString::fromStdString(c.kept)});
    ExpectBlocks(recDir.Path() + "/" + c.kept, arrivals - 16 + 1, 16);
    for (const QString& f : Files()) QFile::remove(QString::fromStdString(recDir.Path()) + "/" + f);
    TearDown();
    arrivals = 0;
    destroyed = false;
  }
}

// Dragging chooses a stretch: an end let go near a pause's edge lies on
// it, with Shift on the block edge under the pointer; + and - and the wheel
// zoom, from the ring's seconds to no less than five.
TEST_F(PastWindow, DraggingSnapsToThePausesUnlessShiftAndTheKeysAndWheelZoom) {
  OpenWithPast();
  std::vector<std::int16_t> fills(112, 16000);
  std::fill(fills.begin() + 40, fills.begin() + 80, std::int16_t{0});  // a pause of 10 s
  ArriveFills(fills);
  CPastStrip* strip = Window()->Strip();
  strip->Refresh();
  const double perBlock = strip->XOfMs(BlockMs(1)) - strip->XOfMs(BlockMs(0));
  ASSERT_GT(perBlock, 2.0);
  ASSERT_LT(perBlock, 8.0) << "the pause's pull reaches past the nearest block edge";
  const int y = strip->height() / 2;
  const auto at = [&](std::int64_t ms) { return QPoint(static_cast<int>(std::lround(strip->XOfMs(ms))), y); };
  // Each press far from the stretch's edges begins a new one (near an edge, it would move that edge).
  const struct {
    Qt::KeyboardModifier mods;
    int start, end;
  } drags[] = {{Qt::NoModifier, 10, 80}, {Qt::ShiftModifier, 20, 79}};
  for (const auto& [mods, start, end] : drags) {
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at(BlockMs(start) + 100));
    QMouseEvent move(QEvent::MouseMove, at(BlockMs(79)), strip->mapToGlobal(at(BlockMs(79))), Qt::NoButton,
                     Qt::LeftButton, mods);
    QApplication::sendEvent(strip, &move);
    QTest::mouseRelease(strip, Qt::LeftButton, mods, at(BlockMs(79)));
    EXPECT_EQ(strip->FromMs(), BlockMs(start)) << mods;
    EXPECT_EQ(strip->ToMs(), BlockMs(end)) << mods;
  }
  const double whole = strip->SpanSeconds() > 0 ? strip->SpanSeconds() : 28.0;
  Key(Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(strip->SpanSeconds(), whole / 2);
  Key(Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(strip->SpanSeconds(), whole);
  Key(Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(strip->SpanSeconds(), whole) << "no further out than the past held";
  for (int i = 0; i < 5; ++i) {
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
  }
  EXPECT_DOUBLE_EQ(strip->SpanSeconds(), 5.0) << "no further in than five seconds";
}

// With the past on disk: zoomed out, the strip shows its seconds left of the
// ring; a stretch that begins three seconds into it is saved from the disk
// and the ring as one, every block once.
TEST_F(PastWindow, ThePastOnDiskIsDrawnAndSavedWithTheRing) {
  services.createPlayback = [] { return std::unique_ptr<IPlayback>(); };
  Settings({{"PastHours", "1"}, {"WindowSecs", "10"}});
  Create();
  dlg->SetPastFolder(past.Path());
  ASSERT_EQ(dlg->OnInitDialog(), 1);
  dlg->Engine().SetWallClock([this] { return now; });
  std::vector<std::int16_t> fills;
  for (int k = 1; k <= 100; ++k) fills.push_back(static_cast<std::int16_t>(1000 + k));
  ArriveFills(fills);  // 32 blocks in the ring, 68 on disk
  ASSERT_EQ(dlg->Engine().TierLevels().size(), 17u);
  CPastWindow* window = Window();
  CPastStrip* strip = window->Strip();
  Key(Qt::Key_Minus, Qt::NoModifier, 3);
  EXPECT_DOUBLE_EQ(strip->SpanSeconds(), 25.0) << "the whole timeline";
  const QImage image = strip->grab().toImage();
  const QColor disk = image.pixelColor(static_cast<int>(strip->XOfMs(BlockMs(40))), image.height() - 20);
  EXPECT_TRUE(disk.blue() > 140 && disk.red() < 100) << disk.name().toStdString();
  Key(Qt::Key_Left, Qt::ShiftModifier, 3);
  EXPECT_EQ(strip->FromMs(), BlockMs(68 - 12));
  Click(IDC_PAST_SAVE);
  ExpectBlocks(recDir.Path() + "/" + kPastName, 1000 + 57, 44);
}

// Record from Here: the take begins at the stretch's start and goes on live.
TEST_F(PastWindow, RecordFromHereBeginsTheTakeAtTheStretchStart) {
  OpenWithPast();
  ArriveNumbered(30);
  Window();
  Key(Qt::Key_Right, Qt::ShiftModifier, 8);
  Click(IDC_PAST_RECORD);
  ASSERT_TRUE(Recording());
  EXPECT_FALSE(GetDlgItemById(Window(), IDC_PAST_RECORD)->isEnabled()) << "one take at a time";
  ArriveNumbered(4);
  const std::string chosen = recDir.Path() + "/from-here.wav";
  dialogs.saveAnswers.push_back(chosen);
  PressRecord();
  Pump();
  ExpectBlocks(chosen, 9, 30 - 8 + 4);
}

// Play: the stretch goes to the output whole, the play head follows the
// frames heard, and Space stops it; capture goes on meanwhile.
TEST_F(PastWindow, PlayHandsTheStretchToTheOutputAndSpaceStops) {
  OpenWithPast();
  ArriveNumbered(20);
  CPastWindow* window = Window();
  Key(Qt::Key_Right, Qt::ShiftModifier, 10);
  QTest::keyClick(window, Qt::Key_Space);
  Pump();
  ASSERT_NE(playback, nullptr);
  ASSERT_EQ(playback->played.size(), 1u);
  EXPECT_EQ(playback->playedRate, 44100u);
  const std::vector<std::int16_t>& sound = playback->played[0];
  ASSERT_EQ(sound.size(), std::size_t{10} * Block() / 2);
  EXPECT_EQ(sound.front(), 11);
  EXPECT_EQ(sound.back(), 20);
  EXPECT_TRUE(window->Playing());
  // The play head follows the frames heard: a second in, a second after the stretch's start.
  playback->frames = 44100;
  QDeadlineTimer moved(5000);
  while (window->Strip()->PlayHeadMs() != BlockMs(10) + 1000 && !moved.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(window->Strip()->PlayHeadMs(), BlockMs(10) + 1000);
  const int before = arrivals;
  ArriveNumbered(2);
  EXPECT_EQ(dlg->Engine().BlocksHeard(), static_cast<std::uint64_t>(before + 2)) << "capture goes on";
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_FALSE(window->Playing());
  EXPECT_EQ(window->Strip()->PlayHeadMs(), 0) << "no play head once stopped";
}

// Without an output Play is disabled; the window menu and V open the window.
TEST_F(PastWindow, WithoutAnOutputPlayIsDisabledAndTheMenuAndKeyOpenIt) {
  services.createPlayback = [] { return std::unique_ptr<IPlayback>(); };
  Open();
  ArriveNumbered(8);
  SendMessage(dlg.get(), WM_SYSCOMMAND, ID_SYSTEM_THE_PAST, 0);
  Pump();
  ASSERT_NE(dlg->PastWindow(), nullptr);
  EXPECT_TRUE(dlg->PastWindow()->isVisible());
  EXPECT_FALSE(GetDlgItemById(dlg->PastWindow(), IDC_PAST_PLAY)->isEnabled());
  dlg->PastWindow()->close();
  EXPECT_FALSE(dlg->PastWindow()->isVisible());
  QTest::keyClick(dlg.get(), Qt::Key_V);
  EXPECT_TRUE(dlg->PastWindow()->isVisible());
  SendMessage(dlg.get(), WM_COMMAND, ID_TRAY_THE_PAST, 0);
  EXPECT_TRUE(dlg->PastWindow()->isVisible());
}

}  // namespace
}  // namespace rec
