// SPDX-License-Identifier: GPL-3.0-or-later
#include "writers/CMp3File.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "res/SiteAddress.h"
#include "writers/FileTags.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

const char* CMp3File::GetDescription() const { return QT_TRANSLATE_NOOP("Message", "Mpeg-1 Layer 3 Audio Files"); }

unsigned char g_stagingBuffer[kStagingBytes];
std::int32_t g_stagedBytes = 0;
std::int32_t g_frameBytes = 0;

const MPGE_InputDescriptor g_encoderInput = {EncoderInputCallback, -1, 16, 44100, 2};

extern "C" std::int32_t EncoderInputCallback(void* destination, std::int32_t count) {
  if (destination == nullptr || count <= 0) return 0;
  if (g_frameBytes == 0) g_frameBytes = count;
  auto* out = static_cast<unsigned char*>(destination);
  const std::int32_t taken = std::min(count, g_stagedBytes);
  std::memcpy(out, g_stagingBuffer, static_cast<std::size_t>(taken));
  // An encoder asking for more than is staged gets silence for the rest.
  if (taken < count) std::memset(out + taken, 0, static_cast<std::size_t>(count - taken));
  g_stagedBytes -= taken;
  if (g_stagedBytes > 0)
    std::memmove(g_stagingBuffer, g_stagingBuffer + taken, static_cast<std::size_t>(g_stagedBytes));
  return 0;
}

namespace {

constexpr const char kEncoderWarningStart[] =
    "There was a problem initializing GoGo.Dll.  You may need to download this DLL from the Corvane web site (";
constexpr const char kEncoderWarningEnd[] = ").";
constexpr std::uint32_t kUnloadWaitMs = 500;

template <typename Fn>
Fn EntryAs(void* address) {
  return std::bit_cast<Fn>(address);
}

}  // namespace

std::string EncoderWarningText() { return std::string(kEncoderWarningStart) + kMakerSiteAddress + kEncoderWarningEnd; }

std::string DefaultEncoderModulePath() {
  const std::string folder = GetExecutableDirectory();
  if (folder.empty()) return {};
  std::filesystem::path path(folder + "/../" TOLLISK_MODULE_SUBDIR "/" TOLLISK_ENCODER_MODULE_FILE);
  return path.lexically_normal().string();
}

