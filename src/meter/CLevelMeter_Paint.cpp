// SPDX-License-Identifier: GPL-3.0-or-later
// The painted meter: twenty segments from the bottom up, green, yellow and
// red, lit up to the level, with a frame around the held peak that blinks off
// on every eighth paint.
//
// Each paint draws the control into the window's backing store, which Qt
// keeps off screen and copies to the screen in one step once the paint is
// done; the widget is marked as painting every pixel itself, so nothing erases
// it between the timer's repaints. A tick asks for the segments whose picture
// would change and for nothing when none would: the screen then shows exactly
// what a whole repaint would, at a fraction of the drawing and of the copying
// to the screen. A tick that changes nothing still counts as a paint, so the
// peak mark blinks on the same beat. While a recording runs, the blocks
// themselves come once a period; each brings the tick along and puts the timer
// behind the next one, so the repaints ride on the blocks' wake-ups and the
// timer only ticks when the blocks stop. All sizes are device-independent pixels:
// on a screen with a scale factor the picture keeps its geometry and Qt
// scales it.

#include "meter/CLevelMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimerEvent>
#include <chrono>

namespace {

constexpr int kSegments = 20;
constexpr int kMargin = 4;
constexpr int kGap = 3;
constexpr int kMarkOut = 2;     // the peak mark lies this far outside its segment
constexpr int kBlinkEvery = 8;  // the mark is left out when the paint count is a multiple
// Below this inner height the segments would have no rows: 20 rows of
// segments and 19 gaps of 3.
constexpr int kFullLayoutHeight = kSegments + (kSegments - 1) * kGap;

struct SegmentColours {
  QColor lit, dim;
};

const SegmentColours& ColoursOf(int segment) {
  static const SegmentColours kGreen{QColor(0, 255, 0), QColor(0, 96, 0)};
  static const SegmentColours kYellow{QColor(255, 255, 0), QColor(96, 96, 0)};
  static const SegmentColours kRed{QColor(255, 0, 0), QColor(96, 0, 0)};
  if (segment <= 15) return kGreen;
  if (segment <= 18) return kYellow;
  return kRed;
}

// Rectangles by their edges, right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// The rectangle of segment i (1..20) in a client area of w x h, client
// coordinates; empty when the area has no rows for it.
QRect SegmentRect(int i, int w, int h) {
  const int left = kMargin, right = w - kMargin, bottom = h - kMargin;
  const int inner = bottom - kMargin;
  if (inner >= kFullLayoutHeight) {
    // Every segment is s rows high; the rows the division leaves over stay
    // black at the top.
    const int s = (inner - (kSegments - 1) * kGap) / kSegments;
    const int b = bottom - (i - 1) * (s + kGap);
    return Edges(left, b - s, right, b);
  }
  // Too low for the gaps: the segments share the inner height without gaps
  // (segment i ends i/20 of the way up).
  if (inner <= 0) return {};
  return Edges(left, bottom - i * inner / kSegments, right, bottom - (i - 1) * inner / kSegments);
}

// A one-pixel frame on the inside of r.
void FrameRect(QPainter& dc, const QRect& r, const QColor& colour) {
  if (r.isEmpty()) return;
  dc.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
  dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
  dc.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
  dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

}  // namespace

std::uint32_t CLevelMeter::s_nPaintCount = 0;

CLevelMeter::~CLevelMeter() {
  // A derived part is gone by now, so only the control's own KillTimer can run.
  if (m_nTimerID != 0) CLevelMeter::KillTimer(m_nTimerID);
}

void CLevelMeter::OnDestroy() {
  if (m_nTimerID == 0) return;
  KillTimer(m_nTimerID);
  m_nTimerID = 0;
}

std::uint32_t CLevelMeter::SetTimer(std::uint32_t id, std::uint32_t ms) {
  if (m_nQtTimer != 0) killTimer(m_nQtTimer);
  m_nQtTimer = startTimer(static_cast<int>(ms));
  return m_nQtTimer != 0 ? id : 0;
}

int CLevelMeter::KillTimer(std::uint32_t) {
  if (m_nQtTimer == 0) return 0;
  killTimer(m_nQtTimer);
  m_nQtTimer = 0;
  return 1;
}

CLevelMeter::SegmentPicture CLevelMeter::PictureOf(int segment, std::uint32_t k) const {
  SegmentPicture p;
  p.known = true;
  p.lit = static_cast<int>(m_nLevel) >= segment;
  p.mark = static_cast<int>(m_nPeakHold) == segment && k % kBlinkEvery != 0;
  return p;
}

QRect CLevelMeter::SegmentArea(int segment) const {
  const QRect client = contentsRect();
  const QRect r = SegmentRect(segment, client.width(), client.height());
  if (r.isEmpty()) return {};
  return r.adjusted(-kMarkOut, -kMarkOut, kMarkOut, kMarkOut).translated(client.topLeft());
}

void CLevelMeter::timerEvent(QTimerEvent* e) {
  // Which timer it is does not matter: this one is the only one.
  if (m_bLongPeriod) {
    m_bLongPeriod = false;
    m_nTimerID = SetTimer(METER_TIMER_ID, kRepaintMs);
  }
  Tick();
  QWidget::timerEvent(e);
}

void CLevelMeter::TickOnArrival() {
  if (m_nTimerID == 0 || m_bHandingOver) return;
  m_nTimerID = SetTimer(METER_TIMER_ID, kRepaintMs + kArrivalMarginMs);
  m_bLongPeriod = m_nTimerID != 0;
  if (NowMs() - m_nLastTickMs >= static_cast<std::int64_t>(kRepaintMs / 4)) Tick();
  // Without a timer the next paint starts one again.
  if (m_nTimerID == 0) update();
}

void CLevelMeter::Tick() {
  m_nLastTickMs = NowMs();
  if (m_tickHook && m_tickHook()) {
    // Queued behind what the hook posted, so the blocks are measured first.
    m_bHandingOver = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_bHandingOver = false;
          RepaintChanged();
        },
        Qt::QueuedConnection);
  } else {
    RepaintChanged();
  }
}

