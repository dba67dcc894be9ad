// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/FileTags.h"

#include "TolliskVersion.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char kTagOriginator[] = "Tollisk";
const char kTagSoftware[] = "Tollisk " TOLLISK_VERSION;

namespace {

constexpr std::int64_t kMicro = 1000000;

void PutLe(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutBe(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// ID3v2.4 sizes: 28 bits, seven to a byte.
void PutSyncsafe(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<std::uint8_t>((v >> (7 * i)) & 0x7F));
}

void PutText(std::vector<std::uint8_t>* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

// A fixed-length text field: cut to its room, the rest zero.
void PutField(std::uint8_t* at, std::size_t room, const std::string& text) {
  std::memset(at, 0, room);
  std::copy_n(text.begin(), text.size() < room ? text.size() : room, at);
}

// A short text made by a printf format; the format is always a literal of this file.
template <class... Args>
std::string Printf(const char* format, Args... args) {
  char text[128];
  const int n = std::snprintf(text, sizeof text, format, args...);
  return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
}

// An ID3v2.4 frame with its header; flags none.
void PutId3Frame(std::vector<std::uint8_t>* out, const char id[4], const std::vector<std::uint8_t>& body) {
  out->insert(out->end(), id, id + 4);
  PutSyncsafe(out, static_cast<std::uint32_t>(body.size()));
  PutBe(out, 0, 2);
  out->insert(out->end(), body.begin(), body.end());
}

// A text frame in UTF-8.
std::vector<std::uint8_t> Id3Text(const std::string& text) {
  std::vector<std::uint8_t> body{3};
  PutText(&body, text);
  return body;
}

std::string ChapterId(std::size_t i) { return Printf("chp%zu", i); }

}  // namespace

int MakeStartStamp(std::int64_t unixMicroseconds, CStartStamp* stamp) {
  if (stamp == nullptr) return 0;
  // Whole seconds rounded down, before 1970 too.
  std::int64_t seconds = unixMicroseconds / kMicro;
  std::int64_t micro = unixMicroseconds % kMicro;
  if (micro < 0) {
    micro += kMicro;
    --seconds;
  }
  CCalendarTime local;
  CCalendarTime utc;
  if (!LocalCalendarTime(seconds, &local) || !UtcCalendarTime(seconds, &utc)) return 0;
  if (local.year < 0 || local.year > 9999 || utc.year < 0 || utc.year > 9999) return 0;
  CStartStamp s;
  s.unixMicroseconds = unixMicroseconds;
  s.year = local.year;
  s.month = local.month;
  s.day = local.day;
  s.hour = local.hour;
  s.minute = local.minute;
  s.second = local.second;
  s.utcOffsetSeconds = local.utcOffsetSeconds;
  s.utcYear = utc.year;
  s.utcMonth = utc.month;
  s.utcDay = utc.day;
  s.utcHour = utc.hour;
  s.utcMinute = utc.minute;
  s.utcSecond = utc.second;
  s.microsecond = micro;
  *stamp = s;
  return 1;
}

std::string IsoLocalTime(const CStartStamp& s) {
  const long offset = s.utcOffsetSeconds < 0 ? -s.utcOffsetSeconds : s.utcOffsetSeconds;
  return Printf("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", s.year, s.month, s.day, s.hour, s.minute, s.second,
                static_cast<int>(s.microsecond / 1000), s.utcOffsetSeconds < 0 ? '-' : '+', offset / 3600,
                offset / 60 % 60);
}

std::string ClockOfFrame(std::uint64_t frame, int rate) {
  const std::uint64_t ms = rate > 0 ? frame * 1000 / static_cast<std::uint64_t>(rate) : 0;
  return Printf("%02llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
}

// ---- WAV ----

void BuildBext(const CStartStamp& s, int channels, int bits, int rate, std::uint8_t out[kBextBytes]) {
  std::memset(out, 0, kBextBytes);
  PutField(out + 0, 256, "First sample " + IsoLocalTime(s));
  PutField(out + 256, 32, kTagOriginator);
  // Unique enough for one maker: the UTC time of the first sample to the microsecond.
  PutField(out + 288, 32,
           Printf("%s-%04d%02d%02dT%02d%02d%02d.%06lldZ", kTagOriginator, s.utcYear, s.utcMonth, s.utcDay, s.utcHour,
                  s.utcMinute, s.utcSecond, static_cast<long long>(s.microsecond)));
  // Both fields exactly filled, without a terminating zero.
  PutField(out + 320, 10, Printf("%04d-%02d-%02d", s.year, s.month, s.day));
  PutField(out + 330, 8, Printf("%02d:%02d:%02d", s.hour, s.minute, s.second));
  // Samples since local midnight, the part of a second included.
  const std::int64_t sinceMidnightUs = (std::int64_t{s.hour} * 3600 + std::int64_t{s.minute} * 60 + s.second) * kMicro + s.microsecond;
  const auto samples = static_cast<std::uint64_t>(sinceMidnightUs / kMicro * rate + sinceMidnightUs % kMicro * rate / kMicro);
  for (int i = 0; i < 8; ++i) out[338 + i] = static_cast<std::uint8_t>((samples >> (8 * i)) & 0xFF);
  out[346] = 1;  // version 1: a UMID field (none here), the rest reserved
  // The coding history: one line, as broadcast wave files keep it.
  PutField(out + 602, kBextBytes - 602,
           Printf("A=PCM,F=%d,W=%d,M=%s,T=%s\r\n", rate, bits, channels == 1 ? "mono" : "stereo", kTagSoftware));
  out[kBextBytes - 1] = 0;
}

std::vector<std::uint8_t> BuildCueData(const std::vector<CFileMark>& marks) {
  std::vector<std::uint8_t> out;
  PutLe(&out, marks.size(), 4);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto frame = static_cast<std::uint32_t>(marks[i].frame > 0xFFFFFFFFu ? 0xFFFFFFFFu : marks[i].frame);
    PutLe(&out, i + 1, 4);   // its name, which its label refers to
    PutLe(&out, frame, 4);   // its place in the play order: the sound as it lies
    PutText(&out, "data");   // in the data chunk,
    PutLe(&out, 0, 4);       // which is the only one,
    PutLe(&out, 0, 4);       // uncompressed,
    PutLe(&out, frame, 4);   // at this frame
  }
  return out;
}

std::vector<std::uint8_t> BuildAdtlData(const std::vector<CFileMark>& marks) {
  std::vector<std::uint8_t> out;
  PutText(&out, "adtl");
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::size_t size = 4 + marks[i].label.size() + 1;
    PutText(&out, "labl");
    PutLe(&out, size, 4);
    PutLe(&out, i + 1, 4);
    PutText(&out, marks[i].label);
    out.push_back(0);
    if (size % 2 != 0) out.push_back(0);
  }
  return out;
}

// ---- FLAC ----

std::vector<std::string> FlacComments(const CStartStamp* stamp, const std::vector<CFileMark>& marks, int rate) {
  std::vector<std::string> comments;
  if (stamp != nullptr) comments.push_back("DATE=" + IsoLocalTime(*stamp));
  comments.push_back(std::string("ENCODER=") + kTagSoftware);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::string key = Printf("CHAPTER%03zu", i + 1);
    comments.push_back(key + "=" + ClockOfFrame(marks[i].frame, rate));
    comments.push_back(key + "NAME=" + marks[i].label);
  }
  if (!marks.empty()) comments.push_back("CUESHEET=" + MarksCueSheet(marks, rate));
  return comments;
}

