// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the past: what the ring holds at one moment goes to a file of its
// own, while capture goes on and any recording runs on untouched. The engine
// writes it; the window makes its writer and names it.

#include "recorder/CRecorderDlg.h"

#include "platform/ui/Translation.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/WriterFactory.h"
#include "ring/PauseRule.h"
#include "ring/RingMath.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <memory>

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

LRESULT CRecorderDlg::OnSavePastCommand(WPARAM, LPARAM) {
  (void)SavePast();
  return 0;
}

LRESULT CRecorderDlg::OnSaveNewCommand(WPARAM, LPARAM) {
  (void)SavePast({}, true);
  return 0;
}

int CRecorderDlg::SavePast(PastDone done, bool sinceLast, std::uint32_t seconds) {
  const auto told = [&done](PastResult result) {
    if (done) done(result);
    return result == PastResult::kSaved ? 1 : 0;
  };
  std::uint32_t start = 0;
  if (!m_engine.DeviceOpen() || m_engine.Ring() == nullptr) return told(PastResult::kNothingHeld);
  // Sound heard before the press that still waits in the device belongs to the past.
  if (RunBehindWaitingCapture(sinceLast ? ID_TRAY_SAVE_NEW : ID_TRAY_SAVE_PAST)) {
    m_behindSaves.push_back({std::move(done), seconds});
    return 0;
  }
  if (!(sinceLast ? m_engine.SinceLastSaveStart(&start) : m_engine.PastStartWithin(seconds, &start)))
    return told(PastResult::kNothingHeld);
  std::unique_ptr<CSoundFile> file = MakeWriter();
  if (!file) return told(PastResult::kFailed);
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
  (void)m_engine.QueuePast(std::move(file), start,
                           [this, saved, done = std::move(done)](const CRecorderEngine::CPastWritten& written) {
                             *saved = NamePast(written, done);
                           });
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

int CRecorderDlg::NamePast(const CRecorderEngine::CPastWritten& written, const PastDone& done) {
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
  OnPastSaved(path, written.blocks);
  return 1;
}

void CRecorderDlg::OnPastSaved(const std::string& path, std::uint32_t blocks) {
  const std::string line =
      FillArgs(Tr("Main", kPastSavedMessage), {FormatDecimal(blocks * 0.25, 2), path.substr(path.rfind('/') + 1)});
  Diagnostic(("past-saved " + std::to_string(blocks) + " " + path).c_str());
  // A recording shows its elapsed time on the line; it is not interrupted.
  if (!TakeFile()) SetDlgItemText(IDC_MESSAGE, line);
  // Saved on a key the user may have pressed from anywhere: the desktop says so.
  Notify(kSavedNotice, path);
  m_bus.EmitSaved(path);
}

void CRecorderDlg::BusSavePast(std::uint32_t seconds, BusReply reply) {
  (void)SavePast(
      [this, reply = std::move(reply)](PastResult result) {
        if (result == PastResult::kSaved) return reply(CBusAnswer::Done(m_sPastSavedAs));
        if (result == PastResult::kNothingHeld)
          return reply(CBusAnswer::Refused(kBusErrorNothingHeld, "the ring holds no sound yet"));
        reply(CBusAnswer::Refused(kBusErrorFailed, "the last seconds could not be saved"));
      },
      false, seconds);
}
