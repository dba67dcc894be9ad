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

// A file is consistent when the RIFF size, the data length and the pad byte
// agree with its length; returns the data length, or -1.
inline long long ConsistentDataLength(const std::vector<std::uint8_t>& f) {
  if (f.size() < 44) return -1;
  if (std::string(f.begin(), f.begin() + 4) != "RIFF" || std::string(f.begin() + 8, f.begin() + 16) != "WAVEfmt ")
    return -1;
  if (std::string(f.begin() + 36, f.begin() + 40) != "data") return -1;
  const std::uint32_t n = Le32(f, 40);
  const std::size_t pad = n % 2;
  if (f.size() != 44 + std::size_t{n} + pad || Le32(f, 4) != f.size() - 8) return -1;
  if (pad && f.back() != 0) return -1;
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
