// The painted meter: twenty segments from the bottom up, green, yellow and
// red, lit up to the level, with a frame around the held peak that blinks off
// on every eighth paint.
//
// Each paint draws the whole control into the window's backing store, which Qt
// keeps off screen and copies to the screen in one step once the paint is
// done; the widget is marked as painting every pixel itself, so nothing erases
// it between the timer's repaints. All sizes are device-independent pixels:
// on a screen with a scale factor the picture keeps its geometry and Qt
// scales it.

#include "meter/CLevelMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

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

void CLevelMeter::timerEvent(QTimerEvent* e) {
  // Which timer it is does not matter: this one is the only one.
  update();
  QWidget::timerEvent(e);
}

void CLevelMeter::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  const int level = static_cast<int>(m_nLevel);
  const int peak = static_cast<int>(m_nPeakHold);
  if (m_nTimerID == 0) m_nTimerID = SetTimer(METER_TIMER_ID, kRepaintMs);

  // The border (one black pixel, the control's frame) and the ground.
  dc.fillRect(rect(), Qt::black);
  const QRect client = contentsRect();
  dc.translate(client.topLeft());
  const int w = client.width(), h = client.height();
  const int left = kMargin, top = kMargin, right = w - kMargin, bottom = h - kMargin;
  const int inner = bottom - top;

  const std::uint32_t k = ++s_nPaintCount;
  const bool mark = k % kBlinkEvery != 0;

  if (inner >= kFullLayoutHeight) {
    // Every segment is s rows high; the rows the division leaves over stay
    // black at the top.
    const int s = (inner - (kSegments - 1) * kGap) / kSegments;
    QRect segment = Edges(left, bottom - s, right, bottom);
    for (int i = 1; i <= kSegments; ++i) {
      const SegmentColours& c = ColoursOf(i);
      dc.fillRect(segment, level >= i ? c.lit : c.dim);
      // The frame falls into the gaps and the margin, so no later segment covers it.
      if (i == peak && mark) FrameRect(dc, segment.adjusted(-kMarkOut, -kMarkOut, kMarkOut, kMarkOut), c.lit);
      segment.translate(0, -(s + kGap));
    }
  } else if (inner > 0) {
    // Too low for the gaps: the segments share the inner height without
    // gaps (segment i ends i/20 of the way up), and the held peak is marked
    // by the frame's two sides alone, in the margins beside its segment.
    for (int i = 1; i <= kSegments; ++i) {
      const QRect segment = Edges(left, bottom - i * inner / kSegments, right, bottom - (i - 1) * inner / kSegments);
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
}
