// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 encoder module over libmp3lame. It keeps one encoder context at a
// time; the MP3 writer drives it through the nine entries of MpgeApi.h.
// Output is gathered in the module's own buffer, so a frame costs no system
// call of its own; the first frame is rewritten with the Info tag at the end, which
// lets players show the exact length.
//
// A write the file refuses (a full disk) ends the output, and the file is cut
// back to the end of its last whole frame: the module follows the frame
// headers of what it writes, so it knows where each frame ends.

#include "encoder/MpgeApi.h"

#include <lame/lame.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

// Turns 16-bit stereo PCM, pulled from the caller's callback one frame at a time, into an MP3
// file. A run goes through initializeWork, setConfigure for each item, detectConfigure,
// processFrame until the input ends, closeCoder and endCoder. The entries share one global context
// whose state field moves from configuring to ready to flushed, and entries called in the wrong
// state return 1. Nothing locks that context, so calls must not overlap. A failed write is
// remembered in the context, so endCoder still reports it at the end.
#define MPGE_EXPORT __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kFrameBytes = kMpgeFrameSamples * 2 * 2;  // 16-bit stereo
// LAME's own bound for one call: 1.25 * samples + 7200.
constexpr int kMp3BufferBytes = kMpgeFrameSamples * 5 / 4 + 7200;
constexpr std::size_t kFileBufferBytes = 1 << 16;
// Frame ends remembered: more than the buffer and one encoder call can hold
// of the shortest frames (104 bytes at 32 kbps).
constexpr std::size_t kTrackedFrameEnds = 1024;
static_assert(kTrackedFrameEnds * 104 > kFileBufferBytes + kMp3BufferBytes);
constexpr std::int32_t kVersion = 0x0100;

constexpr std::int32_t kLayer3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

struct EncoderContext {
  lame_global_flags* lame = nullptr;
  MPGE_InputDescriptor input{};
  bool haveInput = false;
  std::string outputPath;
  std::int32_t mode = 1;
  std::int32_t bitrate = 128;
  std::int32_t emphasis = 0;
  std::int32_t psycho = 1;
  std::int32_t lowpass = 0;
  std::int32_t vbr = 0;
  std::int32_t vbrQuality = 0;
  std::int32_t state = MPGE_STATE_CONFIGURING;
  int fd = -1;
  bool writeFailed = false;
  unsigned char fileBuffer[kFileBufferBytes];
  std::size_t buffered = 0;
  std::uint64_t onDisk = 0;  // bytes the file holds, all of them before the buffer's
  // The frames of the output, followed as it is produced: bytes produced so
  // far, where the next frame's header starts and how much of it was seen,
  // and the ends of the latest frames (a ring, in order).
  std::uint64_t produced = 0;
  std::uint64_t nextFrame = 0;
  unsigned char header[4] = {};
  int headerBytes = 0;
  bool framesKnown = true;  // false after a header this module does not write
  std::uint64_t frameEnds[kTrackedFrameEnds] = {};
  std::size_t frameEndCount = 0;
  alignas(16) short pcm[kMpgeFrameSamples * 2];
  unsigned char mp3[kMp3BufferBytes];
};

// The one context of this module; the entries carry no handle.
EncoderContext* g_context = nullptr;

void Silent(const char*, va_list) {}

bool IsLayer3Bitrate(std::int32_t kbps) {
  for (std::int32_t b : kLayer3Bitrates)
    if (b == kbps) return true;
  return false;
}

void FollowFrames(EncoderContext* c, const unsigned char* data, std::size_t count) {
  const std::uint64_t start = c->produced;
  c->produced += count;
  while (c->framesKnown) {
    std::uint64_t at = c->nextFrame + static_cast<std::uint64_t>(c->headerBytes);
    for (; c->headerBytes < 4 && at < c->produced; ++at) c->header[c->headerBytes++] = data[at - start];
    if (c->headerBytes < 4) return;
    const std::uint32_t length = MpgeFrameLength(c->header);
    if (length == 0) {
      c->framesKnown = false;  // the frames known so far still count
      return;
    }
    c->nextFrame += length;
    c->headerBytes = 0;
    c->frameEnds[c->frameEndCount++ % kTrackedFrameEnds] = c->nextFrame;
  }
}

// The end of the last frame wholly within the first `length` bytes.
std::uint64_t LastWholeFrameEnd(const EncoderContext* c, std::uint64_t length) {
  const std::size_t kept = c->frameEndCount < kTrackedFrameEnds ? c->frameEndCount : kTrackedFrameEnds;
  for (std::size_t i = 1; i <= kept; ++i) {
    const std::uint64_t end = c->frameEnds[(c->frameEndCount - i) % kTrackedFrameEnds];
    if (end <= length) return end;
  }
  return 0;
}

