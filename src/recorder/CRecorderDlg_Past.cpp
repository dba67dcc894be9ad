// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the past: what the ring holds at one moment goes to a file of its
// own, while capture goes on and any recording runs on untouched. The engine
// writes it; the window makes its writer and names it.

#include "recorder/CRecorderDlg.h"

#include "platform/ui/Translation.h"
#include "saving/TakeTexts.h"
#include "past/CPastTier.h"
#include "recorder/CSavePastDlg.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/WriterFactory.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <cmath>
#include <memory>

namespace {

const char kPastFailedText[] =
    QT_TRANSLATE_NOOP("Message",
                      "There was an error trying to write the last seconds to a file!  Please be sure that you have "
                      "enough disk space and that the folder is not write-protected.");
const char kPastFailedCaption[] = QT_TRANSLATE_NOOP("Message", "File writing error");
// The message line after a save: the seconds saved and the file's name.
// A stretch of the clock, which need not reach the present.
// The same across time when nothing was heard (the program did not run).
// The question before the past on disk is removed, and what the line says after.
const char kClearPastText[] =
    QT_TRANSLATE_NOOP("Message", "Remove all the past kept on disk?  The buffer keeps what it holds.");
const char kClearPastCaption[] = QT_TRANSLATE_NOOP("Message", "Clear the Past on Disk");
const char kPastClearedMessage[] = QT_TRANSLATE_NOOP("Main", "The past on disk was removed");
// The buffer's sound is at a rate the writer of the format cannot take (%1: the rate in Hz).
const char kPastOtherRateText[] =
    QT_TRANSLATE_NOOP("Message",
                      "The past was not saved: the buffer holds sound at %1 Hz, which this format cannot be made "
                      "from.  Choose another format, or save again once the recording has ended.");
// Not a fault of the disk: the folder holds every name tried (a hundred in one second).
const char kPastNamesTakenText[] =
    QT_TRANSLATE_NOOP("Message",
                      "The last seconds were not saved: the folder '%1' already holds every automatic name of this "
                      "second, '%2' and its numbered names.");

}  // namespace

LRESULT CRecorderDlg::OnSavePastCommand(WPARAM, LPARAM) {
  (void)SavePast();
  return 0;
}

LRESULT CRecorderDlg::OnSaveNewCommand(WPARAM, LPARAM) {
  (void)SavePast({}, true);
  return 0;
}

