// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is said about a take and its input, with or without a window, and
// where a take begins after a pause.

#include "format/CaptureFormat.h"

#include <cstdint>
#include <string>

struct CRecorderSettings;

// The message line after a recording that lost that many sample frames of input.
std::string LostInputText(std::uint64_t frames, std::uint32_t rate = kCaptureFormat.nSamplesPerSec);
// The message line while the chosen input is gone.
std::string InputGoneText(const std::string& name);
// The seconds of quiet after which a take begins (StartAtPause), 0 when it is off.
double TakeStartPauseFor(const CRecorderSettings& settings);
// The minutes after which a take goes on in a new file (0: never).
std::uint32_t SplitMinutesFor(const CRecorderSettings& settings);

// The message line after a save of the past: `seconds` written (from the
// disk and the ring) as `name`; the time within it when nothing was heard is
// said, never filled; "the last" only for the last seconds, not for a stretch.
std::string PastSavedText(double seconds, const std::string& name, std::int64_t gapMs, bool lastSeconds);

// Said once a run when the disk refused the past kept on it (context "Main").
extern const char kPastTierFullMessage[];
