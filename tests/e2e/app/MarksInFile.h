// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The marks a saved recording holds, read back the way other programs read
// them and not through the program's own tag code: a WAV's "cue " points and
// their "labl" texts walked chunk by chunk here, a FLAC's CHAPTERnnn comments
// as metaflac lists them, an MP3's ID3v2.4 CHAP frames walked frame by frame
// here. And where the program said it took each mark: the take's block count
// when its diagnostics logged the mark.

#include "support/ToolRun.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace e2e {

struct CReadMark {
  double seconds = -1;  // from the file's first sample
  QString label;
};

namespace marks_detail {

inline std::uint32_t Le32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

inline std::uint32_t Be32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// ID3v2.4 sizes keep seven bits a byte.
inline std::uint32_t Syncsafe(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 7 | (static_cast<unsigned char>(b[at + i]) & 0x7f);
  return v;
}

}  // namespace marks_detail

// A WAV file's cue points (their sample offsets at `rate`) with the labels
// of its LIST "adtl" chunk, in the order of the cue chunk.
inline std::vector<CReadMark> ReadWavMarks(const QString& path, int rate) {
  using namespace marks_detail;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return {};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> points;  // id, sample offset
  std::map<std::uint32_t, QString> labels;
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const qsizetype size = Le32(b, at + 4);
    const qsizetype data = at + 8;
    if (id == "cue ") {
      const std::uint32_t count = Le32(b, data);
      for (std::uint32_t i = 0; i < count && data + 4 + (i + 1) * 24 <= data + size; ++i)
        points.emplace_back(Le32(b, data + 4 + i * 24), Le32(b, data + 4 + i * 24 + 20));
    } else if (id == "LIST" && b.mid(data, 4) == "adtl") {
      for (qsizetype sub = data + 4; sub + 8 <= data + size;) {
        const qsizetype subSize = Le32(b, sub + 4);
        if (b.mid(sub, 4) == "labl")
          labels[Le32(b, sub + 8)] = QString::fromUtf8(b.mid(sub + 12, subSize - 4)).section(QChar('\0'), 0, 0);
        sub += 8 + subSize + (subSize & 1);
      }
    }
    at = data + size + (size & 1);
  }
  std::vector<CReadMark> marks;
  for (const auto& [id, offset] : points) marks.push_back({double(offset) / rate, labels[id]});
  return marks;
}

// A FLAC file's CHAPTERnnn=hh:mm:ss.mmm comments and their CHAPTERnnnNAME, as
// metaflac lists them, in the order of their numbers.
inline std::vector<CReadMark> ReadFlacMarks(const QString& path) {
  const ToolRun list =
      RunTool(QStringLiteral("metaflac"), {QStringLiteral("--list"), QStringLiteral("--block-type=VORBIS_COMMENT"), path});
  if (list.exitCode != 0) return {};
  static const QRegularExpression kTime(QStringLiteral(R"(comment\[\d+\]: CHAPTER(\d{3})=(\d+):(\d\d):(\d\d(?:\.\d+)?)\s*$)"),
                                        QRegularExpression::MultilineOption);
  static const QRegularExpression kName(QStringLiteral(R"(comment\[\d+\]: CHAPTER(\d{3})NAME=(.*)$)"),
                                        QRegularExpression::MultilineOption);
  std::map<int, CReadMark> byNumber;
  for (auto it = kTime.globalMatch(list.output); it.hasNext();) {
    const auto m = it.next();
    byNumber[m.captured(1).toInt()].seconds =
        m.captured(2).toInt() * 3600.0 + m.captured(3).toInt() * 60.0 + m.captured(4).toDouble();
  }
  for (auto it = kName.globalMatch(list.output); it.hasNext();) {
    const auto m = it.next();
    byNumber[m.captured(1).toInt()].label = m.captured(2).trimmed();
  }
  std::vector<CReadMark> marks;
  for (const auto& [number, mark] : byNumber) marks.push_back(mark);
  return marks;
}

// A FLAC file's CUESHEET comment, as metaflac shows it: the tracks after the
// first (which is the file's start), each its INDEX 01 (mm:ss:ff, 75 frames a
// second) and its TITLE.
inline std::vector<CReadMark> ReadFlacCueMarks(const QString& path) {
  const ToolRun show = RunTool(QStringLiteral("metaflac"), {QStringLiteral("--show-tag=CUESHEET"), path});
  if (show.exitCode != 0) return {};
  static const QRegularExpression kTrack(
      QStringLiteral(R"re(TRACK (\d\d) AUDIO\s*(?:TITLE "([^"]*)"\s*)?INDEX 01 (\d\d):(\d\d):(\d\d))re"));
  std::vector<CReadMark> marks;
  for (auto it = kTrack.globalMatch(show.output); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(1).toInt() == 1) continue;
    marks.push_back({m.captured(3).toInt() * 60.0 + m.captured(4).toInt() + m.captured(5).toInt() / 75.0,
                     m.captured(2)});
  }
  return marks;
}

// An MP3 file's ID3v2.4 CHAP frames: their start times and TIT2 titles, in
// the order they stand in the tag.
inline std::vector<CReadMark> ReadMp3Marks(const QString& path) {
  using namespace marks_detail;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = f.read(10);
  if (!head.startsWith("ID3\x04")) return {};
  const QByteArray tag = head + f.read(Syncsafe(head, 6));
  std::vector<CReadMark> marks;
  for (qsizetype at = 10; at + 10 <= tag.size();) {
    const QByteArray id = tag.mid(at, 4);
    const qsizetype size = Syncsafe(tag, at + 4);
    if (id.isEmpty() || id[0] == '\0' || size <= 0) break;  // the padding
    const qsizetype body = at + 10;
    if (id == "CHAP") {
      const qsizetype element = tag.indexOf('\0', body);
      CReadMark mark;
      if (element >= 0 && element < body + size) {
        mark.seconds = Be32(tag, element + 1) / 1000.0;
        // Its sub-frames follow the four times.
        for (qsizetype sub = element + 17; sub + 10 <= body + size;) {
          const qsizetype subSize = Syncsafe(tag, sub + 4);
          if (tag.mid(sub, 4) == "TIT2" && subSize > 1)
            mark.label = QString::fromUtf8(tag.mid(sub + 11, subSize - 1)).section(QChar('\0'), 0, 0);
          sub += 10 + subSize;
        }
      }
      marks.push_back(mark);
    }
    at = body + size;
  }
  return marks;
}

// Each "mark N at frame F" of the diagnostics with the take's block count
// the line "recording block E" before it gave: where the mark was asked.
struct CAskedMark {
  int number = 0;
  std::uint32_t blocks = 0;  // the blocks of the take heard when it was taken
};
inline std::vector<CAskedMark> AskedMarks(const QString& err) {
  static const QRegularExpression kBlock(QStringLiteral(R"(^\[diag\] \d+ recording block (\d+)$)"));
  static const QRegularExpression kMark(QStringLiteral(R"(^\[diag\] \d+ mark (\d+) at frame \d+$)"));
  std::vector<CAskedMark> asked;
  std::uint32_t blocks = 0;
  for (const QString& line : err.split('\n')) {
    if (const auto m = kBlock.match(line); m.hasMatch()) blocks = m.captured(1).toUInt();
    if (const auto m = kMark.match(line); m.hasMatch()) asked.push_back({m.captured(1).toInt(), blocks});
  }
  return asked;
}

}  // namespace e2e
