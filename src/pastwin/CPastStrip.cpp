// SPDX-License-Identifier: GPL-3.0-or-later
#include "pastwin/CPastStrip.h"

#include "platform/system/Diagnostics.h"
#include "ring/PauseRule.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The length of one ring level. The 0.25 in the span calculations below is the same length in
// seconds and has to change with it; levels from disk cover 1000 ms each.
constexpr std::int64_t kBlockMs = 250;
// The levels drawn, from the bottom: -60 dBFS and below is no bar, 0 the top.
constexpr float kFloorDb = -60.0f;
// The closest zoom. It also keeps the span above zero for the divisions in XOfMs and paintEvent.
constexpr double kMinSpanSeconds = 5;
// An edge dragged this close to a pause's edge lies on it.
constexpr double kSnapPixels = 8;
constexpr double kGrabPixels = 6;
// The clock's labels under the strip, and the steps between them.
constexpr int kAxisPixels = 16;
// In ascending order: paintEvent takes the first step wide enough for its labels, and the last one
// when none is.
constexpr std::int64_t kTickSteps[] = {1000, 5000, 10000, 30000, 60000, 300000, 600000, 1800000, 3600000, 10800000};

const QColor kBackground(24, 28, 34);
const QColor kTierBar(70, 120, 160);
const QColor kRingBar(60, 200, 110);
const QColor kPauseShade(255, 255, 255, 34);
const QColor kChosen(255, 210, 80, 70);
const QColor kChosenEdge(255, 210, 80);
const QColor kTakeStart(230, 70, 60);
const QColor kPlayHead(255, 255, 255);
const QColor kAxisText(200, 200, 200);

// The share of the height a level fills: -30 dB gives 0.5, and minus infinity, a column without
// sound, gives 0.
double Height(float db) { return std::clamp((db - kFloorDb) / -kFloorDb, 0.0f, 1.0f); }

}  // namespace

// The engine is kept as a plain pointer and read again at every Refresh, so it has to outlive the
// strip.
CPastStrip::CPastStrip(const CRecorderEngine* engine, QWidget* parent) : QWidget(parent), m_engine(engine) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the widget before painting, so paintEvent has to fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  Refresh();
}

// Levels and pauses are renewed together, because the pauses are block indexes into this very
// picture; with an older set EdgeMs would give the wrong times.
void CPastStrip::Refresh() {
  m_engine->PastPicture(&m_picture);
  UpdatePauses();
}

void CPastStrip::UpdatePauses() {
  m_pauses = m_dPauseSeconds > 0 ? ring::Pauses(m_picture.levels, ring::PauseBlocks(m_dPauseSeconds))
                                 : decltype(m_pauses){};
}

// The right edge of the strip: the end of the last block, not its start. With the ring empty it is
// the end of the last second on disk, and 0 when there is neither.
std::int64_t CPastStrip::NewestMs() const {
  if (!m_picture.startMs.empty()) return m_picture.startMs.back() + kBlockMs;
  const auto& tier = m_engine->TierLevels();
  return tier.empty() ? 0 : tier.back().startMs + 1000;
}

std::int64_t CPastStrip::OldestMs() const {
  const auto& tier = m_engine->TierLevels();
  if (!tier.empty()) return tier.front().startMs;
  return RingStartMs();
}

// The newest moment sits at the right edge and time runs leftwards from it. With a width of 1000
// and a span of 100 s, a moment 10 s old lies at 900. Without a chosen zoom the span is the ring's
// length. The result may lie outside the widget, so callers clip it.
double CPastStrip::XOfMs(std::int64_t ms) const {
  const double span = m_dSpanSeconds > 0 ? m_dSpanSeconds
                                         : std::max(kMinSpanSeconds, double(m_picture.levels.size()) * 0.25);
  return width() - double(NewestMs() - ms) / (span * 1000.0) * width();
}

