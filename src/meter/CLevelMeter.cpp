// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/CLevelMeter.h"

#include "platform/messages/Messages.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Translation.h"

namespace {
// What a screen reader calls the meter; its value is the level, 0 to kLevels.
constexpr char kAccessibleName[] = QT_TRANSLATE_NOOP("Main", "Input level");
}  // namespace

CLevelMeter::CLevelMeter(QWidget* parent) : QWidget(parent) {
  // The control's one-pixel border; the meter paints every pixel inside it
  // and around it, so nothing needs erasing first.
  setContentsMargins(1, 1, 1, 1);
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetAccessibleLevel(this, QString::fromStdString(Tr("Main", kAccessibleName)), static_cast<int>(level::kLevels));
}

void CLevelMeter::ProcessBlock(const std::int16_t* samples, std::uint32_t count) {
  const std::uint32_t level = level::LevelFromPeak(level::BlockPeak(samples, count));
  if (level > m_nPeakHold) {
    m_nPeakHold = level;
    m_nBlocksSincePeak = 0;
  } else {
    ++m_nBlocksSincePeak;
  }
  // The screen reader's value follows the level; a property lookup per
  // block would cost as much as measuring it.
  if (level != m_nLevel) SetAccessibleLevelValue(this, static_cast<int>(level));
  m_nLevel = level;
  if (m_pAdviceWnd == nullptr) return;

  if (m_nPeakHold == level::kLevels) ++m_nClipBlocks;
  // The held peak falls one level at a time, only after the hold time and
  // only on a block quieter than it.
  if (m_nBlocksSincePeak > level::kHoldBlocks && m_nPeakHold > level) {
    --m_nPeakHold;
    m_nBlocksSincePeak = 0;
    m_nClipBlocks = 0;
  }
  const std::uint32_t n = m_nBlocksSincePeak;
  if (n < level::kAdviceInterval || n % level::kAdviceInterval != 0) return;
  PostMessage(m_pAdviceWnd, WM_VOLUME_ADVICE, level::ChooseAdvice(m_nPeakHold, m_nClipBlocks, n), 0);
}

void CLevelMeter::ResetPeak() {
  m_nPeakHold = m_nLevel;
  m_nClipBlocks = 0;
  m_nBlocksSincePeak = 0;
  if (m_pAdviceWnd != nullptr) PostMessage(m_pAdviceWnd, WM_VOLUME_ADVICE, ADVICE_NONE, 0);
}
