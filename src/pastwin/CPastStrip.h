// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The strip of "The Past" window: the levels of the past along a clock-time
// axis, the newest at the right. The ring's blocks are drawn one level each,
// the past on disk one level a second; the pause rule's quiet stretches are
// shaded and the take's start marked. A stretch is chosen on it with the
// mouse (its edges snap to the pauses; Shift moves them freely) or the keys
// (arrows move the end by a block, Shift+arrows the start, Ctrl by a pause).
// It reads the engine's picture at each paint and measures nothing itself.

#include "engine/CRecorderEngine.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CPastStrip : public QWidget {
  Q_OBJECT
 public:
  CPastStrip(const CRecorderEngine* engine, QWidget* parent = nullptr);

  // The pause the shading shows, in seconds (the pause rule's).
  void SetPauseSeconds(double seconds) { m_dPauseSeconds = seconds; }
  // The stretch chosen, in wall-clock ms: from the start of its first block
  // to the end of its last. Empty (from == to) before anything was heard.
  std::int64_t FromMs() const { return m_nFromMs; }
  std::int64_t ToMs() const { return m_nToMs; }
  void Choose(std::int64_t fromMs, std::int64_t toMs);
  // The whole ring from the take's start on, as a save would keep it.
  void ChooseTakeStart();
  // The seconds shown across the strip; the newest at the right edge.
  double SpanSeconds() const { return m_dSpanSeconds; }
  void Zoom(int steps);
  // The play head, in wall-clock ms (0: none).
  void SetPlayHead(std::int64_t ms);
  std::int64_t PlayHeadMs() const { return m_nPlayHeadMs; }
  // Where a moment lies on the strip (pixels from its left edge), for tests
  // and the play head; and the moment at a column.
  double XOfMs(std::int64_t ms) const;
  std::int64_t MsOfX(double x) const;
  // The newest moment the strip shows: the end of the newest block.
  std::int64_t NewestMs() const;
  // The ring's first block start (0: the ring holds nothing).
  std::int64_t RingStartMs() const { return m_picture.startMs.empty() ? 0 : m_picture.startMs.front(); }
  // The block number (BlocksHeard) of the block that begins at ms, when the ring holds it.
  bool HeardAtMs(std::int64_t ms, std::uint64_t* heard) const;
  // The block number whose start lies at ms, a block's edge in the ring (one
  // past the newest for the newest moment).
  bool EdgeBlock(std::int64_t ms, std::uint64_t* heard) const;
  // Reads the engine's picture again (each paint does); the time it took is
  // not the strip's to judge.
  void Refresh();
  // Told whenever the chosen stretch moves.
  std::function<void()> onChosen;

  QSize sizeHint() const override { return {600, 160}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  // The block edges and pause edges the stretch's ends may lie on.
  // Where ring block k of the picture begins; one past the newest, where it ends.
  std::int64_t EdgeMs(std::uint32_t k) const;
  std::int64_t StepByBlock(std::int64_t ms, int direction) const;
  std::int64_t StepByPause(std::int64_t ms, int direction) const;
  std::int64_t SnapToBlock(std::int64_t ms) const;
  std::int64_t SnapToPause(std::int64_t ms) const;
  std::int64_t OldestMs() const;
  void UpdatePauses();
  void Moved();

  const CRecorderEngine* m_engine;
  CRecorderEngine::CPastPicture m_picture;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pauses;  // [first, end) blocks of the picture
  double m_dPauseSeconds = 2;
  double m_dSpanSeconds = 0;  // 0: the whole ring
  std::int64_t m_nFromMs = 0;
  std::int64_t m_nToMs = 0;
  std::int64_t m_nPlayHeadMs = 0;
  int m_nDragging = 0;  // 1: the start, 2: the end
  QImage m_base;  // the levels and pauses as last painted, its room kept for the next paint
};