// The inverse of XOfMs. Both must work out the span in the same way, or a click would land beside
// what is drawn.
std::int64_t CPastStrip::MsOfX(double x) const {
  const double span = m_dSpanSeconds > 0 ? m_dSpanSeconds
                                         : std::max(kMinSpanSeconds, double(m_picture.levels.size()) * 0.25);
  return NewestMs() - static_cast<std::int64_t>(std::llround((width() - x) / width() * span * 1000.0));
}

void CPastStrip::Zoom(int steps) {
  // Never below the smallest span, so the bounds given to clamp below stay in order.
  const double whole = std::max(kMinSpanSeconds, double(NewestMs() - OldestMs()) / 1000.0);
  double span = m_dSpanSeconds > 0 ? m_dSpanSeconds : std::max(kMinSpanSeconds, double(m_picture.levels.size()) * 0.25);
  // Each step in halves the span and each step out doubles it: one step in from 60 s shows 30 s.
  span *= std::pow(2.0, -steps);
  // From here on the span is fixed and no longer grows with the ring.
  m_dSpanSeconds = std::clamp(span, kMinSpanSeconds, whole);
  update();
}

void CPastStrip::Choose(std::int64_t fromMs, std::int64_t toMs) {
  m_nFromMs = std::min(fromMs, toMs);
  m_nToMs = std::max(fromMs, toMs);
  Moved();
}

void CPastStrip::ChooseTakeStart() {
  Refresh();
  if (m_picture.startMs.empty()) return Choose(OldestMs(), NewestMs());
  // Held to the last block, so a takeStart at or beyond the end of the picture still gives a valid
  // index.
  const std::size_t start = std::min<std::size_t>(m_picture.takeStart, m_picture.startMs.size() - 1);
  Choose(m_picture.startMs[start], NewestMs());
}

void CPastStrip::SetPlayHead(std::int64_t ms) {
  if (ms == m_nPlayHeadMs) return;
  m_nPlayHeadMs = ms;
  update();
}

void CPastStrip::Moved() {
  update();
  if (onChosen) onChosen();
}

// Finds the block that begins within half a block of ms. With blocks at 1000 and 1250, 1100 finds
// the first and 1130 the second. A moment inside a gap in capture is farther from both sides and
// finds none; *heard is then left alone.
bool CPastStrip::HeardAtMs(std::int64_t ms, std::uint64_t* heard) const {
  const auto& t = m_picture.startMs;
  const auto at = std::lower_bound(t.begin(), t.end(), ms - kBlockMs / 2);
  if (at == t.end() || std::llabs(*at - ms) > kBlockMs / 2) return false;
  *heard = m_picture.oldestHeard + static_cast<std::uint64_t>(at - t.begin());
  return true;
}

// The newest edge is the end of the last block and no block begins there, so HeardAtMs would
// refuse it. It gets the number one past the last block.
bool CPastStrip::EdgeBlock(std::int64_t ms, std::uint64_t* heard) const {
  if (!m_picture.startMs.empty() && ms == NewestMs()) {
    *heard = m_picture.oldestHeard + m_picture.startMs.size();
    return true;
  }
  return HeardAtMs(ms, heard);
}

// ---- the edges a stretch's end may lie on ----

std::int64_t CPastStrip::EdgeMs(std::uint32_t k) const {
  // A pause that reaches the newest sound ends one past the last block, which has no start time of
  // its own.
  return k < m_picture.startMs.size() ? m_picture.startMs[k] : NewestMs();
}

