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

int CRecorderDlg::SavePast() {
  if (m_bSavingPast || !m_bDeviceOpen || m_pRing == nullptr) return 0;
  // Sound heard before the press that still waits in the device belongs to the past.
  if (RunBehindWaitingCapture(ID_TRAY_SAVE_PAST)) return 0;
  const std::uint32_t buffered = ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks);
  const std::uint32_t skip = TakeStartOffset();
  if (buffered == 0 || skip >= buffered) return 0;
  std::uint32_t start = (m_nOldest + skip) % m_nBlocks;
  try {
    m_pPastFile = m_services.createWriter ? m_services.createWriter(*this, m_services.dialogs)
                                          : CreateConfiguredWriter(*this, m_services.dialogs);
  } catch (const std::bad_alloc&) {
    m_pPastFile.reset();
  }
  if (!m_pPastFile) return 0;
  // Creating the writer may have run a nested loop (the encoder's warning):
  // the ring moved on meanwhile, and a start it has overwritten becomes the oldest.
  if (ring::PendingCount(start, m_nOldest, m_nBlocks) >= ring::BufferedCount(m_nWrite, m_nOldest, m_nBlocks))
    start = m_nOldest;
  if (!m_bDeviceOpen || !m_pPastFile->Open(RecordingDirectory)) {
    (void)m_pPastFile->Close();
    m_pPastFile.reset();
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, kPastFailedText, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  Diagnostic("past-begin");
  m_bSavingPast = 1;
  m_bPastFailed = 0;
  m_nPastRead = start;
  m_nPastEnd = m_nWrite;
  const std::uint32_t blocks = ring::PendingCount(m_nPastEnd, m_nPastRead, m_nBlocks);
  QElapsedTimer slice;
  slice.start();
  // Arrivals handled between slices may write ahead (before a block is
  // reused) or, when that fails, end the save early: the indices are read anew.
  while (m_nPastRead != m_nPastEnd && !m_bPastFailed) {
    // Written as the final drain of a recording writes, in its slice time.
    if (!WriteRingRun(*m_pPastFile, &m_nPastRead, m_nPastEnd)) m_bPastFailed = 1;
    if (m_nPastRead != m_nPastEnd && !m_bPastFailed && slice.elapsed() >= m_nFlushSliceMs) {
      QCoreApplication::processEvents();
      slice.restart();
    }
  }
  m_bSavingPast = 0;
  // On the disk before it is named, as every take is.
  const int closed = m_pPastFile->Close() && m_pPastFile->SyncFile([] { QCoreApplication::processEvents(); });
  Diagnostic("past-end");
  int saved = 0;
  std::string path;
  if (!m_bPastFailed && closed && FileHoldsSound(*m_pPastFile))
    saved = SaveUnderAutomaticName(*m_pPastFile, RecordingDirectory, &path);
  if (!saved) DiscardFile(*m_pPastFile);  // whatever reached it is kept in the trash
  m_pPastFile.reset();
  if (!saved) {
    if (m_services.dialogs != nullptr)
      m_services.dialogs->MessageBox(this, kPastFailedText, kPastFailedCaption, MB_OK | MB_ICONWARNING);
    return 0;
  }
  OnPastSaved(path, blocks);
  return 1;
}

void CRecorderDlg::FinishPastNow() {
  while (m_bSavingPast && !m_bPastFailed && m_nPastRead != m_nPastEnd) {
    if (!m_pPastFile->Write(m_pRing + static_cast<std::size_t>(m_nPastRead) * m_nBlockBytes, m_nBlockBytes))
      m_bPastFailed = 1;
    else
      m_nPastRead = (m_nPastRead + 1) % m_nBlocks;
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
