// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MP3 writer. It loads the encoder module when a recording opens, stages
// the capture blocks it is given, and has the encoder process one frame at a
// time; during each frame the encoder pulls its input through
// EncoderInputCallback from the front of the staging area. All of it runs on
// the user-interface thread; at most one MP3 writer is open at a time, which
// is what makes the process-wide staging area safe without a lock. After the
// first block and every update interval the encoder's buffered frames are
// flushed to the file and the file is synced, so a recording cut off keeps all
// but its last seconds, and a disk that takes nothing fails the first block.
//
// The encoder writes the file from its first byte on and puts its Info frame
// there at the end; so the ID3v2.4 tag (when the first sample was heard, what
// made the file, the marks as chapters) goes in front of it at Close, once the
// encoder is done with the file. A file cut off has none.

#include "encoder/MpgeApi.h"
#include "platform/system/DynamicLibrary.h"
#include "writers/CSoundFile.h"

#include <cstdint>
#include <functional>
#include <string>

class IUserDialogs;

// Two capture blocks.
constexpr std::int32_t kStagingBytes = 88200;

// The staging area, shared by every MP3 writer and reached by the callback
// without one: bytes given to Write and not yet pulled, packed from the start;
// their count; and the bytes the encoder takes per pull (0 until the first
// pull of the process).
extern unsigned char g_stagingBuffer[kStagingBytes];
extern std::int32_t g_stagedBytes;
extern std::int32_t g_frameBytes;

// The input the encoder is given: the capture format, through the callback, as
// an open-ended stream. The same for every recording.
extern const MPGE_InputDescriptor g_encoderInput;

// Only the encoder calls this, from within MPGE_processFrame. Copies count
// bytes from the front of the staging area; when fewer are staged it hands
// over what there is followed by silence. Never reads past the staged bytes.
// Always returns 0.
extern "C" std::int32_t EncoderInputCallback(void* destination, std::int32_t count);

// The warning shown when the encoder cannot be loaded or configured.
std::string EncoderWarningText();

// <folder of the program>/../<its library folder>/<module file>; empty when
// the program's folder cannot be found.
std::string DefaultEncoderModulePath();

class CMp3File : public CSoundFile {
 public:
  using Waiter = std::function<void(std::uint32_t milliseconds)>;

  // dialogs shows the encoder warning. library defaults to the real loader;
  // wait defaults to sleeping the thread; file to the real temporary file.
  explicit CMp3File(IUserDialogs* dialogs, IDynamicLibrary* library = nullptr, Waiter wait = {},
                    std::unique_ptr<IOutputFile> file = nullptr);

  void SetEncoderOptions(std::int32_t mode, std::int32_t bitRate, std::int32_t emphasis, std::int32_t psycho,
                         std::int32_t lowPass, std::int32_t vbr, std::int32_t vbrQuality);
  // The module to load, as a full path; DefaultEncoderModulePath() unless set.
  void SetModulePath(const std::string& fullPath) { m_strModulePath = fullPath; }

  // The type's name in the Save As dialog, which shows it in the user's language.
  const char* GetDescription() const override;
  const char* GetFilterPattern() const override { return "*.mp3"; }
  const char* GetExtension() const override { return "mp3"; }

  int Open(const std::string& directory) override;
  int Write(const void* data, std::uint32_t byteCount) override;
  int Close() override;

 private:
  // The tag's bytes are a whole number of these, so that the file system can
  // move the sound back without copying it.
  static constexpr std::size_t kTagMultiple = 4096;

  int FailOpen();
  // Puts the tag in front of the finished file; 1 when done.
  int InsertTag();
  int EndEncoder();
  int AllEntriesFound() const;

  IUserDialogs* m_pDialogs;
  CDynamicLibrary m_systemLibrary;
  IDynamicLibrary* m_pLibrary;
  Waiter m_wait;
  std::string m_strModulePath;

  LibraryHandle m_hLibrary = nullptr;
  // The nine entries, in the order they are looked up.
  struct Entries {
    MPGE_initializeWork_t initializeWork = nullptr;
    MPGE_setConfigure_t setConfigure = nullptr;
    MPGE_getConfigure_t getConfigure = nullptr;
    MPGE_detectConfigure_t detectConfigure = nullptr;
    MPGE_processFrame_t processFrame = nullptr;
    MPGE_closeCoder_t closeCoder = nullptr;
    MPGE_endCoder_t endCoder = nullptr;
    MPGE_getVersion_t getVersion = nullptr;
    MPGE_getUnitStates_t getUnitStates = nullptr;
  } m_entries;
  // Optional: without it the encoder's buffered frames reach the file only as
  // its buffer fills.
  MPGE_flushOutput_t m_flushOutput = nullptr;

  std::int32_t m_nMode = 1;
  std::int32_t m_nBitRate = 128;
  std::int32_t m_nEmphasis = 0;
  std::int32_t m_bPsycho = 1;
  std::int32_t m_bLowPass = 0;
  std::int32_t m_bVbr = 0;
  std::int32_t m_nVbrQuality = 0;
  // Bytes of the block whose Write failed that were staged all the same. The
  // owner offers that block again (its read index stays on a block that
  // failed); those bytes are then not staged a second time, so each byte
  // reaches the encoder once.
  std::uint32_t m_nTakenOfFailedBlock = 0;
  // No Write of this recording has succeeded yet.
  int m_bFirstWrite = 1;
  // Sample frames handed over by the Writes that succeeded.
  std::uint64_t m_nFramesWritten = 0;
};