std::int64_t CPastStrip::StepByBlock(std::int64_t ms, int direction) const {
  const auto& t = m_picture.startMs;
  const std::int64_t ringStart = RingStartMs();
  if (t.empty() || ms < ringStart - kBlockMs / 2) {
    // The past on disk: a second at a time, up to the ring.
    const std::int64_t next = ms + std::int64_t{direction} * 1000;
    // A step across the seam stops exactly on the ring's start, so the steps after it run along
    // block edges.
    if (!t.empty() && next >= ringStart) return ringStart;
    return std::clamp(next, OldestMs(), NewestMs());
  }
  // The nearest block edge, then the next one that way.
  const auto n = static_cast<std::int64_t>(t.size());
  // Half a block of tolerance makes an edge slightly behind ms count as the current one. From
  // NewestMs this gives n, so a step back lands on the start of the last block.
  std::int64_t k = std::lower_bound(t.begin(), t.end(), ms - kBlockMs / 2) - t.begin();
  k += direction;
  // Stepping left out of the ring goes a second into the past on disk, or stays put when there is
  // none.
  if (k < 0) {
    const auto& tier = m_engine->TierLevels();
    return tier.empty() ? ringStart : std::max(OldestMs(), ringStart - 1000);
  }
  if (k >= n) return NewestMs();
  return t[static_cast<std::size_t>(k)];
}

std::int64_t CPastStrip::StepByPause(std::int64_t ms, int direction) const {
  // Both ends of the past are edges too, so without any pause a step goes to the oldest or newest
  // moment.
  std::vector<std::int64_t> edges{OldestMs(), NewestMs()};
  for (const auto& [first, end] : m_pauses) {
    edges.push_back(EdgeMs(first));
    edges.push_back(EdgeMs(end));
  }
  std::sort(edges.begin(), edges.end());
  if (direction > 0) {
    // The half block skips the edge that ms already lies on, which would otherwise be found again
    // and hold the step in place.
    const auto at = std::upper_bound(edges.begin(), edges.end(), ms + kBlockMs / 2);
    return at == edges.end() ? NewestMs() : *at;
  }
  // The mirror of the step forwards: the edge before the first one that is not clearly behind ms.
  const auto at = std::lower_bound(edges.begin(), edges.end(), ms - kBlockMs / 2);
  return at == edges.begin() ? OldestMs() : *(at - 1);
}

std::int64_t CPastStrip::SnapToBlock(std::int64_t ms) const {
  const auto& t = m_picture.startMs;
  if (t.empty() || ms < RingStartMs()) {
    const std::int64_t oldest = OldestMs();
    // On disk the grid is whole seconds counted from the oldest moment: 1400 ms after it goes to
    // 1000, 1500 to 2000.
    return std::clamp(oldest + (ms - oldest + 500) / 1000 * 1000, oldest, NewestMs());
  }
  if (ms >= NewestMs()) return NewestMs();
  // The block that begins at or before ms; the nearer of its start and the next edge wins, and a
  // tie goes to the later one. Between 1000 and 1250, 1100 gives 1000 and 1125 gives 1250.
  const auto at = std::upper_bound(t.begin(), t.end(), ms) - 1;
  const std::int64_t before = *at;
  const std::int64_t after = at + 1 == t.end() ? NewestMs() : *(at + 1);
  return ms - before < after - ms ? before : after;
}

std::int64_t CPastStrip::SnapToPause(std::int64_t ms) const {
  const std::int64_t block = SnapToBlock(ms);
  std::int64_t best = block;
  // The limit shrinks with each closer edge, so the nearest pause edge wins. It is measured in
  // pixels: at 1000 pixels for 100 s it reaches 800 ms, zoomed in to 10 s only 80 ms.
  double bestPixels = kSnapPixels;
  for (const auto& [first, end] : m_pauses) {
    for (std::int64_t e : {EdgeMs(first), EdgeMs(end)}) {
      const double pixels = std::abs(XOfMs(e) - XOfMs(ms));
      if (pixels < bestPixels) {
        bestPixels = pixels;
        best = e;
      }
    }
  }
  return best;
}

// ---- input ----

