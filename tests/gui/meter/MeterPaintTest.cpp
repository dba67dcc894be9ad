// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's picture, read pixel by pixel from the rendered control, and its
// repaint timer.

#include "meter/CLevelMeter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTimerEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0), kDimGreen = qRgb(0, 96, 0);
const QRgb kYellow = qRgb(255, 255, 0), kDimYellow = qRgb(96, 96, 0);
const QRgb kRed = qRgb(255, 0, 0), kDimRed = qRgb(96, 0, 0);

QRgb Lit(int segment) { return segment <= 15 ? kGreen : segment <= 18 ? kYellow : kRed; }
QRgb Dim(int segment) { return segment <= 15 ? kDimGreen : segment <= 18 ? kDimYellow : kDimRed; }

std::string Name(QRgb c) {
  return "(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)) + ")";
}

// The meter with its state and its timer calls open to the test.
class CTestMeter : public CLevelMeter {
 public:
  void Show(std::uint32_t level, std::uint32_t peak) {
    m_nLevel = level;
    m_nPeakHold = peak;
  }
  // The next paint draws with this counter value.
  static void NextPaintCounts(std::uint32_t k) { s_nPaintCount = k - 1; }
  static std::uint32_t PaintCount() { return s_nPaintCount; }
  std::uint32_t TimerID() const { return m_nTimerID; }

  std::uint32_t SetTimer(std::uint32_t id, std::uint32_t ms) override {
    setCalls.emplace_back(id, ms);
    if (failSetTimer) return 0;
    return noQtTimer ? id : CLevelMeter::SetTimer(id, ms);
  }
  int KillTimer(std::uint32_t id) override {
    killCalls.push_back(id);
    return CLevelMeter::KillTimer(id);
  }

  // One tick of the repaint timer, as the timer would deliver it.
  void Tick() {
    QTimerEvent tick(1);
    timerEvent(&tick);
  }
  // Stops Qt's timer behind the control's back, so only Tick() ticks.
  void StopQtTimer() { (void)CLevelMeter::KillTimer(m_nTimerID); }
  void paintEvent(QPaintEvent* e) override {
    painted.push_back(e->region());
    CLevelMeter::paintEvent(e);
  }

  std::vector<QRegion> painted;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> setCalls;
  std::vector<std::uint32_t> killCalls;
  bool failSetTimer = false;
  bool noQtTimer = false;  // SetTimer succeeds but starts nothing: only Tick() ticks
};

// A client area of w x h pixels (the control adds its one-pixel border).
class MeterPicture : public ::testing::Test {
 protected:
  void Size(int w, int h) { meter.resize(w + 2, h + 2); }
  // One paint with counter value k; the picture of the client area.
  QImage Paint(std::uint32_t level, std::uint32_t peak, std::uint32_t k = 1) {
    meter.Show(level, peak);
    CTestMeter::NextPaintCounts(k);
    const QImage whole = meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(CTestMeter::PaintCount(), k);
    return whole.copy(1, 1, whole.width() - 2, whole.height() - 2);
  }
  CTestMeter meter;
};

// The rows of segment i in a client area 200 pixels high: R runs from row 4
// to 195, each segment is (192 - 57) / 20 = 6 rows high, and segment i starts
// 9 rows above segment i - 1, the lowest on row 190.
int Top200(int segment) { return 190 - 9 * (segment - 1); }

// What the middle column of a 200-pixel client area shows, row for row.
std::vector<QRgb> ExpectedColumn200(int level) {
  std::vector<QRgb> rows(200, kBlack);
  for (int i = 1; i <= 20; ++i)
    for (int y = Top200(i); y < Top200(i) + 6; ++y) rows[static_cast<std::size_t>(y)] = level >= i ? Lit(i) : Dim(i);
  return rows;
}

TEST_F(MeterPicture, TwoHundredRowsHighEverySegmentLiesWhereTheRuleSaysForEachLevel) {
  Size(30, 200);
  EXPECT_EQ(Top200(1), 190);  // segment 1: rows 190 to 195
  EXPECT_EQ(Top200(2), 181);  // segment 2: rows 181 to 186
  for (int level : {0, 15, 20, 7}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const QImage picture = Paint(static_cast<std::uint32_t>(level), 0);
    ASSERT_EQ(picture.size(), QSize(30, 200));
    const std::vector<QRgb> expected = ExpectedColumn200(level);
    for (int y = 0; y < 200; ++y) {
      // Every column of R shows the same; the margins stay black.
      for (int x : {4, 15, 25}) {
        ASSERT_EQ(Name(picture.pixel(x, y)), Name(expected[static_cast<std::size_t>(y)])) << "x " << x << " y " << y;
      }
      for (int x : {0, 3, 26, 29}) ASSERT_EQ(Name(picture.pixel(x, y)), Name(kBlack)) << "margin x " << x << " y " << y;
    }
  }
}

