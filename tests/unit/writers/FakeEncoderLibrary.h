// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fake encoder module: the nine entries as plain functions over one shared
// script, and a loader that hands them out by name. Every call, the wait and
// the unloading go into one log so tests can check their order.

#include "encoder/MpgeApi.h"
#include "platform/system/DynamicLibrary.h"

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

struct FakeEncoderScript {
  // Answers.
  std::int32_t initResult = 0;
  std::int32_t failItem = -1;  // the configuration item that is refused
  std::int32_t detectResult = 0;
  std::int32_t endResult = 0;
  std::int32_t pullBytes = 4608;    // what each frame asks the callback for
  int refuseFromFrame = -1;         // the 1-based frame call from which frames are refused, without a pull
  int refuseOnlyFrame = -1;         // the 1-based frame call that alone is refused
  bool pullBeforeRefusing = false;  // a refused frame has taken its input first (a failed file write)
  bool pullNothing = false;         // frames report success but take no input
  std::int32_t flushResult = 0;

  // What happened.
  std::vector<std::string> log;
  std::vector<std::int32_t> items;
  std::vector<std::int32_t> values;
  MPGE_InputDescriptor input{};
  std::string outputPath;
  int frames = 0;
  int flushes = 0;                    // not in the log: they come on the writer's clock
  std::vector<unsigned char> pulled;  // every byte the encoder took, in order
};

inline FakeEncoderScript g_fake;

namespace fake_entries {
inline std::int32_t InitializeWork() {
  g_fake.log.push_back("initializeWork");
  return g_fake.initResult;
}
inline std::int32_t SetConfigure(std::int32_t item, std::int32_t value, const void* extra) {
  g_fake.log.push_back("setConfigure " + std::to_string(item));
  g_fake.items.push_back(item);
  g_fake.values.push_back(value);
  if (item == MPGE_ITEM_INPUT && extra != nullptr) g_fake.input = *static_cast<const MPGE_InputDescriptor*>(extra);
  if (item == MPGE_ITEM_OUTPUT && extra != nullptr) g_fake.outputPath = static_cast<const char*>(extra);
  return item == g_fake.failItem ? 1 : 0;
}
inline std::int32_t GetConfigure(std::int32_t, std::int32_t*) {
  g_fake.log.push_back("getConfigure");
  return 0;
}
inline std::int32_t DetectConfigure() {
  g_fake.log.push_back("detectConfigure");
  return g_fake.detectResult;
}
inline std::int32_t ProcessFrame() {
  ++g_fake.frames;
  const bool refused = (g_fake.refuseFromFrame > 0 && g_fake.frames >= g_fake.refuseFromFrame) ||
                       g_fake.frames == g_fake.refuseOnlyFrame;
  if (refused && !g_fake.pullBeforeRefusing) return 1;
  if (g_fake.pullNothing) return 0;
  std::vector<unsigned char> frame(static_cast<std::size_t>(g_fake.pullBytes));
  std::int32_t r = g_fake.input.callback(frame.data(), g_fake.pullBytes);
  g_fake.pulled.insert(g_fake.pulled.end(), frame.begin(), frame.end());
  return refused ? 1 : r;
}
inline std::int32_t CloseCoder() {
  g_fake.log.push_back("closeCoder");
  return 0;
}
inline std::int32_t EndCoder() {
  g_fake.log.push_back("endCoder");
  return g_fake.endResult;
}
inline std::int32_t GetVersion(std::int32_t*, char*, std::int32_t) {
  g_fake.log.push_back("getVersion");
  return 0;
}
inline std::int32_t GetUnitStates(std::int32_t*) {
  g_fake.log.push_back("getUnitStates");
  return 0;
}
inline std::int32_t FlushOutput() {
  ++g_fake.flushes;
  return g_fake.flushResult;
}
}  // namespace fake_entries

class CFakeEncoderLibrary : public IDynamicLibrary {
 public:
  LibraryHandle LoadLibrary(const std::string& fullPath) override {
    loadedPath = fullPath;
    g_fake.log.push_back("load");
    return loadFails ? nullptr : &m_token;
  }
  void* GetProcAddress(LibraryHandle library, const char* name) override {
    if (library != &m_token) return nullptr;
    lookups.push_back(name);
    if (missing.count(name) != 0) return nullptr;
    const std::string n = name;
    using namespace fake_entries;
    if (n == "MPGE_initializeWork") return std::bit_cast<void*>(&InitializeWork);
    if (n == "MPGE_setConfigure") return std::bit_cast<void*>(&SetConfigure);
    if (n == "MPGE_getConfigure") return std::bit_cast<void*>(&GetConfigure);
    if (n == "MPGE_detectConfigure") return std::bit_cast<void*>(&DetectConfigure);
    if (n == "MPGE_processFrame") return std::bit_cast<void*>(&ProcessFrame);
    if (n == "MPGE_closeCoder") return std::bit_cast<void*>(&CloseCoder);
    if (n == "MPGE_endCoder") return std::bit_cast<void*>(&EndCoder);
    if (n == "MPGE_getVersion") return std::bit_cast<void*>(&GetVersion);
    if (n == "MPGE_getUnitStates") return std::bit_cast<void*>(&GetUnitStates);
    if (n == kMpgeFlushEntryName) return std::bit_cast<void*>(&FlushOutput);
    return nullptr;
  }
  int FreeLibrary(LibraryHandle library) override {
    g_fake.log.push_back(library == &m_token ? "free" : "free of a foreign handle");
    return 1;
  }

  bool loadFails = false;
  std::set<std::string> missing;
  std::string loadedPath;
  std::vector<std::string> lookups;

 private:
  int m_token = 0;
};