std::int64_t CLevelMeter::NowMs() const {
  if (m_clock) return m_clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void CLevelMeter::RepaintChanged() {
  const std::uint32_t next = s_nPaintCount + 1;
  const bool sameSize = m_nDrawnWidth == width() && m_nDrawnHeight == height();
  QRegion changed;
  for (int i = 1; i <= kSegments; ++i) {
    const SegmentPicture& was = m_drawn[static_cast<std::size_t>(i)];
    const SegmentPicture now = PictureOf(i, next);
    if (!sameSize || !was.known || was.lit != now.lit || was.mark != now.mark) changed += SegmentArea(i);
  }
  if (!sameSize)
    update();
  else if (changed.isEmpty())
    s_nPaintCount = next;  // the screen already shows this paint
  else
    update(changed);
}

void CLevelMeter::hideEvent(QHideEvent* e) {
  // Nobody sees the meter: no repaints until it is shown again.
  if (m_nTimerID != 0) {
    KillTimer(m_nTimerID);
    m_nTimerID = 0;
  }
  QWidget::hideEvent(e);
}

void CLevelMeter::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The paint that follows starts the timer again.
  update();
}

void CLevelMeter::paintEvent(QPaintEvent* e) {
  QPainter dc(this);
  const int level = static_cast<int>(m_nLevel);
  const int peak = static_cast<int>(m_nPeakHold);
  if (m_nTimerID == 0) {
    m_nTimerID = SetTimer(METER_TIMER_ID, kRepaintMs);
    m_bLongPeriod = false;
  }

  // The border (one black pixel, the control's frame) and the ground.
  dc.fillRect(rect(), Qt::black);
  const QRect client = contentsRect();
  dc.translate(client.topLeft());
  const int w = client.width(), h = client.height();
  const int left = kMargin, right = w - kMargin, bottom = h - kMargin;
  const int inner = bottom - kMargin;

  const std::uint32_t k = ++s_nPaintCount;
  const bool mark = k % kBlinkEvery != 0;

  if (inner >= kFullLayoutHeight) {
    for (int i = 1; i <= kSegments; ++i) {
      const QRect segment = SegmentRect(i, w, h);
      const SegmentColours& c = ColoursOf(i);
      dc.fillRect(segment, level >= i ? c.lit : c.dim);
      // The frame falls into the gaps and the margin, so no later segment covers it.
      if (i == peak && mark) FrameRect(dc, segment.adjusted(-kMarkOut, -kMarkOut, kMarkOut, kMarkOut), c.lit);
    }
  } else if (inner > 0) {
    // Without the gaps the held peak is marked by the frame's two sides
    // alone, in the margins beside its segment.
    for (int i = 1; i <= kSegments; ++i) {
      const QRect segment = SegmentRect(i, w, h);
      if (segment.isEmpty()) continue;
      const SegmentColours& c = ColoursOf(i);
      dc.fillRect(segment, level >= i ? c.lit : c.dim);
      if (i == peak && mark) {
        dc.fillRect(Edges(left - kMarkOut, segment.top(), left - kMarkOut + 1, segment.top() + segment.height()),
                    c.lit);
        dc.fillRect(Edges(right + kMarkOut - 1, segment.top(), right + kMarkOut, segment.top() + segment.height()),
                    c.lit);
      }
    }
  }

  // What the screen now shows of each segment: a segment the paint covered
  // whole shows this paint's picture; one it covered in part still does when
  // that picture is the one it had, and is unknown otherwise.
  if (m_nDrawnWidth != width() || m_nDrawnHeight != height()) {
    m_drawn.fill(SegmentPicture{});
    m_nDrawnWidth = width();
    m_nDrawnHeight = height();
  }
  const QRegion& painted = e->region();
  for (int i = 1; i <= kSegments; ++i) {
    const QRect area = SegmentArea(i);
    SegmentPicture& drawn = m_drawn[static_cast<std::size_t>(i)];
    const SegmentPicture now = PictureOf(i, k);
    if (area.isEmpty() || !painted.intersects(area)) continue;
    if ((painted & area) == QRegion(area))
      drawn = now;
    else if (!drawn.known || drawn.lit != now.lit || drawn.mark != now.mark)
      drawn = SegmentPicture{};
  }
}
