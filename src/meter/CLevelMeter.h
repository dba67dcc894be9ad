// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The level meter: measures every capture block, holds the peak and advises
// turning the input up or down.
//
// The class is the meter control itself, a QWidget, so the painting (its
// repaint timer, m_nTimerID, and the twenty segments) joins this same class in
// a file of its own, reading the level and the held peak through the getters.
// The rule below needs no display: ProcessBlock, ResetPeak and
// SetAdviceWindow touch no window state, start no timer and paint nothing;
// their one outside call is posting WM_VOLUME_ADVICE to the advice window.
// The arithmetic itself lives in plain functions (meter/LevelRule.h).
//
// Everything runs on the user-interface thread.

#include "meter/LevelRule.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class CLevelMeter : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::uint32_t METER_TIMER_ID = 322;
  static constexpr std::uint32_t kRepaintMs = 250;

  explicit CLevelMeter(QWidget* parent = nullptr);
  ~CLevelMeter() override;

  // Measures one block of count 16-bit values (both channels, as captured).
  void ProcessBlock(const std::int16_t* samples, std::uint32_t count);
  // Restarts the held peak from the current level and advises nothing.
  void ResetPeak();
  // The receiver of WM_VOLUME_ADVICE (not owned); without one no advice is
  // given and the clip count and the fall-back of the peak do not run.
  void SetAdviceWindow(QObject* window) { m_pAdviceWnd = window; }

  std::uint32_t GetLevel() const { return m_nLevel; }
  std::uint32_t GetPeakHold() const { return m_nPeakHold; }
  std::uint32_t GetClipBlocks() const { return m_nClipBlocks; }
  std::uint32_t GetBlocksSincePeak() const { return m_nBlocksSincePeak; }

  // Runs first on every repaint tick. The window hands the meter the capture
  // blocks that wait in the device there, so they need no wake-up of their
  // own. The hook says whether it posted any: the tick's repaint then waits
  // behind them, so it shows their level; otherwise it repaints at once.
  void SetTickHook(std::function<bool()> hook) { m_tickHook = std::move(hook); }

  // A block has just been measured that no tick handed over (while a
  // recording runs each comes on its own, once a period). The timer starts
  // over, kArrivalMarginMs longer than a period, so the next block comes before
  // it; and unless a tick ran in the last quarter period, the tick comes now.
  // Blocks arriving once a period and the repaints then share one wake-up of
  // the window's thread, with a repaint per block, instead of two. Does
  // nothing while no timer runs (the meter cannot be seen). A tick of the
  // timer itself sets the period back.
  void TickOnArrival();
  static constexpr std::uint32_t kArrivalMarginMs = 50;
  // The monotonic clock, in milliseconds, that spaces the ticks; tests hand in
  // their own.
  void SetClock(std::function<std::int64_t()> nowMs) { m_clock = std::move(nowMs); }

  // The control's end: kills the repaint timer when one runs; calling it again
  // does nothing. The destructor kills a timer still running.
  void OnDestroy();

 protected:
  // The painting (CLevelMeter_Paint.cpp): the first paint starts the repaint
  // timer, each tick repaints without erasing, and only the segments whose
  // picture differs from what is on screen. While the control cannot be seen
  // (its window hidden or minimized) the timer is stopped; the paint that
  // follows the show starts it again.
  void paintEvent(QPaintEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // The window timer behind the repaints: SetTimer returns id on success and
  // 0 on failure. Virtual so that tests can watch and fail them.
  virtual std::uint32_t SetTimer(std::uint32_t id, std::uint32_t ms);
  virtual int KillTimer(std::uint32_t id);

  // Raised by one on every paint that draws; drives the blinking of the peak
  // mark. One for the whole program.
  static std::uint32_t s_nPaintCount;

  std::uint32_t m_nTimerID = 0;  // the repaint timer of the painted control; 0 while none runs
  std::uint32_t m_nPeakHold = 0;
  std::uint32_t m_nLevel = 0;
  std::uint32_t m_nClipBlocks = 0;
  std::uint32_t m_nBlocksSincePeak = 0;
  QObject* m_pAdviceWnd = nullptr;

 private:
  // Repaints the segments whose picture differs from the screen's.
  void RepaintChanged();
  // One tick: the hook, then the repaint.
  void Tick();
  std::int64_t NowMs() const;
  std::function<bool()> m_tickHook;
  std::function<std::int64_t()> m_clock;
  std::int64_t m_nLastTickMs = 0;
  bool m_bLongPeriod = false;   // the timer runs the longer period after an arrival
  bool m_bHandingOver = false;  // a tick's blocks are on their way; they wait for its repaint

  // What one segment shows: lit or dim, and whether the peak mark frames it.
  struct SegmentPicture {
    bool known = false;  // false: not (wholly) painted since the last change of size
    bool lit = false;
    bool mark = false;
  };
  int m_nQtTimer = 0;                           // Qt's number for the timer SetTimer started
  std::array<SegmentPicture, 21> m_drawn{};     // by segment number 1..20, as on screen
  int m_nDrawnWidth = -1, m_nDrawnHeight = -1;  // the size m_drawn was painted at

  // The picture of segment i at the paint with count k; and the rectangle a
  // repaint of it must cover (the segment with its mark), widget coordinates.
  SegmentPicture PictureOf(int segment, std::uint32_t k) const;
  QRect SegmentArea(int segment) const;
};