CMp3File::CMp3File(IUserDialogs* dialogs, IDynamicLibrary* library, Waiter wait, std::unique_ptr<IOutputFile> file)
    : CSoundFile(std::move(file)),
      m_pDialogs(dialogs),
      m_pLibrary(library != nullptr ? library : &m_systemLibrary),
      m_wait(std::move(wait)) {
  if (!m_wait) m_wait = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void CMp3File::SetEncoderOptions(std::int32_t mode, std::int32_t bitRate, std::int32_t emphasis, std::int32_t psycho,
                                 std::int32_t lowPass, std::int32_t vbr, std::int32_t vbrQuality) {
  m_nMode = mode;
  m_nBitRate = bitRate;
  m_nEmphasis = emphasis;
  m_bPsycho = psycho;
  m_bLowPass = lowPass;
  m_bVbr = vbr;
  m_nVbrQuality = vbrQuality;
}

int CMp3File::Open(const std::string& directory) {
  if (!CSoundFile::Open(directory)) return 0;

  const std::string modulePath = m_strModulePath.empty() ? DefaultEncoderModulePath() : m_strModulePath;
  m_hLibrary = m_pLibrary->LoadLibrary(modulePath);
  if (m_hLibrary == nullptr) return FailOpen();

  // Every entry is looked up before any is tested, so a failed Open still
  // records all that were found.
  void* entries[9];
  for (int i = 0; i < 9; ++i) entries[i] = m_pLibrary->GetProcAddress(m_hLibrary, kMpgeEntryNames[i]);
  m_entries.initializeWork = EntryAs<MPGE_initializeWork_t>(entries[0]);
  m_entries.setConfigure = EntryAs<MPGE_setConfigure_t>(entries[1]);
  m_entries.getConfigure = EntryAs<MPGE_getConfigure_t>(entries[2]);
  m_entries.detectConfigure = EntryAs<MPGE_detectConfigure_t>(entries[3]);
  m_entries.processFrame = EntryAs<MPGE_processFrame_t>(entries[4]);
  m_entries.closeCoder = EntryAs<MPGE_closeCoder_t>(entries[5]);
  m_entries.endCoder = EntryAs<MPGE_endCoder_t>(entries[6]);
  m_entries.getVersion = EntryAs<MPGE_getVersion_t>(entries[7]);
  m_entries.getUnitStates = EntryAs<MPGE_getUnitStates_t>(entries[8]);
  if (!AllEntriesFound()) return FailOpen();
  m_flushOutput = EntryAs<MPGE_flushOutput_t>(m_pLibrary->GetProcAddress(m_hLibrary, kMpgeFlushEntryName));

  if (m_entries.initializeWork() != 0) return FailOpen();

  struct Item {
    std::int32_t item;
    std::int32_t value;
    const void* extra;
  };
  const Item items[] = {
      {MPGE_ITEM_INPUT, MPGE_INPUT_CALLBACK, &g_encoderInput},
      {MPGE_ITEM_OUTPUT, 0, m_strFileName.c_str()},
      {MPGE_ITEM_MODE, m_nMode, nullptr},
      {MPGE_ITEM_BITRATE, m_nBitRate, nullptr},
      {MPGE_ITEM_EMPHASIS, m_nEmphasis, nullptr},
      {MPGE_ITEM_PSYCHO, m_bPsycho, nullptr},
      {MPGE_ITEM_LOWPASS, m_bLowPass, nullptr},
      {MPGE_ITEM_VBR, m_nVbrQuality, nullptr},
  };
  const int itemCount = m_bVbr != 0 ? 8 : 7;
  for (int i = 0; i < itemCount; ++i)
    if (m_entries.setConfigure(items[i].item, items[i].value, items[i].extra) != 0) return FailOpen();

  if (m_entries.detectConfigure() != 0) return FailOpen();

  m_bFirstWrite = 1;
  m_nFramesWritten = 0;
  // A new recording starts with nothing staged: what the last one left behind
  // (less than one pull) belongs to that recording, not to this file. The
  // learnt pull size holds, the input format being the same.
  g_stagedBytes = 0;
  return 1;
}

int CMp3File::FailOpen() {
  // The library and the entries stay until Close, which the owner calls next;
  // the encoder never got to the temporary file, which goes now.
  RemoveFailedFile();
  if (m_pDialogs != nullptr)
    m_pDialogs->MessageBox(nullptr, EncoderWarningText(), std::string(), MB_ICONWARNING | MB_OK);
  return 0;
}

int CMp3File::Write(const void* data, std::uint32_t byteCount) {
  if (!CSoundFile::Write(data, byteCount)) return 0;
  // The block that failed last time, offered again: what of it was staged
  // then is skipped now.
  const std::uint32_t skip = std::min(m_nTakenOfFailedBlock, byteCount);
  m_nTakenOfFailedBlock = 0;
  const auto* source = static_cast<const unsigned char*>(data) + skip;
  std::uint32_t remaining = byteCount - skip;
  const auto fail = [&] {
    m_nTakenOfFailedBlock = byteCount - remaining;
    return 0;
  };
  for (;;) {
    // Stage what fits; when the encoder has refused frames the area may be
    // full, and the rest of the block is then refused rather than written
    // past its end.
    const auto room = static_cast<std::uint32_t>(kStagingBytes - g_stagedBytes);
    if (room == 0 && remaining > 0) return fail();
    const std::uint32_t n = std::min(room, remaining);
    std::memcpy(g_stagingBuffer + g_stagedBytes, source, n);
    g_stagedBytes += static_cast<std::int32_t>(n);
    source += n;
    remaining -= n;

    // The encoder pulls during each call; until the first pull has taught the
    // pull size the comparison holds whatever is staged.
    while (g_stagedBytes >= g_frameBytes && g_stagedBytes > 0) {
      const std::int32_t before = g_stagedBytes;
      if (m_entries.processFrame() != 0) return fail();
      // An encoder that takes nothing would keep this loop going for ever.
      if (g_stagedBytes >= before) return fail();
    }
    if (remaining == 0) break;
  }
  // The first block's frames go to the file at once: a disk that takes
  // nothing shows at the start of the take, not at the first update.
  if ((m_bFirstWrite || UpdateDue()) && m_flushOutput != nullptr) {
    // Frames the encoder could not hand to the file are lost: a failed write.
    if (m_flushOutput() != 0) return 0;
    (void)m_file->StartSync();  // only pushes the bytes to the disk sooner
  }
  m_bFirstWrite = 0;
  m_nFramesWritten += byteCount / 4;
  return 1;
}

int CMp3File::Close() {
  const int wasOpen = IsOpen();
  (void)CSoundFile::Close();
  const int result = EndEncoder();
  // A file the encoder could not finish stays as it is. One whose tag finds
  // no room keeps its sound; that is a failure only when marks are lost.
  int tagged = 1;
  if (wasOpen && result && !InsertTag()) {
    Diagnostic("mp3: the tag found no room");
    tagged = Marks().empty() ? 1 : 0;
  }
  // The lock on the temporary file is kept until the encoder and the tag are done.
  (void)m_file->Close();
  return result && tagged ? 1 : 0;
}

int CMp3File::InsertTag() {
  CStartStamp stamp;
  const bool timed = HasStartTime() && MakeStartStamp(StartTime(), &stamp);
  const auto rate = static_cast<std::uint64_t>(g_encoderInput.samplesPerSecond);
  const auto ms = [rate](std::uint64_t frames) {
    const std::uint64_t v = frames * 1000 / rate;
    return static_cast<std::uint32_t>(v > 0xFFFFFFFEu ? 0xFFFFFFFEu : v);
  };
  std::vector<CMarkMs> marks;
  for (const Mark& m : Marks())
    marks.push_back(CMarkMs{ms(m.frame < m_nFramesWritten ? m.frame : m_nFramesWritten), m.label});
  const std::vector<std::uint8_t> tag = BuildId3Tag(timed ? &stamp : nullptr, marks, ms(m_nFramesWritten), kTagMultiple);
  return m_file->InsertAtStart(tag.data(), tag.size());
}

int CMp3File::EndEncoder() {
  if (m_hLibrary == nullptr) return 1;

  int result = 1;
  // After a partial lookup the encoder was never started, and no entry that
  // was not found may be called: only the library is unloaded then.
  if (AllEntriesFound()) {
    m_entries.closeCoder();
    const std::int32_t ended = m_entries.endCoder();
    m_wait(kUnloadWaitMs);
    result = ended == 0 ? 1 : 0;
  }
  m_pLibrary->FreeLibrary(m_hLibrary);
  m_hLibrary = nullptr;
  m_entries = Entries();
  m_flushOutput = nullptr;
  return result;
}

int CMp3File::AllEntriesFound() const {
  const Entries& e = m_entries;
  return e.initializeWork && e.setConfigure && e.getConfigure && e.detectConfigure && e.processFrame && e.closeCoder &&
                 e.endCoder && e.getVersion && e.getUnitStates
             ? 1
             : 0;
}