TEST_F(MeterPicture, TheHeldPeakIsAFrameTwoPixelsOutsideItsSegmentInItsGroupsLitColour) {
  Size(30, 200);
  const QImage picture = Paint(3, 17);
  const int top = Top200(17) - 2, bottom = Top200(17) + 5 + 2;  // rows 44 and 53
  EXPECT_EQ(top, 44);
  for (int x = 2; x <= 27; ++x) {
    EXPECT_EQ(Name(picture.pixel(x, top)), Name(kYellow)) << x;
    EXPECT_EQ(Name(picture.pixel(x, bottom)), Name(kYellow)) << x;
  }
  for (int y = top; y <= bottom; ++y) {
    EXPECT_EQ(Name(picture.pixel(2, y)), Name(kYellow)) << y;
    EXPECT_EQ(Name(picture.pixel(27, y)), Name(kYellow)) << y;
    EXPECT_EQ(Name(picture.pixel(1, y)), Name(kBlack)) << y;
    EXPECT_EQ(Name(picture.pixel(28, y)), Name(kBlack)) << y;
  }
  // Inside the frame: the dim segment, and one black row between it and the frame.
  EXPECT_EQ(Name(picture.pixel(15, Top200(17))), Name(kDimYellow));
  EXPECT_EQ(Name(picture.pixel(15, top + 1)), Name(kBlack));
  EXPECT_EQ(Name(picture.pixel(3, Top200(17))), Name(kBlack));
  // Segments 1 to 3 lit, 4 dim; the neighbours 16 and 18 are untouched by the frame.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Name(picture.pixel(15, Top200(i) + 2)), Name(kGreen)) << i;
  EXPECT_EQ(Name(picture.pixel(15, Top200(4) + 2)), Name(kDimGreen));
  for (int i : {16, 18}) {
    for (int y = Top200(i); y < Top200(i) + 6; ++y) EXPECT_EQ(Name(picture.pixel(15, y)), Name(Dim(i))) << i;
  }
  // Around a red or a green segment the frame takes that group's lit colour.
  EXPECT_EQ(Name(Paint(20, 20).pixel(2, Top200(20))), Name(kRed));
  EXPECT_EQ(Name(Paint(1, 1).pixel(2, Top200(1))), Name(kGreen));
  EXPECT_EQ(Name(Paint(1, 0).pixel(2, Top200(1))), Name(kBlack)) << "no peak held, no mark";
}

TEST_F(MeterPicture, TheMarkIsLeftOutOnEveryPaintWhoseCountIsAMultipleOfEight) {
  Size(30, 200);
  const struct {
    std::uint32_t k;
    bool shown;
  } cases[] = {{1, true}, {7, true}, {8, false}, {9, true}, {16, false}, {24, false}, {25, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.k));
    const QImage picture = Paint(3, 17, c.k);
    EXPECT_EQ(Name(picture.pixel(2, 44)), Name(c.shown ? kYellow : kBlack));
    EXPECT_EQ(Name(picture.pixel(15, Top200(17))), Name(kDimYellow)) << "the segment itself is always there";
  }
  // Each paint raises the counter by one.
  CTestMeter::NextPaintCounts(5);
  meter.grab();
  meter.grab();
  EXPECT_EQ(CTestMeter::PaintCount(), 6u);
}

TEST_F(MeterPicture, GeometryIsInDeviceIndependentPixels) {
  Size(30, 200);
  meter.Show(1, 0);
  QImage hidpi(64, 404, QImage::Format_RGB32);
  hidpi.setDevicePixelRatio(2.0);
  hidpi.fill(Qt::white);
  meter.render(&hidpi);
  // Segment 1 spans client rows 190 to 195, which are device rows 382 to 393
  // (the border is two device rows).
  EXPECT_EQ(Name(hidpi.pixel(30, 381)), Name(kBlack));
  EXPECT_EQ(Name(hidpi.pixel(30, 382)), Name(kGreen));
  EXPECT_EQ(Name(hidpi.pixel(30, 393)), Name(kGreen));
  EXPECT_EQ(Name(hidpi.pixel(30, 394)), Name(kBlack));
}

