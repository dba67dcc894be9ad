// SPDX-License-Identifier: GPL-3.0-or-later
// MP3 encoding throughput: 60 s of capture-format sound through the MP3 writer
// and the encoder module, and the same sound through the reference `lame`
// command with the same settings (128 kbps stereo, psychoacoustic model at
// quality 3, no low-pass filter, 44100 Hz out, no ReplayGain analysis). Both
// are timed on the wall clock, as the command runs in a child process.

#include "platform/ui/UserDialogs.h"
#include "writers/CMp3File.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::int64_t kSeconds = 60;
constexpr std::int64_t kBytes = kSeconds * 44100 * 4;

class CNoDialogs : public IUserDialogs {
 public:
  int MessageBox(QWidget*, const std::string&, const std::string&, unsigned) override { return IDOK; }
  int GetSaveFileName(const SaveFileRequest&, std::string*) override { return 0; }
  int BrowseForFolder(QWidget*, const std::string&, std::string*) override { return 0; }
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

// A chord with a slow tremolo and some noise, so the encoder has real work.
const std::vector<std::int16_t>& Sound() {
  static const std::vector<std::int16_t> pcm = [] {
    std::vector<std::int16_t> s(static_cast<std::size_t>(kBytes / 2));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
      noise = noise * 1664525u + 1013904223u;
      const double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 1500.0;
      const double l = env * (6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 659.3 * t)) + n;
      const double r = env * (6000 * std::sin(2 * M_PI * 554.4 * t) + 3000 * std::sin(2 * M_PI * 880 * t)) - n;
      s[2 * i] = static_cast<std::int16_t>(std::lround(l));
      s[2 * i + 1] = static_cast<std::int16_t>(std::lround(r));
    }
    return s;
  }();
  return pcm;
}

// A private folder holding the raw sound, removed at exit.
struct CWorkFolder {
  CWorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tollisk-bench-mp3-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    const auto& pcm = Sound();
    std::FILE* raw = std::fopen((path / "in.raw").c_str(), "wb");
    if (raw != nullptr) {
      std::fwrite(pcm.data(), 2, pcm.size(), raw);
      std::fclose(raw);
    }
  }
  ~CWorkFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& WorkFolder() {
  static const CWorkFolder folder;
  return folder.path;
}

void BM_Mp3Module60s(benchmark::State& state) {
  const auto& folder = WorkFolder();
  const auto* bytes = reinterpret_cast<const unsigned char*>(Sound().data());
  CNoDialogs dialogs;
  for (auto _ : state) {
    // The pause before unloading is the writer's, not the encoder's: left out.
    CMp3File writer(&dialogs, nullptr, [](std::uint32_t) {});
    writer.SetEncoderOptions(1, 128, 0, 1, 0, 0, 0);
    if (writer.Open(folder.string()) != 1) {
      state.SkipWithError("the encoder module did not load");
      return;
    }
    for (std::int64_t at = 0; at < kBytes; at += 44100)
      if (writer.Write(bytes + at, 44100) != 1) {
        state.SkipWithError("encoding failed");
        return;
      }
    writer.Close();
    std::filesystem::remove(writer.GetFileName());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Mp3Module60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LameCommand60s(benchmark::State& state) {
  const auto& folder = WorkFolder();
  const std::string in = (folder / "in.raw").string(), out = (folder / "lame.mp3").string();
  std::vector<std::string> args = {"lame",
                                   "--silent",
                                   "-r",
                                   "-s",
                                   "44.1",
                                   "--bitwidth",
                                   "16",
                                   "--signed",
                                   "--little-endian",
                                   "-m",
                                   "s",
                                   "-b",
                                   "128",
                                   "-q",
                                   "3",
                                   "--lowpass",
                                   "-1",
                                   "--resample",
                                   "44.1",
                                   "--noreplaygain",
                                   in,
                                   out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The command's notes go nowhere, so only the figures are printed.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "lame", &quiet, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the lame command failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LameCommand60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
