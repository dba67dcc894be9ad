// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's setting fields, named after their stored values. The ring
// size, WindowSecs, belongs to the ring members of the main window.

#include <cstdint>
#include <string>

// The minutes the Options accept for AutoShutoff. An /a of the longest or
// more asks for the automatic stop itself.
inline constexpr std::uint32_t kMinAutoShutoff = 1;
inline constexpr std::uint32_t kMaxAutoShutoff = 1440;
inline constexpr std::uint32_t kMaxSplitMinutes = 1440;
// The ranges the Recording page accepts for the takes that start themselves.
inline constexpr std::uint32_t kMinVoxDb = 1, kMaxVoxDb = 90;
inline constexpr std::uint32_t kMaxVoxMs = 10000;
inline constexpr std::uint32_t kMaxVoxBeforeSecs = 60;
inline constexpr std::uint32_t kMinVoxQuietSecs = 1, kMaxVoxQuietSecs = 600;
// The hours of past the disk may keep, and the most GB the General page takes for it.
inline constexpr std::uint32_t kMaxPastHours = 24;
inline constexpr std::uint32_t kMaxPastGB = 1024;

struct CRecorderSettings {
  std::string RecordingDirectory;
  std::uint32_t AutoShutoff = 10;  // minutes
  std::int32_t RecType = 0;        // 0 WAV, 1 MP3, 2 FLAC
  std::int32_t WavFreq = 0;        // 0 44100, 1 22050, 2 11025, 3 48000 Hz
  std::int32_t WavBitDepth = 0;
  std::int32_t WavChannel = 0;
  std::int32_t MP3ChannelType = 0;
  std::int32_t MP3BitRate = 8;
  std::int32_t MP3Emphasis = 0;
  std::int32_t MP3Psycho = 1;
  std::int32_t MP3LowPass = 0;
  std::int32_t MP3VBR = 0;
  std::int32_t MP3VBRQual = 0;
  std::int32_t FLACLevel = 5;  // compression, 0 fastest to 8 smallest
  std::int32_t TrayStyle = 0;  // 0 task bar and tray, 1 tray only, 2 task bar only
  std::string InputDevice;     // the capture source's name; empty for the system default
  // Record, /a and /s begin after the last pause of at least PauseSecs (a
  // decimal text, 0.5 to 30) instead of at the oldest sound of the ring.
  std::int32_t StartAtPause = 0;
  std::string PauseSecs = "2";
  // A take goes on in a new file every SplitMins minutes (up to
  // kMaxSplitMinutes); 0 keeps each take in one file.
  std::uint32_t SplitMins = 0;
  // Takes that start themselves (off by default): one begins VoxBeforeSecs
  // before the sound rose above -VoxDb dBFS and stayed there VoxMs, and ends
  // after VoxQuietSecs below it.
  std::int32_t VoxOn = 0;
  std::uint32_t VoxDb = 30;
  std::uint32_t VoxMs = 250;
  std::uint32_t VoxBeforeSecs = 2;
  std::uint32_t VoxQuietSecs = 5;
  // The desktop starts the program at login, in the tray (an XDG autostart entry).
  std::int32_t StartAtLogin = 0;
  // The past kept on disk behind the ring: this many hours (0: none is kept,
  // nothing is written), and at most this many GB of it (0: only the disk's
  // room limits it).
  std::uint32_t PastHours = 0;
  std::uint32_t PastMaxGB = 4;
};
