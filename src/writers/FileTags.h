// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recording states about itself besides its sound: when its first
// sample was heard, what made it, and where its marks lie. Plain functions
// that build the bytes each format keeps them in, so tests read them back:
//  - WAV: a "bext" chunk (broadcast wave: origination date and time in local
//    time, the samples since local midnight), and "cue " points with their
//    labels in a LIST "adtl" chunk;
//  - FLAC: Vorbis comments DATE (ISO 8601, local time with its offset) and
//    ENCODER, and a mark as CHAPTERnnn=hh:mm:ss.mmm with CHAPTERnnnNAME;
//  - MP3: an ID3v2.4 tag with TDRC (UTC, as ID3v2.4 states every time) and
//    TSSE, and a mark as a CHAP frame under one CTOC.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The maker a file names ("Tollisk"), and the maker with its version.
extern const char kTagOriginator[];
extern const char kTagSoftware[];

// A mark as a file states it: in that file's sample frames.
struct CFileMark {
  std::uint64_t frame = 0;
  std::string label;
};

// The start time, split as the formats need it. 0 when the time cannot be
// told in the calendar.
struct CStartStamp {
  std::int64_t unixMicroseconds = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // local time
  long utcOffsetSeconds = 0;
  int utcYear = 0, utcMonth = 0, utcDay = 0, utcHour = 0, utcMinute = 0, utcSecond = 0;
  std::int64_t microsecond = 0;  // within the second, 0 .. 999999
};
int MakeStartStamp(std::int64_t unixMicroseconds, CStartStamp* stamp);

// 2027-01-03T02:22:14.250+01:00: local time to the millisecond with its offset.
std::string IsoLocalTime(const CStartStamp& stamp);
// hh:mm:ss.mmm of `frame` at `rate`.
std::string ClockOfFrame(std::uint64_t frame, int rate);

// ---- WAV ----
// The bext chunk's data: the version 1 fields (602 bytes) and room for the
// coding history; the writer reserves this much before the sound.
constexpr std::size_t kBextBytes = 666;
void BuildBext(const CStartStamp& stamp, int channels, int bits, int rate, std::uint8_t out[kBextBytes]);
// The "cue " chunk's data and the LIST chunk's data ("adtl" and one "labl" per
// mark), cue point i + 1 for mark i.
std::vector<std::uint8_t> BuildCueData(const std::vector<CFileMark>& marks);
std::vector<std::uint8_t> BuildAdtlData(const std::vector<CFileMark>& marks);

// ---- FLAC ----
// The comments for a file at `rate`: DATE (when stamp is given), ENCODER,
// then two for each mark.
std::vector<std::string> FlacComments(const CStartStamp* stamp, const std::vector<CFileMark>& marks, int rate);
// The marks as a cue sheet (the text of a CUESHEET comment): track 1 at the
// start, then a track at each mark, titled with its label.
std::string MarksCueSheet(const std::vector<CFileMark>& marks, int rate);
// A VORBIS_COMMENT block followed by the PADDING block that ends the
// metadata, together exactly regionBytes long. As many comments as fit, a
// mark's two together; *kept tells how many were (may be null).
std::vector<std::uint8_t> BuildFlacTagRegion(const std::string& vendor, const std::vector<std::string>& comments,
                                             std::size_t regionBytes, std::size_t* kept);

// ---- MP3 ----
// An ID3v2.4 tag: TDRC (when stamp is given), TSSE, and a CTOC with a CHAP
// (titled by its label, ending where the next begins or at totalMs) for each
// mark given in milliseconds. Padded with zeros to a whole number of
// `multiple` bytes (at least one).
struct CMarkMs {
  std::uint32_t ms = 0;
  std::string label;
};
std::vector<std::uint8_t> BuildId3Tag(const CStartStamp* stamp, const std::vector<CMarkMs>& marks,
                                      std::uint32_t totalMs, std::size_t multiple);
// The length of the ID3v2 tag at the start of bytes, header and footer
// included; 0 when there is none (or it is cut short).
std::size_t Id3TagLength(const std::uint8_t* bytes, std::size_t n);
