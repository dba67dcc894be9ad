// SPDX-License-Identifier: GPL-3.0-or-later
#include "saving/TakeTexts.h"

#include "platform/ui/Translation.h"
#include "settings/RecorderSettings.h"
#include "settings/SettingsTable.h"

#include <cstdio>

// Words the message lines about lost input, a missing device and a saved past, and turns three
// stored settings into values ready to use. The texts go through Tr and FillArgs, so each figure
// is formatted first and then put into the translated sentence. A setting that cannot be used gets
// a fallback here. The rate must not be zero, since it divides.
std::string LostInputText(std::uint64_t frames, std::uint32_t rate) {
  // Rounded up, so any loss shows as one: below a second in milliseconds.
  const std::uint64_t ms = (frames * 1000 + rate - 1) / rate;
  char figure[40];
  if (ms < 1000) {
    std::snprintf(figure, sizeof figure, "%llu", static_cast<unsigned long long>(ms));
    return FillArgs(Tr("Main", "%1 ms of input were lost while recording"), {figure});
  }
  // Also reached when rounding up gives 1000: 44099 frames at 44100 Hz are said as 1.0 s, never as
  // 1000 ms.
  std::snprintf(figure, sizeof figure, "%.1f", static_cast<double>(frames) / rate);
  return FillArgs(Tr("Main", "%1 s of input were lost while recording"), {figure});
}

std::string InputGoneText(const std::string& name) {
  return FillArgs(Tr("Main", "Input %1 is gone; recording from the system default"), {name});
}

double TakeStartPauseFor(const CRecorderSettings& settings) {
  if (settings.StartAtPause == 0) return 0;
  double seconds = 2;
  // Set again on failure, whatever the parse left in seconds.
  if (!ParsePauseSeconds(settings.PauseSecs, &seconds)) seconds = 2;
  return seconds;
}

std::uint32_t SplitMinutesFor(const CRecorderSettings& settings) {
  // A value above the limit turns splitting off; it is not cut down to the limit.
  return settings.SplitMins <= kMaxSplitMinutes ? settings.SplitMins : 0;
}

const char kPastTierFullMessage[] = QT_TRANSLATE_NOOP("Main", "The disk is full: the past kept on disk grows no more");

std::string PastSavedText(double seconds, const std::string& name, std::int64_t gapMs, bool lastSeconds) {
  const std::string figure = FormatDecimal(seconds, 2);
  // A gap takes precedence: with gapMs above zero, lastSeconds has no effect on the text.
  if (gapMs > 0)
    return FillArgs(Tr("Main", "Saved %1 s as %2; %3 s of it were not heard"),
                    {figure, name, FormatDecimal(static_cast<double>(gapMs) / 1000.0, 2)});
  return FillArgs(lastSeconds ? Tr("Main", "Saved the last %1 s as %2") : Tr("Main", "Saved %1 s as %2"), {figure, name});
}
