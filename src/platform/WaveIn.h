#pragma once
// The capture device: the steps of a wave-input device, behind one interface
// so the ring runs against the real backends and against a simulated device.
//
// Threads: every function is called on the user-interface thread. A backend
// fills the queued buffers on a thread of its own, touches no memory but the
// buffers queued with it, and hands each filled buffer back by posting
// MM_WIM_DATA (wParam: the device, lParam: the WAVEHDR*) to the target window,
// in the order the buffers were queued.

#include <QObject>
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

class IWaveIn {
 public:
  virtual ~IWaveIn() = default;
  // Opens the device for the format; filled buffers go to target as MM_WIM_DATA.
  virtual MMRESULT Open(const WAVEFORMATEX& format, QObject* target) = 0;
  virtual MMRESULT PrepareHeader(WAVEHDR* header) = 0;
  // Queues the buffer behind the others.
  virtual MMRESULT AddBuffer(WAVEHDR* header) = 0;
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
  // Hands every queued buffer back (MM_WIM_DATA), the partly filled one with its bytes.
  virtual MMRESULT Reset() = 0;
  virtual MMRESULT UnprepareHeader(WAVEHDR* header) = 0;
  virtual MMRESULT Close() = 0;
};
