// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the WAV tests share: a file that fails on cue and remembers what it was
// handed, capture blocks with known contents, and readers for the result.

#include "support/PassThroughFile.h"

#include <QProcess>
#include <QRegularExpression>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// A real file that can be told to fail: the write with index failOnWrite
// (0-based, counting every Write call) takes only partialBytes and reports
// the rest refused; so do all later ones. failSeeksFrom does the same for Seek.
class CFaultyFile final : public CPassThroughFile {
 public:
  int failOnWrite = -1;
  std::size_t partialBytes = 0;
  int failSeeksFrom = -1;
  int failCreate = 0;
  int writes = 0;
  int seeks = 0;
  std::vector<const void*> writtenFrom;  // the data pointer of every Write

  int syncs = 0;

  int CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) override {
    return failCreate ? 0 : m_real.CreateUnique(directory, prefix, path);
  }
  std::size_t Write(const void* data, std::size_t n) override {
    writtenFrom.push_back(data);
    const int index = writes++;
    if (failOnWrite >= 0 && index >= failOnWrite) {
      const std::size_t part = partialBytes < n ? partialBytes : n;
      return part ? m_real.Write(data, part) : 0;
    }
    return m_real.Write(data, n);
  }
  int Seek(std::uint64_t offset) override {
    const int index = seeks++;
    if (failSeeksFrom >= 0 && index >= failSeeksFrom) return 0;
    return m_real.Seek(offset);
  }
  int StartSync() override {
    ++syncs;
    return m_real.StartSync();
  }
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)) |
         (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

inline void PutSample(std::vector<std::uint8_t>& b, std::int16_t s) {
  const auto u = static_cast<std::uint16_t>(s);
  b.push_back(static_cast<std::uint8_t>(u & 0xFF));
  b.push_back(static_cast<std::uint8_t>(u >> 8));
}

// One capture block whose frame k holds L = k + 11025 * seed and R = ~L, so
// every frame of a recording can be told apart (values wrap at 16 bits).
inline std::vector<std::uint8_t> NumberedBlock(int seed) {
  std::vector<std::uint8_t> b;
  b.reserve(44100);
  for (int k = 0; k < 11025; ++k) {
    const auto left = static_cast<std::int16_t>(k + 11025 * seed);
    PutSample(b, left);
    PutSample(b, static_cast<std::int16_t>(~left));
  }
  return b;
}

// The writer's header: RIFF, WAVE, a JUNK chunk that keeps room for RF64's
// ds64, fmt, the time of the first sample (a bext chunk, or a JUNK chunk of
// its size), then data, whose size field is at kWavDataSizeAt.
constexpr std::size_t kWavTimeChunkAt = 72;
constexpr std::size_t kWavTimeChunkBytes = 8 + 666;
constexpr std::size_t kWavHeaderBytes = kWavTimeChunkAt + kWavTimeChunkBytes + 8;
constexpr std::size_t kWavDataSizeAt = kWavHeaderBytes - 4;

inline std::string Tag(const std::vector<std::uint8_t>& f, std::size_t at) {
  return at + 4 <= f.size()
             ? std::string(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at) + 4)
             : std::string();
}

inline void PutLe32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// The same sound in the 80-byte header of takes made before they kept their
// time: the time's chunk cut out and the RIFF size made to match.
inline std::vector<std::uint8_t> WithoutTimeChunk(std::vector<std::uint8_t> f) {
  if (f.size() < kWavHeaderBytes || Tag(f, 12) != "JUNK" || Tag(f, kWavHeaderBytes - 8) != "data") return f;
  const auto at = static_cast<std::ptrdiff_t>(kWavTimeChunkAt);
  f.erase(f.begin() + at, f.begin() + at + static_cast<std::ptrdiff_t>(kWavTimeChunkBytes));
  PutLe32(f, 4, Le32(f, 4) >= kWavTimeChunkBytes ? Le32(f, 4) - static_cast<std::uint32_t>(kWavTimeChunkBytes) : 0);
  return f;
}

// The same sound in the 44-byte header of takes made before the JUNK chunk
// was there: both chunks cut out and the RIFF size made to match.
inline std::vector<std::uint8_t> WithoutJunkChunk(std::vector<std::uint8_t> f) {
  if (Tag(f, 12) != "JUNK") return f;
  f = WithoutTimeChunk(f);
  f.erase(f.begin() + 12, f.begin() + 48);
  PutLe32(f, 4, Le32(f, 4) >= 36 ? Le32(f, 4) - 36 : 0);
  return f;
}

// The header's length: the writer's, 80 for takes made before they kept
// their time, or 44 for the oldest layout.
inline std::size_t WavHeaderOf(const std::vector<std::uint8_t>& f) {
  if (Tag(f, 12) == "fmt ") return 44;
  return Tag(f, 72) == "data" ? 80 : kWavHeaderBytes;
}

// Where the format record (the "fmt " chunk's data) lies.
inline std::size_t WavFormatRecordAt(const std::vector<std::uint8_t>& f) { return WavHeaderOf(f) == 44 ? 20 : 56; }

// A file is consistent when the RIFF size, the data length and the pad byte
// agree with its length, and whatever chunks follow the sound fill the rest
// exactly; returns the data length, or -1. Takes every layout WavHeaderOf
// knows.
inline long long ConsistentDataLength(const std::vector<std::uint8_t>& f) {
  const std::size_t header = WavHeaderOf(f);
  const bool legacy = header == 44;
  if (f.size() < header) return -1;
  if (Tag(f, 0) != "RIFF" || Tag(f, 8) != "WAVE" || Tag(f, header - 8) != "data") return -1;
  if (!legacy && (Tag(f, 12) != "JUNK" || Le32(f, 16) != 28 || Tag(f, 48) != "fmt ")) return -1;
  if (header == kWavHeaderBytes && ((Tag(f, 72) != "JUNK" && Tag(f, 72) != "bext") || Le32(f, 76) != 666)) return -1;
  const std::uint32_t n = Le32(f, header - 4);
  const std::size_t pad = n % 2;
  if (f.size() < header + std::size_t{n} + pad || Le32(f, 4) != f.size() - 8) return -1;
  if (pad && f[header + n] != 0) return -1;
  for (std::size_t at = header + n + pad; at < f.size();) {
    if (f.size() - at < 8) return -1;
    const std::uint32_t size = Le32(f, at + 4);
    if (size > f.size() - at - 8) return -1;
    at += 8 + size + size % 2;
    if (at > f.size()) return -1;
  }
  return n;
}

struct CSoxInfo {
  int rate = 0, channels = 0, bits = 0;
  long long samples = -1;
  QString output;
};

// What sox reads from a file's header.
inline CSoxInfo Soxi(const std::string& path) {
  CSoxInfo info;
  QProcess p;
  p.start("soxi", {QString::fromStdString(path)});
  if (!p.waitForFinished(10000) || p.exitCode() != 0) {
    info.output = p.readAllStandardError();
    return info;
  }
  info.output = p.readAllStandardOutput();
  auto field = [&](const char* pattern) {
    const auto m = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(info.output);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  };
  info.rate = static_cast<int>(field(R"(^Sample Rate\s*:\s*(\d+))"));
  info.channels = static_cast<int>(field(R"(^Channels\s*:\s*(\d+))"));
  info.bits = static_cast<int>(field(R"(^Precision\s*:\s*(\d+)-bit)"));
  info.samples = field(R"(^Duration\s*:.*=\s*(\d+) samples)");
  return info;
}