int CRecorderDlg::SavePast(PastDone done, bool sinceLast, CRecorderEngine::CTimelineStretch stretch, int recType) {
  const bool ringOnly = stretch.seconds == 0 && stretch.toMs <= stretch.fromMs;
  const auto told = [&done](PastResult result) {
    if (done) done(result);
    return result == PastResult::kSaved ? 1 : 0;
  };
  std::uint32_t start = 0;
  if (!m_engine.DeviceOpen() || m_engine.Ring() == nullptr) return told(PastResult::kNothingHeld);
  // Sound heard before the press that still waits in the device belongs to the past.
  if (RunBehindWaitingCapture(sinceLast ? ID_TRAY_SAVE_NEW : ID_TRAY_SAVE_PAST)) {
    m_behindSaves.push_back(CBehindSave{std::move(done), stretch, recType});
    return 0;
  }
  // The last seconds may lie on disk alone, before the ring holds anything.
  if (ringOnly && !(sinceLast ? m_engine.SinceLastSaveStart(&start) : m_engine.PastStart(&start)))
    return told(PastResult::kNothingHeld);
  std::unique_ptr<CSoundFile> file = MakeWriter(recType);
  if (!file) return told(PastResult::kFailed);
  // The ring's blocks are of the rate capture runs at: a writer made for
  // another (the settings changed while a take kept capture at its rate, or
  // MP3 asked of sound at 48000 Hz) would hear them too fast or too slow.
  if (file->CaptureBlockBytes() != m_engine.BlockBytes()) {
    (void)told(PastResult::kFailed);
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(
          this, FillArgs(Tr("Message", kPastOtherRateText), {std::to_string(m_engine.CaptureRate())}),
          kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  if (!m_engine.DeviceOpen() || !file->Open(RecordingDirectory)) {
    (void)file->Close();
    file.reset();
    (void)told(PastResult::kFailed);
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, kPastFailedText, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  // Queued behind a save that runs, it is taken: 1 until it is written.
  auto saved = std::make_shared<int>(1);
  const bool lastSeconds = ringOnly || stretch.seconds > 0;
  auto name = [this, saved, done, lastSeconds](const CRecorderEngine::CPastWritten& written) {
    *saved = NamePast(written, done, lastSeconds);
  };
  if (ringOnly) {
    (void)m_engine.QueuePast(std::move(file), start, std::move(name));
    return *saved;
  }
  if (!m_engine.QueueTimeline(&file, stretch, std::move(name))) {
    (void)file->Close();
    DiscardFile(*file);
    return told(PastResult::kNothingHeld);
  }
  return *saved;
}

int CRecorderDlg::KeepWritten(const CRecorderEngine::CPastWritten& written, const CAutoNameRule& rule,
                              std::string* path, int* allTaken) {
  CSoundFile& file = *written.file;
  int saved = 0;
  if (!written.failed && written.synced && FileHoldsSound(file))
    saved = SaveUnderAutomaticName(file, RecordingDirectory, path, rule, allTaken);
  // Whatever reached it is kept in the trash; a file the disk could not
  // confirm keeps its temporary name, where the next start's recovery looks.
  if (!saved && !(written.closed && !written.synced)) DiscardFile(file);
  return saved;
}

int CRecorderDlg::NamePast(const CRecorderEngine::CPastWritten& written, const PastDone& done, bool lastSeconds) {
  int allTaken = 0;
  std::string path;
  const int saved = KeepWritten(written, kPastNames, &path, &allTaken);
  m_sPastSavedAs = saved ? path : std::string();
  if (done) done(saved ? PastResult::kSaved : PastResult::kFailed);
  if (!saved) {
    const std::string text =
        allTaken ? FillArgs(Tr("Message", kPastNamesTakenText), {RecordingDirectory, path.substr(path.rfind('/') + 1)})
                 : std::string(kPastFailedText);
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, text, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  OnPastSaved(path, m_engine.WrittenSeconds(written), written.gapMs, lastSeconds);
  return 1;
}

void CRecorderDlg::OnPastSaved(const std::string& path, double seconds, std::int64_t gapMs, bool lastSeconds) {
  const std::string name = path.substr(path.rfind('/') + 1);
  // Time when nothing was heard is said, never filled.
  const std::string line = PastSavedText(seconds, name, gapMs, lastSeconds);
  Diagnostic(("past-saved " + std::to_string(std::lround(seconds * 4)) + " " + path + " gap-ms " +
              std::to_string(gapMs))
                 .c_str());
  // A recording shows its elapsed time on the line; it is not interrupted.
  if (!TakeFile()) SetDlgItemText(IDC_MESSAGE, line);
  // Saved on a key the user may have pressed from anywhere: the desktop says so.
  Notify(kSavedNotice, path);
  m_bus.EmitSaved(path);
}

void CRecorderDlg::BusSavePast(std::uint32_t seconds, BusReply reply) {
  // The last seconds of the one timeline, as /s SECONDS saves them (0: what the ring holds).
  CRecorderEngine::CTimelineStretch stretch;
  stretch.seconds = seconds;
  (void)SavePast(
      [this, reply = std::move(reply)](PastResult result) {
        if (result == PastResult::kSaved) return reply(CBusAnswer::Done(m_sPastSavedAs));
        if (result == PastResult::kNothingHeld)
          return reply(CBusAnswer::Refused(kBusErrorNothingHeld, "the ring holds no sound yet"));
        reply(CBusAnswer::Refused(kBusErrorFailed, "the last seconds could not be saved"));
      },
      false, stretch);
}

// ---- the past kept on disk ----

void CRecorderDlg::FollowPastTier() {
  CPastTierOptions options;
  options.folder = m_strPastFolder.empty() ? DefaultPastFolder() : m_strPastFolder;
  options.hours = PastHours;
  options.maxBytes = std::uint64_t{PastMaxGB} << 30;
  (void)m_engine.FollowPastTier(&m_pastFolder, options);
}

void CRecorderDlg::OnPastTierFull() {
  Diagnostic("past-tier-full");
  if (!TakeFile()) SetDlgItemText(IDC_MESSAGE, Tr("Main", kPastTierFullMessage));
}

void CRecorderDlg::ClearPastOnDisk() {
  CPastTier* tier = m_engine.PastTier();
  if (tier == nullptr || m_services.dialogs == nullptr) return;
  if (m_services.dialogs->MessageBox(this, kClearPastText, kClearPastCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  tier->Clear();
  m_engine.ForgetTierLevels();
  Diagnostic("past-cleared");
  if (!TakeFile()) SetDlgItemText(IDC_MESSAGE, Tr("Main", kPastClearedMessage));
}

// ---- "Save the Past…": a stretch of the clock ----

LRESULT CRecorderDlg::OnSaveStretchCommand(WPARAM, LPARAM) {
  OpenSavePastDialog();
  return 0;
}

void CRecorderDlg::OpenSavePastDialog() {
  if (!m_pSavePastDlg.isNull()) {
    m_pSavePastDlg->raise();
    m_pSavePastDlg->activateWindow();
    return;
  }
  CSavePastServices services;
  services.dialogs = m_services.dialogs;
  services.held = [this] { return m_engine.TimelineHeld(); };
  services.nowMs = [this] { return m_engine.WallClockNowMs(); };
  services.save = [this](const CSavePastChoice& choice) {
    // A stretch that lies wholly in a gap of what is held is told in the
    // dialog, which stays open; the rest is the saves' own road.
    if (m_engine.TimelineFrames(choice.stretch) == 0) return CSavePastServices::Answer::kNothingHeld;
    auto result = std::make_shared<std::optional<PastResult>>();
    (void)SavePast([result](PastResult r) { *result = r; }, false, choice.stretch, static_cast<int>(choice.recType));
    if (*result == PastResult::kNothingHeld) return CSavePastServices::Answer::kNothingHeld;
    return *result == PastResult::kFailed ? CSavePastServices::Answer::kFailed : CSavePastServices::Answer::kTaken;
  };
  // MP3 is encoded from 44100 Hz.
  const bool mp3 = m_engine.CaptureRate() == 44100;
  CSavePastDlg dialog(std::move(services), ring::HeldSeconds(m_engine.BufferSeconds()),
                      static_cast<std::uint32_t>(RecType), mp3, this);
  m_pSavePastDlg = &dialog;
  (void)dialog.DoModal();
}
