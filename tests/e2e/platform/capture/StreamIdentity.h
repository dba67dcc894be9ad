// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's record stream as either sound server lists it: one table of
// what it must carry, in PulseAudio's spelling and in PipeWire's own.

#include "res/ApplicationId.h"

#include <QString>
#include <string>

// What either server lists of the program's record stream, in the spellings
// of `pactl list source-outputs` (PulseAudio's keys and values) and of
// `pw-dump` (PipeWire's own view of the node).
struct StreamProperty {
  const char* pulseKey;
  const char* pipeWireKey;
  const char* pulseValue;
  const char* pipeWireValue;
};
inline constexpr StreamProperty kStreamProperties[] = {
    {"application.name", "application.name", "Tollisk", "Tollisk"},
    // The icon of the desktop's icon theme, named by the application id.
    {"application.icon_name", "application.icon-name", kApplicationId, kApplicationId},
    {"media.name", "media.name", "Capture", "Capture"},
    {"media.role", "media.role", "production", "Production"},
};
enum class Listing { kPactl, kPwDump };
// The properties a listing lacks, as it would spell them; empty when it has them all.
inline std::string MissingStreamProperties(const QString& listing, Listing kind) {
  std::string missing;
  for (const StreamProperty& p : kStreamProperties) {
    const QString line = kind == Listing::kPactl
                             ? QStringLiteral("%1 = \"%2\"").arg(QLatin1String(p.pulseKey), QLatin1String(p.pulseValue))
                             : QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(p.pipeWireKey),
                                                                     QLatin1String(p.pipeWireValue));
    if (!listing.contains(line)) missing += line.toStdString() + "\n";
  }
  return missing;
}
