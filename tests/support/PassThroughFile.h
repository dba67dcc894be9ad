// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real output file that a test's fake derives from: every call goes to the
// real file, and the fake overrides only those it changes.

#include "platform/system/PosixFile.h"

#include <cstdint>
#include <functional>
#include <string>

// Forwards each call of the output-file interface to one real file held by value and hands its
// result back unchanged. All file state lives in that member, so an overridden method and the
// inherited ones still work on the same file.
class CPassThroughFile : public IOutputFile {
 public:
  int CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) override {
    return m_real.CreateUnique(directory, prefix, path);
  }
  std::size_t Write(const void* data, std::size_t n) override { return m_real.Write(data, n); }
  // Goes straight to the real file, not through Write, so a fake that counts or fails Write calls
  // does not notice it.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    return m_real.WriteAt(offset, data, n);
  }
  int Seek(std::uint64_t offset) override { return m_real.Seek(offset); }
  int Truncate(std::uint64_t size) override { return m_real.Truncate(size); }
  int InsertAtStart(const void* data, std::size_t n) override { return m_real.InsertAtStart(data, n); }
  int StartSync() override { return m_real.StartSync(); }
  int Close() override { return m_real.Close(); }
  int IsOpen() const override { return m_real.IsOpen(); }
  long long HeldLength() const override { return m_real.HeldLength(); }
  std::string HeldPath() const override { return m_real.HeldPath(); }
  int CopyHeldInto(const std::string& directory, const std::string& prefix, std::string* path) override {
    return m_real.CopyHeldInto(directory, prefix, path);
  }
  int SyncHeld(const std::function<void()>& whileWaiting) override { return m_real.SyncHeld(whileWaiting); }
  void Release() override { m_real.Release(); }

 protected:
  // Protected so that an override can still forward part of a call: with failOnWrite 2 and
  // partialBytes 100, CFaultyFile passes on only 100 bytes of a third Write of 4096.
  CPosixFile m_real;
};