TEST_F(MeterPicture, AtExactlySeventySevenInnerRowsEverySegmentIsOneRowWithItsGapsAndFullFrame) {
  // The lowest height with room for the gaps: 20 segments of one row and 19
  // gaps of three. Segment i lies on row 80 - 4 (i - 1), from 80 up to 4.
  Size(30, 77 + 8);
  const QImage picture = Paint(10, 15);
  const auto row = [](int segment) { return 80 - 4 * (segment - 1); };
  // The held peak: the whole frame, two rows above and below its one-row
  // segment, inside the gaps, in green.
  const int top = row(15) - 2, bottom = row(15) + 2;
  std::vector<QRgb> column(85, kBlack);
  for (int i = 1; i <= 20; ++i) column[static_cast<std::size_t>(row(i))] = i <= 10 ? Lit(i) : Dim(i);
  column[static_cast<std::size_t>(top)] = column[static_cast<std::size_t>(bottom)] = kGreen;
  for (int y = 0; y < 85; ++y) EXPECT_EQ(Name(picture.pixel(15, y)), Name(column[static_cast<std::size_t>(y)])) << y;
  for (int x = 2; x <= 27; ++x) {
    EXPECT_EQ(Name(picture.pixel(x, top)), Name(kGreen)) << x;
    EXPECT_EQ(Name(picture.pixel(x, bottom)), Name(kGreen)) << x;
  }
  for (int y = top; y <= bottom; ++y) {
    EXPECT_EQ(Name(picture.pixel(2, y)), Name(kGreen)) << y;
    EXPECT_EQ(Name(picture.pixel(27, y)), Name(kGreen)) << y;
  }
}

TEST_F(MeterPicture, BelowSeventySevenInnerRowsTheSegmentsShareTheHeightWithoutGaps) {
  // Inner heights: 76 (the last without room for the gaps), 40, and 20 (one row each).
  for (int inner : {76, 40, 20, 10}) {
    SCOPED_TRACE("inner height " + std::to_string(inner));
    Size(30, inner + 8);
    const QImage picture = Paint(10, 15);
    const int bottom = inner + 4;
    int drawn = 0;
    for (int i = 1; i <= 20; ++i) {
      const int from = bottom - i * inner / 20, to = bottom - (i - 1) * inner / 20;
      for (int y = from; y < to; ++y) {
        ++drawn;
        EXPECT_EQ(Name(picture.pixel(15, y)), Name(i <= 10 ? Lit(i) : Dim(i))) << "segment " << i << " row " << y;
        // The held peak: the frame's sides beside its segment only.
        EXPECT_EQ(Name(picture.pixel(2, y)), Name(i == 15 ? kGreen : kBlack)) << i;
        EXPECT_EQ(Name(picture.pixel(27, y)), Name(i == 15 ? kGreen : kBlack)) << i;
      }
    }
    EXPECT_EQ(drawn, inner) << "every inner row belongs to a segment";
    for (int x = 0; x < 30; ++x) {
      EXPECT_EQ(Name(picture.pixel(x, 3)), Name(kBlack));
      EXPECT_EQ(Name(picture.pixel(x, bottom)), Name(kBlack));
    }
  }
  // No room at all: black, and nothing is drawn outside the control.
  Size(6, 6);
  const QImage tiny = Paint(20, 20);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Name(tiny.pixel(x, y)), Name(kBlack));
}

TEST(MeterTimer, TheFirstPaintStartsTimer322AtAQuarterSecondAndTheEndKillsIt) {
  auto* meter = new CTestMeter;
  meter->resize(30, 200);
  EXPECT_EQ(meter->TimerID(), 0u);
  meter->grab();
  meter->grab();
  meter->grab();
  ASSERT_EQ(meter->setCalls.size(), 1u) << "later paints start no other timer";
  EXPECT_EQ(meter->setCalls[0], std::make_pair(322u, 250u));
  EXPECT_EQ(meter->TimerID(), 322u);
  auto* dispatcher = QAbstractEventDispatcher::instance();
  const auto timers = dispatcher->registeredTimers(meter);
  ASSERT_EQ(timers.size(), 1);
  EXPECT_EQ(timers[0].interval, 250);
  EXPECT_EQ(timers[0].timerType, Qt::CoarseTimer);

  meter->OnDestroy();
  EXPECT_EQ(meter->killCalls, std::vector<std::uint32_t>{322u});
  EXPECT_EQ(meter->TimerID(), 0u);
  EXPECT_TRUE(dispatcher->registeredTimers(meter).isEmpty());
  meter->OnDestroy();
  EXPECT_EQ(meter->killCalls.size(), 1u) << "no timer, no KillTimer";
  delete meter;
}