void CPastStrip::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const int key = e->key();
  if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
    Zoom(key == Qt::Key_Minus ? -1 : 1);
    return;
  }
  if (key == Qt::Key_Home) {
    ChooseTakeStart();
    return;
  }
  // Other keys go to the base class, so they can still reach the parent widget.
  if (key != Qt::Key_Left && key != Qt::Key_Right) return QWidget::keyPressEvent(e);
  // The ring may have moved on since the last paint; the step has to be taken on the blocks as
  // they are now.
  Refresh();
  const int direction = key == Qt::Key_Left ? -1 : 1;
  // Shift moves the start of the stretch instead of its end; Control steps from pause to pause
  // instead of by block.
  const bool start = (mods & Qt::ShiftModifier) != 0;
  const bool byPause = (mods & Qt::ControlModifier) != 0;
  std::int64_t& edge = start ? m_nFromMs : m_nToMs;
  std::int64_t moved = byPause ? StepByPause(edge, direction) : StepByBlock(edge, direction);
  // The stretch keeps at least a block: its start stays before its end.
  if (start) moved = std::min(moved, StepByBlock(m_nToMs, -1));
  if (!start) moved = std::max(moved, StepByBlock(m_nFromMs, 1));
  edge = moved;
  Moved();
}

void CPastStrip::wheelEvent(QWheelEvent* e) {
  // A wheel notch is 120 units; a smaller turn comes out as 0 and leaves the zoom alone.
  const int steps = e->angleDelta().y() / 120;
  if (steps != 0) Zoom(steps);
  e->accept();
}

void CPastStrip::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  Refresh();
  const double x = e->position().x();
  // The start is tested first, so it is the one taken when both edges are within reach.
  if (std::abs(x - XOfMs(m_nFromMs)) <= kGrabPixels) {
    m_nDragging = 1;
  } else if (std::abs(x - XOfMs(m_nToMs)) <= kGrabPixels) {
    m_nDragging = 2;
  } else {
    const std::int64_t at = SnapToBlock(MsOfX(x));
    // A press elsewhere begins a new, empty stretch, and the drag pulls its end. The end may go
    // left of the start meanwhile; Choose puts them in order at release.
    m_nFromMs = m_nToMs = at;
    m_nDragging = 2;
  }
  update();
}

void CPastStrip::mouseMoveEvent(QMouseEvent* e) {
  if (m_nDragging == 0) return;
  // During a drag the pointer can leave the widget, and its position then maps to a time outside
  // the past.
  const std::int64_t ms = std::clamp(MsOfX(e->position().x()), OldestMs(), NewestMs());
  // Shift: anywhere a block begins; otherwise a pause's edge nearby wins.
  const std::int64_t at = (e->modifiers() & Qt::ShiftModifier) != 0 ? SnapToBlock(ms) : SnapToPause(ms);
  (m_nDragging == 1 ? m_nFromMs : m_nToMs) = at;
  // Only the drawing follows the drag; onChosen is called once, at release.
  update();
}

void CPastStrip::mouseReleaseEvent(QMouseEvent* e) {
  if (m_nDragging == 0) return QWidget::mouseReleaseEvent(e);
  m_nDragging = 0;
  // A click without a drag is widened by one step towards the newest sound: a block in the ring, a
  // second on disk.
  if (m_nFromMs == m_nToMs) m_nToMs = StepByBlock(m_nFromMs, 1);
  Choose(m_nFromMs, m_nToMs);
}

// ---- the picture ----

