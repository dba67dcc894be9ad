// SPDX-License-Identifier: GPL-3.0-or-later
// Splits and marks of a take: Split (and the minutes of "Start a new file
// every N minutes") closes the take's file and goes on in a new one from the
// same sample; each file that ends so is saved under the automatic name of a
// take. Mark writes a mark at the sample heard last. The engine places both;
// the window makes the next writer and names what ended.

#include "recorder/CRecorderDlg.h"

#include "platform/system/Diagnostics.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "recorder/RecorderTexts.h"
#include "saving/TakeTexts.h"
#include "saving/WriterFactory.h"
#include "settings/SettingsTable.h"
#include "writers/CSoundFile.h"

#include <memory>

namespace {

const char kSplitFailedText[] =
    QT_TRANSLATE_NOOP("Message",
                      "The part of the recording before the split could not be saved!  Please be sure that you have "
                      "enough disk space and that the folder is not write-protected.");
const char kSplitFailedCaption[] = QT_TRANSLATE_NOOP("Message", "File writing error");

}  // namespace

std::uint32_t CRecorderDlg::SplitMinutes() const { return SplitMinutesFor(*this); }

int CRecorderDlg::Split() {
  if (!m_engine.AskSplit()) return 0;
  OnSplitDue();
  return 1;
}

void CRecorderDlg::OnSplitDue() {
  // The next file in the take's format.
  (void)m_engine.SplitTakeWith([this] { return OpenInFolder(MakeWriter(), RecordingDirectory); },
                               [this](const CRecorderEngine::CPastWritten& written) { NameSplit(written); },
                               [this](CSoundFile& file) { DiscardFile(file); });
}

void CRecorderDlg::NameSplit(const CRecorderEngine::CPastWritten& written) {
  std::string path;
  if (!KeepWritten(written, kTakeNames, &path)) {
    TellUser(kSplitFailedText, kSplitFailedCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  Diagnostic(("split-saved " + std::to_string(written.blocks) + " " + path).c_str());
  Notify(kSavedNotice, path);
}

LRESULT CRecorderDlg::OnMarkCommand(WPARAM, LPARAM) {
  m_engine.Mark();
  return 0;
}

void CRecorderDlg::BusMark(BusReply reply) {
  (void)OnMarkCommand(0, 0);
  reply(CBusAnswer::Done());
}
