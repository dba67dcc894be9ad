#pragma once
// A file for the window tests of slow writes.

#include "RecorderWindowFixture.h"

#include <functional>

namespace rec {

// A real file whose every write of sound first lets the test act, as if time
// passed while the disk took it.
class CBusyDiskFile final : public IOutputFile {
 public:
  explicit CBusyDiskFile(std::function<void()> onSound) : m_onSound(std::move(onSound)) {}
  int CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) override {
    return m_real.CreateUnique(directory, prefix, path);
  }
  std::size_t Write(const void* data, std::size_t n) override {
    if (n >= kBlock) m_onSound();
    return m_real.Write(data, n);
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    return m_real.WriteAt(offset, data, n);
  }
  int Seek(std::uint64_t offset) override { return m_real.Seek(offset); }
  int Truncate(std::uint64_t size) override { return m_real.Truncate(size); }
  int StartSync() override { return m_real.StartSync(); }
  int Close() override { return m_real.Close(); }
  int IsOpen() const override { return m_real.IsOpen(); }

 private:
  std::function<void()> m_onSound;
  CPosixFile m_real;
};

}  // namespace rec
