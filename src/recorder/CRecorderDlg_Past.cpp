// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the past: what the ring holds at one moment goes to a file of its
// own, while capture goes on and any recording runs on untouched; and where a
// take begins when it should begin after the last pause.

#include "recorder/CRecorderDlg.h"

#include "platform/ui/Translation.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "recorder/WriterFactory.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <new>

namespace {

const char kPastFailedText[] =
    QT_TRANSLATE_NOOP("Message",
                      "There was an error trying to write the last seconds to a file!  Please be sure that you have "
                      "enough disk space and that the folder is not write-protected.");
const char kPastFailedCaption[] = QT_TRANSLATE_NOOP("Message", "File writing error");
// The message line after a save: the seconds saved and the file's name.
const char kPastSavedMessage[] = QT_TRANSLATE_NOOP("Main", "Saved the last %1 s as %2");
// Not a fault of the disk: the folder holds every name tried (a hundred in one second).
const char kPastNamesTakenText[] =
    QT_TRANSLATE_NOOP("Message",
                      "The last seconds were not saved: the folder '%1' already holds every automatic name of this "
                      "second, '%2' and its numbered names.");

}  // namespace

std::uint32_t CRecorderDlg::TakeStartOffset() const {
  if (StartAtPause == 0 || m_nBlocks == 0 || m_blockLevels.size() != m_nBlocks) return 0;
  double seconds = 2;
  if (!ParsePauseSeconds(PauseSecs, &seconds)) seconds = 2;
  const std::uint32_t count = ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks);
  // The levels oldest first; the ring's indices wrap.
  std::vector<float> levels(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t block = (m_nOldest + i) % m_nBlocks;
    float& level = m_blockLevels[block];
    if (std::isnan(level))
      level = ring::BlockLevelDb(reinterpret_cast<const std::int16_t*>(m_pRing + std::size_t{block} * m_nBlockBytes),
                                 m_nBlockBytes / 2);
    levels[i] = level;
  }
  return ring::StartAfterLastPause(levels, ring::PauseBlocks(seconds));
}

LRESULT CRecorderDlg::OnSavePastCommand(WPARAM, LPARAM) {
  (void)SavePast();
  return 0;
}

int CRecorderDlg::SavePast(PastDone done) {
  const auto told = [&done](PastResult result) {
    if (done) done(result);
    return result == PastResult::kSaved ? 1 : 0;
  };
  if (!m_bDeviceOpen || m_pRing == nullptr) return told(PastResult::kNothingHeld);
  // Sound heard before the press that still waits in the device belongs to the past.
  if (RunBehindWaitingCapture(ID_TRAY_SAVE_PAST)) {
    m_behindSaves.push_back(std::move(done));
    return 0;
  }
  const std::uint32_t buffered = ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks);
  const std::uint32_t skip = TakeStartOffset();
  if (buffered == 0 || skip >= buffered) return told(PastResult::kNothingHeld);
  std::uint32_t start = (m_nOldest + skip) % m_nBlocks;
  std::unique_ptr<CSoundFile> file;
  try {
    file = m_services.createWriter ? m_services.createWriter(*this, m_services.dialogs)
                                   : CreateConfiguredWriter(*this, m_services.dialogs);
  } catch (const std::bad_alloc&) {
    file.reset();
  }
  if (!file) return told(PastResult::kFailed);
  // Creating the writer may have run a nested loop (the encoder's warning):
  // the ring moved on meanwhile, and a start it has overwritten becomes the oldest.
  if (ring::PendingCount(start, m_nOldest, m_nBlocks) >= ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks))
    start = m_nOldest;
  if (!m_bDeviceOpen || !file->Open(RecordingDirectory)) {
    (void)file->Close();
    file.reset();
    (void)told(PastResult::kFailed);
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, kPastFailedText, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  CPastSave save;
  save.file = std::move(file);
  save.read = start;
  save.end = m_nWrite;
  save.blocks = ring::PendingCount(save.end, save.read, m_nBlocks);
  save.done = std::move(done);
  m_pastSaves.push_back(std::move(save));
  // A save already runs (this came from one of its nested loops): it writes
  // this one when it is done, and capture keeps this one's blocks till then.
  if (m_pastSaves.size() > 1) {
    Diagnostic("past-queued");
    return 1;
  }
  const int saved = FinishFirstPast();
  while (SavingPast()) (void)FinishFirstPast();
  return saved;
}