// The file took less than it was given: nothing more is written, and what
// it holds ends on a whole frame, as a repair would leave it.
void EndOutputAfterRefusal(EncoderContext* c) {
  c->writeFailed = true;
  c->buffered = 0;
  const std::uint64_t cut = LastWholeFrameEnd(c, c->onDisk);
  int r;
  do {
    r = ::ftruncate(c->fd, static_cast<off_t>(cut));
  } while (r != 0 && errno == EINTR);
  if (r == 0) c->onDisk = cut;
}

bool FlushBuffer(EncoderContext* c) {
  if (c->writeFailed) return false;
  std::size_t done = 0;
  while (done < c->buffered) {
    const ssize_t w = ::write(c->fd, c->fileBuffer + done, c->buffered - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  c->onDisk += done;
  if (done < c->buffered) {
    EndOutputAfterRefusal(c);
    return false;
  }
  c->buffered = 0;
  return true;
}

bool WriteAll(EncoderContext* c, const unsigned char* data, int count) {
  if (c->writeFailed) return false;
  if (count <= 0) return true;
  auto n = static_cast<std::size_t>(count);
  FollowFrames(c, data, n);
  while (n > 0) {
    const std::size_t piece = n < kFileBufferBytes - c->buffered ? n : kFileBufferBytes - c->buffered;
    std::memcpy(c->fileBuffer + c->buffered, data, piece);
    c->buffered += piece;
    data += piece;
    n -= piece;
    if (c->buffered == kFileBufferBytes && !FlushBuffer(c)) return false;
  }
  return true;
}

// Rewrites the first frame in place with the tag; the file's end stays.
bool WriteAtStart(EncoderContext* c, const unsigned char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t w = ::pwrite(c->fd, data + done, count - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// The output is normally the new, empty file the writer has just created and
// holds; it is opened without truncating it, which on some file systems would
// make closing it wait for the disk. Anything already in it is cut off.
int OpenOutput(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Release(EncoderContext* c) {
  if (c->fd >= 0) ::close(c->fd);
  if (c->lame != nullptr) lame_close(c->lame);
  delete c;
}

MPEG_mode LameMode(std::int32_t mode) {
  switch (mode) {
    case 0: return MONO;
    case 2:
    case 3: return JOINT_STEREO;  // mid/side is joint stereo with M/S forced
    default: return STEREO;       // 1, and 4: LAME codes dual channel as plain L/R stereo
  }
}

// Hands the settings to LAME; lame_init_params must follow all the setters, as it derives the
// encoder's working parameters from them. The low-pass choice depends on the bitrate too: with
// lowpass 1, a bitrate of 128 gets LAME's cutoff, while 160 runs without the filter.
bool ApplyConfiguration(EncoderContext* c) {
  lame_global_flags* g = c->lame;
  lame_set_num_channels(g, c->input.channels);
  lame_set_in_samplerate(g, c->input.samplesPerSecond);
  // Keep MPEG-1 at every bitrate; LAME would otherwise resample low ones.
  lame_set_out_samplerate(g, 44100);
  lame_set_mode(g, LameMode(c->mode));
  lame_set_force_ms(g, c->mode == 3 ? 1 : 0);
  lame_set_emphasis(g, c->emphasis);
  // Quality 3 is LAME's default with its psychoacoustic model; 9 turns the model off.
  lame_set_quality(g, c->psycho != 0 ? 3 : 9);
  // 0 lets LAME choose its cutoff for the bitrate; -1 disables the filter.
  lame_set_lowpassfreq(g, (c->lowpass != 0 && c->bitrate <= 128) ? 0 : -1);
  if (c->vbr != 0) {
    lame_set_VBR(g, vbr_default);
    lame_set_VBR_quality(g, static_cast<float>(c->vbrQuality));
    // With a variable bitrate the configured bitrate becomes the lower bound instead of the
    // constant rate.
    lame_set_VBR_min_bitrate_kbps(g, c->bitrate);
  } else {
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, c->bitrate);
  }
  lame_set_bWriteVbrTag(g, 1);
  lame_set_findReplayGain(g, 0);
  lame_set_write_id3tag_automatic(g, 0);
  if (lame_init_params(g) < 0) return false;
  // processFrame passes exactly kMpgeFrameSamples per call, so a configuration with another frame
  // length is refused, such as the 576 samples of MPEG-2 Layer III.
  return lame_get_framesize(g) == kMpgeFrameSamples;
}

}  // namespace

extern "C" {

MPGE_EXPORT std::int32_t MPGE_initializeWork() {
  if (g_context != nullptr) {
    // A context left over from an unfinished run: drop it, file and all.
    Release(g_context);
    g_context = nullptr;
  }
  auto* c = new (std::nothrow) EncoderContext;
  if (c == nullptr) return 1;
  c->lame = lame_init();
  if (c->lame == nullptr) {
    delete c;
    return 1;
  }
  // Without these handlers LAME prints its messages to the host program's standard error.
  lame_set_errorf(c->lame, Silent);
  lame_set_debugf(c->lame, Silent);
  lame_set_msgf(c->lame, Silent);
  g_context = c;
  return 0;
}

// Accepts items in any order, and a later value replaces an earlier one, but only until
// detectConfigure succeeds. A refused value leaves the previous setting in place.
MPGE_EXPORT std::int32_t MPGE_setConfigure(std::int32_t item, std::int32_t value, const void* extra) {
  EncoderContext* c = g_context;
  if (c == nullptr || c->state != MPGE_STATE_CONFIGURING) return 1;
  switch (item) {
    case MPGE_ITEM_INPUT:
      if (value != MPGE_INPUT_CALLBACK || extra == nullptr) return 1;
      c->input = *static_cast<const MPGE_InputDescriptor*>(extra);
      c->haveInput = true;
      return 0;
    case MPGE_ITEM_OUTPUT: {
      const char* path = static_cast<const char*>(extra);
      if (path == nullptr || *path == 0) return 1;
      try {
        // The path is copied, so the caller's string need not outlive the call. The copy can throw
        // when memory runs out, and an exception must not leave a C entry.
        c->outputPath = path;
      } catch (...) {
        return 1;
      }
      return 0;
    }
    case MPGE_ITEM_MODE:
      if (value < 0 || value > 4) return 1;
      c->mode = value;
      return 0;
    case MPGE_ITEM_BITRATE:
      // Only the sign is checked here; 100, for example, is accepted now and makes detectConfigure
      // fail against the Layer III table.
      if (value <= 0) return 1;
      c->bitrate = value;
      return 0;
    case MPGE_ITEM_EMPHASIS:
      if (value != 0 && value != 1 && value != 3) return 1;
      c->emphasis = value;
      return 0;
    case MPGE_ITEM_PSYCHO:
      if (value != 0 && value != 1) return 1;
      c->psycho = value;
      return 0;
    case MPGE_ITEM_LOWPASS:
      if (value != 0 && value != 1) return 1;
      c->lowpass = value;
      return 0;
    case MPGE_ITEM_VBR:
      if (value < 0 || value > 9) return 1;
      // Quality 0 is a valid choice, so a separate flag records that VBR was asked for. No item
      // clears it again; a new context starts with it off.
      c->vbr = 1;
      c->vbrQuality = value;
      return 0;
    default: return 1;
  }
}

// Reads settings back in any state. For the input and the output it only tells whether they were
// set, not the descriptor or the path.
MPGE_EXPORT std::int32_t MPGE_getConfigure(std::int32_t item, std::int32_t* value) {
  EncoderContext* c = g_context;
  if (c == nullptr || value == nullptr) return 1;
  switch (item) {
    case MPGE_ITEM_INPUT:
      if (!c->haveInput) return 1;
      *value = MPGE_INPUT_CALLBACK;
      return 0;
    case MPGE_ITEM_OUTPUT:
      if (c->outputPath.empty()) return 1;
      *value = 0;
      return 0;
    case MPGE_ITEM_MODE: *value = c->mode; return 0;
    case MPGE_ITEM_BITRATE: *value = c->bitrate; return 0;
    case MPGE_ITEM_EMPHASIS: *value = c->emphasis; return 0;
    case MPGE_ITEM_PSYCHO: *value = c->psycho; return 0;
    case MPGE_ITEM_LOWPASS: *value = c->lowpass; return 0;
    case MPGE_ITEM_VBR:
      // Returning 1 keeps "VBR is off" apart from quality 0.
      if (c->vbr == 0) return 1;
      *value = c->vbrQuality;
      return 0;
    default: return 1;
  }
}

MPGE_EXPORT std::int32_t MPGE_detectConfigure() {
  EncoderContext* c = g_context;
  if (c == nullptr || c->state != MPGE_STATE_CONFIGURING) return 1;
  const MPGE_InputDescriptor& in = c->input;
  if (!c->haveInput || in.callback == nullptr || in.totalLength != -1 || in.bitsPerSample != 16 ||
      in.samplesPerSecond != 44100 || in.channels != 2)
    return 1;
  if (c->outputPath.empty() || !IsLayer3Bitrate(c->bitrate)) return 1;
  if (!ApplyConfiguration(c)) return 1;
  c->fd = OpenOutput(c->outputPath);
  if (c->fd < 0) return 1;
  c->state = MPGE_STATE_READY;
  return 0;
}

MPGE_EXPORT std::int32_t MPGE_processFrame() {
  EncoderContext* c = g_context;
  if (c == nullptr || c->state != MPGE_STATE_READY) return 1;
  // A nonzero result means no frame was delivered: nothing is encoded and the state stays ready,
  // so closeCoder can still finish the file.
  if (c->input.callback(c->pcm, kFrameBytes) != 0) return 1;
  int n = lame_encode_buffer_interleaved(c->lame, c->pcm, kMpgeFrameSamples, c->mp3, kMp3BufferBytes);
  if (n < 0) return 1;
  return WriteAll(c, c->mp3, n) ? 0 : 1;
}

MPGE_EXPORT std::int32_t MPGE_flushOutput() {
  EncoderContext* c = g_context;
  if (c == nullptr || c->state != MPGE_STATE_READY || c->fd < 0) return 1;
  return FlushBuffer(c) ? 0 : 1;
}

MPGE_EXPORT std::int32_t MPGE_closeCoder() {
  EncoderContext* c = g_context;
  if (c == nullptr || c->state != MPGE_STATE_READY) return 1;
  c->state = MPGE_STATE_FLUSHED;
  int n = lame_encode_flush(c->lame, c->mp3, kMp3BufferBytes);
  if (n < 0) {
    c->writeFailed = true;
    return 1;
  }
  if (!WriteAll(c, c->mp3, n) || !FlushBuffer(c)) return 1;
  return c->writeFailed ? 1 : 0;
}

MPGE_EXPORT std::int32_t MPGE_endCoder() {
  EncoderContext* c = g_context;
  if (c == nullptr) return 1;
  std::int32_t result = 0;
  if (c->state == MPGE_STATE_READY) MPGE_closeCoder();
  if (c->state != MPGE_STATE_FLUSHED) result = 1;  // never configured: no file was written
  if (c->fd >= 0) {
    // After a refused write the first frame keeps the placeholder: a tag
    // would count frames the file does not hold.
    if (c->state == MPGE_STATE_FLUSHED && !c->writeFailed) {
      unsigned char tag[8192];
      std::size_t n = lame_get_lametag_frame(c->lame, tag, sizeof tag);
      if (n > sizeof tag) {
        result = 1;
      } else if (n > 0) {
        if (!WriteAtStart(c, tag, n)) result = 1;
      }
    }
    const int closed = ::close(c->fd);
    c->fd = -1;
    if (closed != 0) result = 1;
  }
  if (c->writeFailed) result = 1;
  Release(c);
  g_context = nullptr;
  return result;
}

// Needs no context, and either output may be left out. The version splits into bytes: 0x0100 gives
// 1 and 0, shown as "1.0". Text too long for textSize is cut and still terminated.
MPGE_EXPORT std::int32_t MPGE_getVersion(std::int32_t* version, char* text, std::int32_t textSize) {
  if (version != nullptr) *version = kVersion;
  if (text != nullptr && textSize > 0)
    std::snprintf(text, static_cast<std::size_t>(textSize), "Tollisk encoder %d.%d over LAME %s", kVersion >> 8,
                  kVersion & 0xff, get_lame_version());
  return 0;
}

MPGE_EXPORT std::int32_t MPGE_getUnitStates(std::int32_t* state) {
  if (state == nullptr) return 1;
  *state = g_context == nullptr ? MPGE_STATE_NONE : g_context->state;
  return 0;
}

}  // extern "C"

// These checks stop the build when an entry's signature drifts from the function type declared for
// it in the API header.
static_assert(std::is_same_v<decltype(&MPGE_initializeWork), MPGE_initializeWork_t>);
static_assert(std::is_same_v<decltype(&MPGE_setConfigure), MPGE_setConfigure_t>);
static_assert(std::is_same_v<decltype(&MPGE_getConfigure), MPGE_getConfigure_t>);
static_assert(std::is_same_v<decltype(&MPGE_detectConfigure), MPGE_detectConfigure_t>);
static_assert(std::is_same_v<decltype(&MPGE_processFrame), MPGE_processFrame_t>);
static_assert(std::is_same_v<decltype(&MPGE_closeCoder), MPGE_closeCoder_t>);
static_assert(std::is_same_v<decltype(&MPGE_endCoder), MPGE_endCoder_t>);
static_assert(std::is_same_v<decltype(&MPGE_getVersion), MPGE_getVersion_t>);
static_assert(std::is_same_v<decltype(&MPGE_getUnitStates), MPGE_getUnitStates_t>);
static_assert(std::is_same_v<decltype(&MPGE_flushOutput), MPGE_flushOutput_t>);
