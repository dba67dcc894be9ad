// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture format and the records a capture device and the writers share:
// the format description, a capture buffer's header and the device's result
// codes. Types only, so the writers need not know the capture device.

#include <cstdint>

using MMRESULT = std::uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
// No sound server answered, and no device opened in its place: nothing is
// wrong with the request, and a later try may well succeed (a desktop that
// starts its programs before its sound server).
constexpr MMRESULT WAVERR_NOSERVER = 40;

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};

// The fixed capture format: 44100 Hz, 16 bits, stereo.
constexpr WAVEFORMATEX kCaptureFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
// A capture block: a quarter second of the capture format.
constexpr std::uint32_t kCaptureBlockBytes = 44100;
constexpr std::uint32_t kCaptureBlockFrames = kCaptureBlockBytes / 4;

// A recording at 48000 Hz is captured at that rate, so the sound server need
// not resample it; the format is otherwise the same. A block stays a quarter
// second, which at 4 bytes a frame is as many bytes as the rate has hertz.
constexpr std::uint32_t kCaptureRate48k = 48000;
constexpr WAVEFORMATEX CaptureFormatAt(std::uint32_t rate) {
  return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}
constexpr std::uint32_t CaptureBlockBytesAt(std::uint32_t rate) { return rate; }
constexpr std::uint32_t kMaxCaptureBlockBytes = CaptureBlockBytesAt(kCaptureRate48k);
constexpr bool IsCaptureRate(std::uint32_t rate) {
  return rate == kCaptureFormat.nSamplesPerSec || rate == kCaptureRate48k;
}

constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  std::uint32_t dwBufferLength;
  std::uint32_t dwBytesRecorded;  // set by the device when it hands the buffer back
  std::uintptr_t dwUser;          // the ring block the buffer fills
  std::uint32_t dwFlags;
};
