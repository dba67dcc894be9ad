// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Repairing a recording that was cut off (a crash, a kill, a power cut) before
// its writer could finish the file. Plain functions over a file's bytes: they
// say what to change, and the caller changes the file (or a copy in memory).
//
// A WAV file gets the sizes of the sound it holds, trimmed to whole sample
// frames (and the pad byte an odd length needs), as RF64 when it holds more
// than 32-bit sizes can state; an MP3 file is cut after its
// last whole frame, and so is a FLAC file. Only the formats the writers make are taken: a WAV file
// with the writer's header (RIFF or RF64, with its time's chunk or its room;
// the 80 bytes of takes made before they kept their time; or the 44 bytes of
// takes made before room for RF64) in one of its formats, and MPEG-1
// Layer III at 44100 Hz from the first byte on (or after an ID3v2.4 tag).
// The chunks before the sound, its time among them, stay as they are.
// Nothing here reads past the bytes it is given, whatever they hold.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class RecordingKind { kUnknown, kWav, kMp3, kFlac };

// What a repair changes: the file is cut (or, for a pad byte, grown) to
// `length`, then each patch is written at its offset.
struct CRepairPatch {
  std::uint64_t offset = 0;
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  std::uint32_t size = 0;  // 1 to 4
};

struct CRepairPlan {
  RecordingKind kind = RecordingKind::kUnknown;
  std::uint64_t length = 0;
  std::vector<CRepairPatch> patches;
  // Sound kept: the data length of a WAV file, the whole frames of an MP3 file.
  std::uint64_t soundBytes = 0;
  std::uint64_t mp3Frames = 0;
  // Sample frames (one sample of each channel) of a FLAC file.
  std::uint64_t flacSamples = 0;
  // The file already was what the plan makes of it (a finished file).
  int unchanged = 0;
};

// Where a FLAC file's stream information states its length in sample frames:
// 36 bits in the low half of byte 21 and bytes 22 to 25; the high half of
// byte 21 holds the low bits of the sample depth.
constexpr std::uint64_t kFlacTotalSamplesAt = 21;
constexpr std::size_t kFlacTotalSamplesBytes = 5;
// The five bytes from kFlacTotalSamplesAt on for a stream of `bits` bits a
// sample that holds `samples` sample frames.
void PutFlacTotalSamples(int bits, std::uint64_t samples, std::uint8_t out[kFlacTotalSamplesBytes]);

// Which of the writers' formats the file's first bytes say it is.
RecordingKind IdentifyRecording(const std::uint8_t* head, std::size_t headBytes);

// The first bytes of a WAV file that hold any header the repair takes.
constexpr std::size_t kWavRepairHeadBytes = 2048;

// head: the first bytes of the file (kWavRepairHeadBytes are enough);
// fileLength: its length.
// 1 with the plan when it is one of the writer's WAV files whose header is
// whole; 0 when it cannot be repaired (a header cut short or not the
// writer's).
int PlanWavRepair(const std::uint8_t* head, std::size_t headBytes, std::uint64_t fileLength, CRepairPlan* plan);

// bytes: the whole file. 1 with the plan when it starts with a frame of the
// writer's kind; 0 when it cannot be repaired.
int PlanMp3Repair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan);

// bytes: the whole file. 1 with the plan when it is a FLAC stream of one of the
// WAV formats whose header is whole: cut after its last whole frame (a
// frame's checksum holds, and the next frame, if any, follows it), with the
// length in its stream information made to agree; 0 when it cannot be
// repaired.
int PlanFlacRepair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan);

// Any of the three, by what the file's first bytes say.
int PlanRecordingRepair(const std::uint8_t* bytes, std::size_t n, CRepairPlan* plan);

// Carries out a plan on a file held in memory; 0 when it does not fit them.
int ApplyRepairPlan(const CRepairPlan& plan, std::vector<std::uint8_t>* bytes);

// Repairs a WAV or MP3 file held in memory, in place; 1 when it could be.
int RepairWavBytes(std::vector<std::uint8_t>* bytes);
int RepairMp3Bytes(std::vector<std::uint8_t>* bytes);
int RepairFlacBytes(std::vector<std::uint8_t>* bytes);