int CRecorderDlg::FinishFirstPast() {
  Diagnostic("past-begin");
  // The queue only grows at its end while this runs, so the first stays put.
  CPastSave& save = m_pastSaves.front();
  QElapsedTimer slice;
  slice.start();
  // Arrivals handled between slices may write ahead (before a block is
  // reused) or, when that fails, end the save early: the indices are read anew.
  while (save.read != save.end && !save.failed) {
    // Written as the final drain of a recording writes, in its slice time.
    if (!WriteRingRun(*save.file, &save.read, save.end)) save.failed = true;
    if (save.read != save.end && !save.failed && slice.elapsed() >= m_nFlushSliceMs) {
      QCoreApplication::processEvents();
      slice.restart();
    }
  }
  // On the disk before it is named, as every take is. Another save asked for
  // meanwhile joins the queue behind this one.
  const int closed = save.file->Close();
  const int synced = closed && save.file->SyncFile([] { QCoreApplication::processEvents(); });
  Diagnostic("past-end");
  int saved = 0, allTaken = 0;
  std::string path;
  if (!save.failed && synced && FileHoldsSound(*save.file))
    saved = SaveUnderAutomaticName(*save.file, RecordingDirectory, &path, kPastNames, &allTaken);
  // Whatever reached it is kept in the trash; a file the disk could not
  // confirm keeps its temporary name, where the next start's recovery looks.
  if (!saved && !(closed && !synced)) DiscardFile(*save.file);
  CPastSave ended = std::move(save);
  m_pastSaves.pop_front();
  if (ended.done) ended.done(saved ? PastResult::kSaved : PastResult::kFailed);
  if (!saved) {
    const std::string text =
        allTaken ? FillArgs(Tr("Message", kPastNamesTakenText), {RecordingDirectory, path.substr(path.rfind('/') + 1)})
                 : std::string(kPastFailedText);
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, text, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  OnPastSaved(path, ended.blocks);
  return 1;
}

void CRecorderDlg::WritePastBlocks(CPastSave& save, std::uint32_t count) {
  for (; count > 0 && !save.failed; --count) {
    if (save.file->Write(m_pRing + static_cast<std::size_t>(save.read) * m_nBlockBytes, m_nBlockBytes))
      save.read = (save.read + 1) % m_nBlocks;
    else
      save.failed = true;
  }
}

void CRecorderDlg::FinishPastNow() {
  for (CPastSave& save : m_pastSaves) WritePastBlocks(save, ring::PendingCount(save.end, save.read, m_nBlocks));
}

void CRecorderDlg::WritePastBeforeReuse(std::uint32_t block) {
  for (CPastSave& save : m_pastSaves) {
    // The block is still to be written when it lies in read .. end-1.
    const std::uint32_t before = ring::PendingCount(block, save.read, m_nBlocks);
    if (before < ring::PendingCount(save.end, save.read, m_nBlocks)) WritePastBlocks(save, before + 1);
  }
}

void CRecorderDlg::OnPastSaved(const std::string& path, std::uint32_t blocks) {
  const std::string line =
      FillArgs(Tr("Main", kPastSavedMessage), {FormatDecimal(blocks * 0.25, 2), path.substr(path.rfind('/') + 1)});
  Diagnostic(("past-saved " + std::to_string(blocks) + " " + path).c_str());
  // A recording shows its elapsed time on the line; it is not interrupted.
  if (!m_pSoundFile) SetDlgItemText(IDC_MESSAGE, line);
  // Saved on a key the user may have pressed from anywhere: the desktop says so.
  Notify(kSavedNotice, path);
}