std::string MarksCueSheet(const std::vector<CFileMark>& marks, int rate) {
  // Players that read an embedded cue sheet rather than chapters find each
  // mark as the start of a track; the first track is the file's start. A cue
  // sheet counts in frames of 1/75 s, rounded down, so a mark never moves later.
  const auto at = [rate](std::uint64_t frame) {
    const std::uint64_t cue = rate > 0 ? frame * 75 / static_cast<std::uint64_t>(rate) : 0;
    return Printf("%02llu:%02llu:%02llu", static_cast<unsigned long long>(cue / 4500),  // 75 * 60 a minute
                  static_cast<unsigned long long>(cue / 75 % 60), static_cast<unsigned long long>(cue % 75));
  };
  // A label's quotes would end its title early.
  const auto quoted = [](std::string text) {
    for (char& c : text)
      if (c == '"') c = '\'';
    return "\"" + text + "\"";
  };
  std::string sheet = "FILE \"\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  int track = 1;
  for (const CFileMark& m : marks) {
    if (track == 99) break;  // a cue sheet's tracks end at 99
    sheet += Printf("  TRACK %02d AUDIO\n    TITLE %s\n    INDEX 01 %s\n", ++track, quoted(m.label).c_str(),
                    at(m.frame).c_str());
  }
  return sheet;
}