TEST(MeterTimer, AFailedSetTimerIsTriedAgainByTheNextPaintAndAnUnpaintedMeterKillsNothing) {
  {
    CTestMeter meter;
    meter.resize(30, 200);
    meter.failSetTimer = true;
    meter.grab();
    EXPECT_EQ(meter.TimerID(), 0u);
    meter.failSetTimer = false;
    meter.grab();
    EXPECT_EQ(meter.setCalls.size(), 2u);
    EXPECT_EQ(meter.TimerID(), 322u);
  }
  CTestMeter unpainted;
  unpainted.OnDestroy();
  EXPECT_TRUE(unpainted.killCalls.empty());
}

TEST(MeterTimer, EachTickRepaintsWithoutErasing) {
  CTestMeter meter;
  meter.resize(30, 200);
  EXPECT_TRUE(meter.testAttribute(Qt::WA_OpaquePaintEvent));
  meter.show();
  QApplication::processEvents();
  const std::uint32_t before = CTestMeter::PaintCount();
  // Two ticks' worth of time brings at least one more paint.
  const QDeadlineTimer deadline(2000);
  while (CTestMeter::PaintCount() < before + 2 && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(CTestMeter::PaintCount(), before + 2);
}

// Waits (bounded) until the meter has painted since `since` paints.
bool PaintedSince(const CTestMeter& meter, std::size_t since) {
  const QDeadlineTimer deadline(2000);
  while (meter.painted.size() <= since && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return meter.painted.size() > since;
}

TEST(MeterTimer, TheTimerStopsWhileTheMeterCannotBeSeenAndThePaintAfterTheShowStartsItAgain) {
  struct Case {
    const char* name;
    void (*conceal)(QWidget*);
    void (*reveal)(QWidget*);
  } cases[] = {
      {"hidden", [](QWidget* w) { w->hide(); }, [](QWidget* w) { w->show(); }},
      {"minimized", [](QWidget* w) { w->showMinimized(); }, [](QWidget* w) { w->showNormal(); }},
  };
  auto* dispatcher = QAbstractEventDispatcher::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* meter = new CTestMeter;
    meter->setParent(&window);
    meter->resize(30, 200);
    window.show();
    ASSERT_TRUE(PaintedSince(*meter, 0));
    ASSERT_EQ(meter->TimerID(), 322u);
    ASSERT_EQ(dispatcher->registeredTimers(meter).size(), 1);

    for (int round = 0; round < 2; ++round) {
      c.conceal(&window);
      QApplication::processEvents();
      EXPECT_EQ(meter->TimerID(), 0u);
      EXPECT_TRUE(dispatcher->registeredTimers(meter).isEmpty());
      EXPECT_EQ(meter->killCalls.size(), static_cast<std::size_t>(round + 1));

      const std::size_t paints = meter->painted.size();
      c.reveal(&window);
      ASSERT_TRUE(PaintedSince(*meter, paints)) << "the show repaints the meter";
      EXPECT_EQ(meter->TimerID(), 322u);
      const auto timers = dispatcher->registeredTimers(meter);
      ASSERT_EQ(timers.size(), 1);
      EXPECT_EQ(timers[0].interval, 250);
      EXPECT_EQ(meter->setCalls.size(), static_cast<std::size_t>(round + 2));
    }
  }
}

// A tick asks for exactly the segments whose picture changes, nothing when
// none does, and still counts as a paint for the blinking of the mark.
TEST(MeterTimer, ATickRepaintsOnlyTheSegmentsThatChange) {
  CTestMeter meter;
  meter.resize(32, 202);  // a client area of 30 x 200
  meter.Show(5, 9);
  CTestMeter::NextPaintCounts(2);
  meter.show();
  ASSERT_TRUE(PaintedSince(meter, 0));
  meter.StopQtTimer();
  QApplication::processEvents();

  // The middle of segment i, in the control's coordinates (border included).
  const auto centre = [](int i) { return QPoint(16, 1 + Top200(i) + 3); };
  const struct {
    std::uint32_t level, peak, k;  // the state at the tick, and the tick's paint count
    std::vector<int> segments;     // those repainted
  } steps[] = {
      {5, 9, 3, {}},                     // nothing changed
      {7, 9, 4, {6, 7}},                 // the level rose two segments
      {7, 9, 8, {9}},                    // the mark blinks off
      {7, 9, 9, {9}},                    // and on again
      {7, 9, 10, {}},                    //
      {3, 12, 11, {4, 5, 6, 7, 9, 12}},  // the level fell, the mark moved
      {3, 12, 16, {12}},                 //
      {3, 13, 17, {13}},                 // the mark moved from a blank paint
      {20, 20, 18, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("paint " + std::to_string(s.k));
    meter.Show(s.level, s.peak);
    meter.painted.clear();
    CTestMeter::NextPaintCounts(s.k);
    meter.Tick();
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    EXPECT_EQ(CTestMeter::PaintCount(), s.k) << "the tick counts as one paint";
    QRegion region;
    for (const QRegion& r : meter.painted) region += r;
    ASSERT_LE(meter.painted.size(), 1u);
    for (int i = 1; i <= 20; ++i) {
      const bool expected = std::find(s.segments.begin(), s.segments.end(), i) != s.segments.end();
      EXPECT_EQ(region.contains(centre(i)), expected) << "segment " << i;
    }
  }
}

// While a recording runs each block comes on its own, once a period. Each
// starts the timer over a little longer than a period, so the next block comes
// first, and brings the tick along unless one ran in the last quarter period:
// the blocks and the repaints then share the window's wake-ups.
TEST(MeterTimer, ABlockThatComesOnItsOwnBringsTheTickAlongAndPushesTheTimerBehindTheNextOne) {
  CTestMeter meter;
  meter.resize(32, 202);
  meter.noQtTimer = true;
  std::int64_t now = 0;
  meter.SetClock([&now] { return now; });
  bool handsOver = false;  // what the tick hook answers: it posted blocks
  meter.SetTickHook([&handsOver] { return handsOver; });
  meter.Show(2, 2);
  meter.show();
  ASSERT_TRUE(PaintedSince(meter, 0));
  ASSERT_EQ(meter.TimerID(), 322u);

  enum Event { kTick, kArrival, kTickHandingOver, kHide };
  const struct {
    const char* name;
    Event event;
    std::int64_t now;
    std::uint32_t level;  // the meter's level when the event comes
    std::uint32_t timer;  // the period SetTimer is asked for; 0: not asked
    bool repaints;
  } steps[] = {
      {"the timer ticks", kTick, 1000, 5, 0, true},
      {"a block 30 ms after it: no second tick yet", kArrival, 1030, 8, 300, false},
      {"the next block, a period on, ticks", kArrival, 1280, 8, 300, true},
      {"and the next", kArrival, 1530, 11, 300, true},
      {"no block came: the timer ticks and takes its own period again", kTick, 1830, 3, 250, true},
      {"a block 100 ms after the timer's tick ticks too: the blocks lead from now on", kArrival, 1930, 4, 300, true},
      {"a tick that hands blocks over: they come before its repaint and are none of the above", kTickHandingOver, 2180,
       6, 250, true},
      {"blocks come on their own again", kArrival, 2430, 12, 300, true},
      {"hidden, nothing ticks", kHide, 2500, 12, 0, false},
      {"and a block changes no timer", kArrival, 2750, 15, 0, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    now = s.now;
    meter.Show(s.level, 0);
    meter.painted.clear();
    meter.setCalls.clear();
    handsOver = s.event == kTickHandingOver;
    switch (s.event) {
      case kTick:
      case kTickHandingOver: meter.Tick(); break;
      case kArrival: meter.TickOnArrival(); break;
      case kHide: meter.hide(); break;
    }
    // A block handed over arrives before the tick's own repaint.
    if (s.event == kTickHandingOver) {
      EXPECT_TRUE(meter.painted.empty());
      const std::size_t calls = meter.setCalls.size();
      now += 120;
      meter.TickOnArrival();
      EXPECT_EQ(meter.setCalls.size(), calls);
    }
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    if (s.timer == 0) {
      EXPECT_TRUE(meter.setCalls.empty());
    } else {
      ASSERT_EQ(meter.setCalls.size(), 1u);
      EXPECT_EQ(meter.setCalls[0], std::make_pair(322u, s.timer));
    }
    EXPECT_EQ(!meter.painted.empty(), s.repaints);
  }
}

}  // namespace
