// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the tests that encode for real: a continuous 440 Hz tone in the
// capture format, MPEG audio frame headers, and the decoding tools.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

// frames sample frames of 16-bit stereo, starting at sample frame first.
inline std::vector<std::int16_t> Tone(std::int64_t first, std::int64_t frames, double hz = 440.0) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
  for (std::int64_t i = 0; i < frames; ++i) {
    // Time counts from the absolute frame index, so blocks made one after another join without a
    // phase jump: a block starting at frame 11025 begins at t = 0.25 s.
    const double t = static_cast<double>(first + i) / 44100.0;
    const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * t)));
    pcm[static_cast<std::size_t>(i) * 2] = v;
    pcm[static_cast<std::size_t>(i) * 2 + 1] = v;
  }
  return pcm;
}

// An unreadable file gives an empty array, the same as an empty file; ParseWav then reports
// dataBytes as -1.
inline QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

struct FrameHeader {
  bool valid = false;
  bool mpeg1Layer3 = false;
  int bitrateIndex = 0;
  int sampleRateIndex = 0;
  int padding = 0;
  int mode = 0;  // 0 stereo, 1 joint, 2 dual, 3 mono
  int emphasis = 0;
  int length = 0;
};

// Where the first frame starts: after the ID3v2 tag the writer puts in front
// of a finished file, or at 0.
inline qsizetype FirstFrameAt(const QByteArray& data) {
  if (data.size() < 10 || !data.startsWith("ID3")) return 0;
  qsizetype size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(data[i]) & 0x7F);
  return 10 + size;
}

// Decodes the four header bytes at the given offset; with fewer than four left, or without the
// eleven set sync bits, valid stays false. For anything but MPEG-1 Layer III at 44100 Hz, valid
// can be true while length stays 0, so a caller stepping by length must check both.
inline FrameHeader ParseHeader(const QByteArray& data, qsizetype at) {
  FrameHeader h;
  if (at < 0 || at + 4 > data.size()) return h;
  const auto b = [&](qsizetype i) { return static_cast<unsigned char>(data[at + i]); };
  if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) return h;
  static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  h.valid = true;
  // Version bits 3 mean MPEG-1 and layer bits 1 mean Layer III: a second byte of 0xFB gives 3 and
  // 1.
  h.mpeg1Layer3 = ((b(1) >> 3) & 3) == 3 && ((b(1) >> 1) & 3) == 1;
  h.bitrateIndex = b(2) >> 4;
  h.sampleRateIndex = (b(2) >> 2) & 3;
  h.padding = (b(2) >> 1) & 1;
  h.mode = b(3) >> 6;
  h.emphasis = b(3) & 3;
  // Integer division drops the fraction: 128 kbps gives 144000 * 128 / 44100 = 417 bytes, or 418
  // with the padding bit.
  if (h.mpeg1Layer3 && h.sampleRateIndex == 0) h.length = 144000 * kKbps[h.bitrateIndex] / 44100 + h.padding;
  return h;
}

// Runs a program to its end; its exit code, or -1 when it did not run.
inline int RunTool(const QString& program, const QStringList& args, QByteArray* errors = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) return -1;
  // Both streams are joined because sox prints its statistics on standard error.
  if (errors != nullptr) *errors = p.readAllStandardError() + p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct Wav {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  qint64 dataBytes = -1;
};

// Walks the RIFF chunks up to the data chunk; dataBytes stays -1 if none is found.
inline Wav ParseWav(const QByteArray& d) {
  Wav w;
  if (d.size() < 12 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE") return w;
  const auto u32 = [&](qsizetype i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 3])) << 24;
  };
  qsizetype at = 12;
  while (at + 8 <= d.size()) {
    const QByteArray id = d.mid(at, 4);
    const qsizetype size = u32(at + 4);
    // The 8-byte chunk header and 16-byte format record must both fit before the fields are read.
    if (id == "fmt " && at + 24 <= d.size()) {
      w.channels = static_cast<unsigned char>(d[at + 10]);
      w.rate = static_cast<int>(u32(at + 12));
      w.bits = static_cast<unsigned char>(d[at + 22]);
    } else if (id == "data") {
      // The stated size is capped at the bytes present, so a truncated file counts what it holds.
      w.dataBytes = std::min<qint64>(size, d.size() - at - 8);
      break;
    }
    // Chunks start on even offsets: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return w;
}

// sox's rough frequency estimate of the first channel, or -1.
inline double RoughFrequency(const std::string& wavPath) {
  QByteArray out;
  if (RunTool("sox", {QString::fromStdString(wavPath), "-n", "remix", "1", "stat"}, &out) != 0) return -1;
  auto m = QRegularExpression(R"(Rough\s+frequency:\s+(-?\d+))").match(QString::fromUtf8(out));
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace mp3test