std::vector<std::uint8_t> BuildFlacTagRegion(const std::string& vendor, const std::vector<std::string>& comments,
                                             std::size_t regionBytes, std::size_t* kept) {
  // Block header, vendor, count; then each comment with its length; then the
  // padding's header.
  std::size_t used = 4 + 4 + vendor.size() + 4 + 4;
  std::size_t count = 0;
  while (count < comments.size()) {
    // A mark's time and name go in together or not at all.
    const bool pair = comments[count].rfind("CHAPTER", 0) == 0 && count + 1 < comments.size();
    const std::size_t take = pair ? 2 : 1;
    std::size_t more = 0;
    for (std::size_t i = count; i < count + take; ++i) more += 4 + comments[i].size();
    if (used + more > regionBytes) break;
    used += more;
    count += take;
  }
  if (kept != nullptr) *kept = count;
  std::vector<std::uint8_t> out;
  if (used > regionBytes) return out;
  std::vector<std::uint8_t> body;
  PutLe(&body, vendor.size(), 4);
  PutText(&body, vendor);
  PutLe(&body, count, 4);
  for (std::size_t i = 0; i < count; ++i) {
    PutLe(&body, comments[i].size(), 4);
    PutText(&body, comments[i]);
  }
  out.push_back(4);  // VORBIS_COMMENT, not the last block
  PutBe(&out, body.size(), 3);
  out.insert(out.end(), body.begin(), body.end());
  const std::size_t padding = regionBytes - out.size() - 4;
  out.push_back(0x80 | 1);  // PADDING, the last block
  PutBe(&out, padding, 3);
  out.resize(regionBytes, 0);
  return out;
}

// ---- MP3 ----

std::vector<std::uint8_t> BuildId3Tag(const CStartStamp* stamp, const std::vector<CMarkMs>& marks,
                                      std::uint32_t totalMs, std::size_t multiple) {
  std::vector<std::uint8_t> frames;
  if (stamp != nullptr) {
    const CStartStamp& s = *stamp;
    PutId3Frame(&frames, "TDRC",
                Id3Text(Printf("%04d-%02d-%02dT%02d:%02d:%02d", s.utcYear, s.utcMonth, s.utcDay, s.utcHour,
                               s.utcMinute, s.utcSecond)));
  }
  PutId3Frame(&frames, "TSSE", Id3Text(kTagSoftware));
  if (!marks.empty()) {
    std::vector<std::uint8_t> toc;
    PutText(&toc, "toc");
    toc.push_back(0);
    toc.push_back(0x03);  // top level, in order
    toc.push_back(static_cast<std::uint8_t>(marks.size() > 255 ? 255 : marks.size()));
    for (std::size_t i = 0; i < marks.size() && i < 255; ++i) {
      PutText(&toc, ChapterId(i + 1));
      toc.push_back(0);
    }
    PutId3Frame(&frames, "CTOC", toc);
    for (std::size_t i = 0; i < marks.size() && i < 255; ++i) {
      std::vector<std::uint8_t> chapter;
      PutText(&chapter, ChapterId(i + 1));
      chapter.push_back(0);
      const std::uint32_t end = i + 1 < marks.size() ? marks[i + 1].ms : totalMs;
      PutBe(&chapter, marks[i].ms, 4);
      PutBe(&chapter, end > marks[i].ms ? end : marks[i].ms, 4);
      PutBe(&chapter, 0xFFFFFFFFu, 4);  // no byte offsets: the times count
      PutBe(&chapter, 0xFFFFFFFFu, 4);
      PutId3Frame(&chapter, "TIT2", Id3Text(marks[i].label));
      PutId3Frame(&frames, "CHAP", chapter);
    }
  }
  if (multiple == 0) multiple = 1;
  const std::size_t whole = (10 + frames.size() + multiple - 1) / multiple * multiple;
  std::vector<std::uint8_t> tag;
  PutText(&tag, "ID3");
  tag.push_back(4);
  tag.push_back(0);
  tag.push_back(0);  // no flags: no footer, no extended header
  PutSyncsafe(&tag, static_cast<std::uint32_t>(whole - 10));
  tag.insert(tag.end(), frames.begin(), frames.end());
  tag.resize(whole, 0);  // the padding
  return tag;
}

std::size_t Id3TagLength(const std::uint8_t* bytes, std::size_t n) {
  if (bytes == nullptr || n < 10 || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF)
    return 0;
  std::uint32_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if ((bytes[i] & 0x80) != 0) return 0;
    size = (size << 7) | bytes[i];
  }
  const std::size_t footer = (bytes[5] & 0x10) != 0 ? 10 : 0;
  const std::size_t length = 10 + std::size_t{size} + footer;
  return length <= n ? length : 0;
}
