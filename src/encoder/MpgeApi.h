// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The C interface of the MP3 encoder module: nine entries the MP3 writer looks
// up at run time. The module keeps one encoder context, prepared by
// MPGE_initializeWork and released by MPGE_endCoder. Every entry returns 0 on
// success and nonzero on failure. All entries, and the input callback they
// call, run on the caller's thread; the module starts no thread of its own and
// prints nothing.
//
// The pull contract: each MPGE_processFrame asks the input callback once for
// exactly one frame of input (kMpgeFrameSamples sample frames in the format
// of the input descriptor), encodes it and appends the result to the output
// file.

#include <cstdint>

// The module's file name, installed in the program's own library folder. The
// build reads the name from this line, so it is stated once.
#define TOLLISK_ENCODER_MODULE_FILE "libtollisk-encoder.so"

extern "C" {

// Called by the encoder for input: fill count bytes at destination. 0 = done.
typedef std::int32_t (*MPGE_InputCallback)(void* destination, std::int32_t count);

// The input descriptor handed over with item MPGE_ITEM_INPUT.
struct MPGE_InputDescriptor {
  MPGE_InputCallback callback;
  std::int32_t totalLength;  // -1: an open-ended stream
  std::int32_t bitsPerSample;
  std::int32_t samplesPerSecond;
  std::int32_t channels;
};

typedef std::int32_t (*MPGE_initializeWork_t)();
// item, value, second value (an address or null).
typedef std::int32_t (*MPGE_setConfigure_t)(std::int32_t item, std::int32_t value, const void* extra);
// Reads back the value of a configured item into *value.
typedef std::int32_t (*MPGE_getConfigure_t)(std::int32_t item, std::int32_t* value);
typedef std::int32_t (*MPGE_detectConfigure_t)();
typedef std::int32_t (*MPGE_processFrame_t)();
typedef std::int32_t (*MPGE_closeCoder_t)();
typedef std::int32_t (*MPGE_endCoder_t)();
// The module's version (major * 256 + minor) and, when text is not null, a
// zero-terminated description of at most textSize bytes.
typedef std::int32_t (*MPGE_getVersion_t)(std::int32_t* version, char* text, std::int32_t textSize);
// One of the MPGE_STATE_ codes.
typedef std::int32_t (*MPGE_getUnitStates_t)(std::int32_t* state);
// Hands every frame encoded so far to the output file (out of the module's
// own buffering), so the file ends on a whole frame. Optional: a writer that
// does not find it goes on without it.
typedef std::int32_t (*MPGE_flushOutput_t)();

}  // extern "C"

// Configuration items.
constexpr std::int32_t MPGE_ITEM_INPUT = 1;      // value MPGE_INPUT_CALLBACK, extra: the descriptor
constexpr std::int32_t MPGE_ITEM_OUTPUT = 2;     // value 0, extra: the output file's path
constexpr std::int32_t MPGE_ITEM_MODE = 3;       // 0 mono, 1 stereo, 2 joint, 3 mid/side, 4 dual channel
constexpr std::int32_t MPGE_ITEM_BITRATE = 4;    // kbps (the minimum when VBR is on)
constexpr std::int32_t MPGE_ITEM_PSYCHO = 8;     // 0 or 1
constexpr std::int32_t MPGE_ITEM_LOWPASS = 9;    // 0 or 1: low-pass filter at 128 kbps and below
constexpr std::int32_t MPGE_ITEM_EMPHASIS = 17;  // 0, 1 or 3
constexpr std::int32_t MPGE_ITEM_VBR = 18;       // variable bit rate with quality 0 to 9

constexpr std::int32_t MPGE_INPUT_CALLBACK = 2;

// Unit states.
constexpr std::int32_t MPGE_STATE_NONE = 0;         // no context
constexpr std::int32_t MPGE_STATE_CONFIGURING = 1;  // initialised, taking items
constexpr std::int32_t MPGE_STATE_READY = 2;        // configuration checked, output open
constexpr std::int32_t MPGE_STATE_FLUSHED = 3;      // closeCoder ran

constexpr std::int32_t kMpgeFrameSamples = 1152;

// MPEG-1 Layer III at 44100 Hz, as the module writes it: the length of the
// frame whose four header bytes are at p, or 0 when they are no such header.
inline std::uint32_t MpgeFrameLength(const std::uint8_t* p) {
  static constexpr std::uint32_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;  // sync, MPEG-1, Layer III
  const std::uint32_t kbps = kKbps[p[2] >> 4];
  if (kbps == 0) return 0;               // free format or a bad index
  if (((p[2] >> 2) & 3) != 0) return 0;  // 44100 Hz only
  if ((p[3] & 3) == 2) return 0;         // reserved emphasis
  const std::uint32_t padding = (p[2] >> 1) & 1;
  return 144000 * kbps / 44100 + padding;
}

// The entries in the order the writer looks them up.
inline constexpr const char* kMpgeEntryNames[9] = {
    "MPGE_initializeWork", "MPGE_setConfigure", "MPGE_getConfigure", "MPGE_detectConfigure", "MPGE_processFrame",
    "MPGE_closeCoder",     "MPGE_endCoder",     "MPGE_getVersion",   "MPGE_getUnitStates",
};
// Looked up after the nine, and only when all nine were found.
inline constexpr const char* kMpgeFlushEntryName = "MPGE_flushOutput";