void CPastStrip::paintEvent(QPaintEvent*) {
  // Taken before anything is measured, so that levels, pauses and the time scale of this paint all
  // come from one picture.
  Refresh();
  QPainter p(this);
  const int w = width();
  const int h = height() - kAxisPixels;
  p.fillRect(rect(), kBackground);
  if (w <= 0 || h <= 0) return;

  // Each column shows the loudest level that falls in it.
  std::vector<float> ringColumns(static_cast<std::size_t>(w), -std::numeric_limits<float>::infinity());
  // Minus infinity marks a column nothing fell into; any real level is louder.
  std::vector<float> tierColumns(ringColumns);
  // Widens a stretch of time to whole columns, at least one, so a block narrower than a pixel is
  // still seen. Where several share a column, the loudest stays.
  const auto spread = [&](std::vector<float>& columns, std::int64_t from, std::int64_t to, float level) {
    const int x0 = std::max(0, static_cast<int>(std::floor(XOfMs(from))));
    const int x1 = std::min(w, std::max(x0 + 1, static_cast<int>(std::ceil(XOfMs(to)))));
    for (int x = x0; x < x1; ++x) columns[static_cast<std::size_t>(x)] = std::max(columns[static_cast<std::size_t>(x)], level);
  };
  const std::int64_t leftMs = MsOfX(0);
  // With an empty ring the limit lies beyond any time, so no level from disk is held back.
  const std::int64_t ringStart = m_picture.startMs.empty() ? std::numeric_limits<std::int64_t>::max() : RingStartMs();
  for (const CRecorderEngine::CSecondLevel& s : m_engine->TierLevels()) {
    if (s.startMs + 1000 < leftMs || s.startMs >= ringStart) continue;
    // The second that straddles the seam is cut at the ring's start: from there on the ring's
    // finer levels show.
    spread(tierColumns, s.startMs, std::min(s.startMs + 1000, ringStart), s.levelDb);
  }
  const auto& t = m_picture.startMs;
  // Begins one block left of the edge, so a block that is only partly in view is drawn too.
  const auto first = std::lower_bound(t.begin(), t.end(), leftMs - kBlockMs) - t.begin();
  for (auto i = static_cast<std::size_t>(first); i < t.size(); ++i) spread(ringColumns, t[i], t[i] + kBlockMs, m_picture.levels[i]);
  // The pauses the rule would find, by column.
  const auto columnOf = [&](std::int64_t ms) { return std::clamp(static_cast<int>(std::lround(XOfMs(ms))), 0, w); };
  std::vector<std::uint8_t> paused(static_cast<std::size_t>(w), 0);
  for (const auto& [a, b] : m_pauses)
    std::fill(paused.begin() + columnOf(EdgeMs(a)), paused.begin() + std::max(columnOf(EdgeMs(a)), columnOf(EdgeMs(b))), 1);
  // The levels and the pauses go into one picture a pixel at a time and onto
  // the strip in one copy: the painter's own small fills, each blended on its
  // own, cost a millisecond and more for a few hundred pauses.
  if (m_base.size() != QSize(w, h)) m_base = QImage(w, h, QImage::Format_RGB32);
  const QRgb background = kBackground.rgb();
  // Mixes a translucent colour once, ahead of the pixel loop: red 24 under white at alpha 34 of
  // 255 becomes 54.
  const auto over = [](QColor under, const QColor& top) {
    const double a = top.alphaF();
    return qRgb(static_cast<int>(under.red() * (1 - a) + top.red() * a),
                static_cast<int>(under.green() * (1 - a) + top.green() * a),
                static_cast<int>(under.blue() * (1 - a) + top.blue() * a));
  };
  const QRgb pause = over(kBackground, kPauseShade);
  // The first row of each column's bar, counted from the top; h means no bar. At a height of 100 a
  // level of -30 dB starts at row 50.
  std::vector<int> ringTop(static_cast<std::size_t>(w), h);
  std::vector<int> tierTop(static_cast<std::size_t>(w), h);
  for (int x = 0; x < w; ++x) {
    const auto i = static_cast<std::size_t>(x);
    if (ringColumns[i] > kFloorDb) ringTop[i] = h - static_cast<int>(std::lround(Height(ringColumns[i]) * h));
    if (tierColumns[i] > kFloorDb) tierTop[i] = h - static_cast<int>(std::lround(Height(tierColumns[i]) * h));
  }
  const QRgb ringBar = kRingBar.rgb();
  const QRgb tierBar = kTierBar.rgb();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(m_base.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const auto i = static_cast<std::size_t>(x);
      // The ring's bar hides the disk's, and both hide the pause shade, which therefore shows only
      // above the bars.
      row[x] = y >= ringTop[i] ? ringBar : y >= tierTop[i] ? tierBar : paused[i] != 0 ? pause : background;
    }
  }
  p.drawImage(0, 0, m_base);
  // Where a take started now would begin, the chosen stretch and the play head.
  const auto edgeLine = [&](std::int64_t ms, const QColor& colour) {
    const int x = static_cast<int>(std::lround(XOfMs(ms)));
    // The line covers the columns x - 1 and x; one wholly outside the strip is skipped.
    if (x >= -1 && x <= w) p.fillRect(QRect(x - 1, 0, 2, h), colour);
  };
  if (!t.empty() && m_picture.takeStart < t.size()) edgeLine(t[m_picture.takeStart], kTakeStart);
  // The chosen stretch, its edges, and the play head.
  if (m_nToMs > m_nFromMs) {
    // Painted over the finished picture in a translucent colour, so the levels stay visible
    // through it. columnOf cuts it to the part in view.
    p.fillRect(QRect(columnOf(m_nFromMs), 0, std::max(0, columnOf(m_nToMs) - columnOf(m_nFromMs)), h), kChosen);
    edgeLine(m_nFromMs, kChosenEdge);
    edgeLine(m_nToMs, kChosenEdge);
  }
  // 0 stands for no play head.
  if (m_nPlayHeadMs != 0) edgeLine(m_nPlayHeadMs, kPlayHead);
  // The clock along the bottom.
  const double msPerPixel = double(NewestMs() - leftMs) / w;
  std::int64_t step = kTickSteps[std::size(kTickSteps) - 1];
  const int labelPixels = fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12;
  for (std::int64_t s : kTickSteps) {
    // 100 s over 1000 pixels is 100 ms a pixel. For labels 62 pixels wide, steps of 1 s and 5 s
    // give 10 and 50 pixels, too few; 10 s gives 100 and is taken.
    if (static_cast<double>(s) / msPerPixel >= labelPixels) {
      step = s;
      break;
    }
  }
  p.setPen(kAxisText);
  const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(leftMs).offsetFromUtc() * 1000LL;
  // Local time costs the C library a look at the zone file for every label;
  // one offset serves them all unless the clock changes within the strip.
  const bool oneOffset = QDateTime::fromMSecsSinceEpoch(NewestMs()).offsetFromUtc() * 1000LL == offset;
  // The first multiple of the step after the left edge, counted in local time so that long steps
  // fall on full local hours. If the left edge is 12345 in local milliseconds and the step 5000,
  // the first mark is at 15000; the offset then comes off again.
  for (std::int64_t ms = ((leftMs + offset) / step + 1) * step - offset; ms < NewestMs(); ms += step) {
    const double x = XOfMs(ms);
    p.drawLine(QPointF(x, h), QPointF(x, h + 3));
    // The offset is already added, so reading the sum as UTC shows local time without a zone
    // lookup.
    const QDateTime at = oneOffset ? QDateTime::fromMSecsSinceEpoch(ms + offset, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
    const QString label = at.toString(QStringLiteral("HH:mm:ss"));
    // A label at either end stays whole inside the strip.
    const double left = std::clamp(x - labelPixels / 2.0, 0.0, std::max(0.0, double(w - labelPixels)));
    p.drawText(QRectF(left, h + 2, labelPixels, kAxisPixels - 2), Qt::AlignCenter, label);
  }
  if (hasFocus()) {
    p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (DiagnosticsEnabled()) {
    // Where the strip lies in its window and what it showed: the tests that
    // look at the screen find a block's column from it.
    const QPoint at = mapTo(window(), QPoint(0, 0));
    char line[160];
    // In order: the strip's place in its window, its drawn width and height, the number one past
    // the newest block, and the milliseconds shown. A block's column can be worked out from the
    // last two and the width.
    std::snprintf(line, sizeof line, "past-paint %d %d %d %d %llu %lld", at.x(), at.y(), w, h,
                  static_cast<unsigned long long>(m_picture.oldestHeard) + t.size(),
                  static_cast<long long>(NewestMs() - leftMs));
    Diagnostic(line);
  }
}
