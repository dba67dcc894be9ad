// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The WAV formats the recorder writes and the conversion of capture sound
// (16-bit signed little-endian stereo at 44100 Hz, or at 48000 Hz for a
// recording at that rate) into them. Plain functions
// over byte buffers; the writer runs them inside the block handler, so none
// of them allocates.

#include <cstddef>
#include <cstdint>

// Stored setting index -> value for CWavFile::SetFormat. An index outside the
// choices maps to the first choice.
int WavFreqToRate(std::int32_t index);         // 0 44100, 1 22050, 2 11025, 3 48000
int WavBitDepthToBits(std::int32_t index);     // 0 16, 1 8
int WavChannelToChannels(std::int32_t index);  // 0 stereo (2), 1 mono (1)

// One of the sixteen formats: 44100/22050/11025/48000 Hz, 16/8 bits, 2/1 channels.
bool IsSupportedWavFormat(int channels, int bits, int rate);
// The rate a recording at `rate` is captured at: 48000 for 48000, else 44100.
int CaptureRateFor(int rate);
// The format is the capture format itself: nothing to convert.
bool IsCaptureWavFormat(int channels, int bits, int rate);

// The frame of a file at `rate` that capture frame captureFrame (counted from
// the file's first) becomes. The sound is handed over a capture block (a
// quarter second) at a time, and the rate stage keeps frames / step of each.
std::uint64_t FileFrameOf(std::uint64_t captureFrame, int rate);

constexpr std::size_t kWavFormatRecordBytes = 16;
// The PCM format record of the "fmt " chunk, little-endian, no extension field.
void BuildWavFormatRecord(int channels, int bits, int rate, std::uint8_t out[kWavFormatRecordBytes]);

// One sample of each stage; inline so the stage loops stay tight.
// (L + R) / 2 summed in 32 bits; C++ division truncates toward zero.
constexpr std::int16_t MixMonoSample(std::int16_t left, std::int16_t right) {
  return static_cast<std::int16_t>((std::int32_t{left} + std::int32_t{right}) / 2);
}
// >> on a negative value is an arithmetic shift, i.e. floor(s / 256).
constexpr std::uint8_t EightBitSample(std::int16_t sample) { return static_cast<std::uint8_t>((sample >> 8) + 128); }

// The stages. Each reads from in and writes from the start of out; out may be
// in, since no stage writes ahead of what it has read.
// Keeps capture frames 0, step, 2*step, ... of `frames` 16-bit stereo frames,
// nothing carried between calls. Returns the frames kept, frames / step.
std::size_t DropFrames(const std::uint8_t* in, std::size_t frames, int step, std::uint8_t* out);
// 16-bit stereo frames -> 16-bit mono samples. Returns the samples written.
std::size_t MixToMono(const std::uint8_t* in, std::size_t frames, std::uint8_t* out);
// 16-bit samples -> unsigned 8-bit samples. Returns the bytes written.
std::size_t ReduceTo8Bits(const std::uint8_t* in, std::size_t samples, std::uint8_t* out);

// Runs the stages the format needs, in the order rate, channels, depth, over
// byteCount bytes of capture sound (whole frames; a trailing partial frame is
// ignored). out must hold byteCount bytes. Returns the bytes written to out;
// 0 for a format that is not supported.
std::size_t ConvertCaptureSound(const void* in, std::size_t byteCount, int channels, int bits, int rate,
                                std::uint8_t* out);
