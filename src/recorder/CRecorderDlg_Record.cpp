// Record and stop: placeholder bodies until recording lands.

#include "recorder/CRecorderDlg.h"

#include "writers/CSoundFile.h"

void CRecorderDlg::OnRecord() {}
int CRecorderDlg::OpenWriter() { return 0; }
int CRecorderDlg::FlushAndClose() { return 0; }
void CRecorderDlg::RecordingStep() {}
LRESULT CRecorderDlg::OnRecordingStopped(WPARAM, LPARAM) { return 0; }
void CRecorderDlg::SetAutoRecordMinutes(std::uint32_t minutes) {
  if (m_pSoundFile) return;
  m_nAutoRecordMinutes = minutes == 0 ? NO_AUTO_RECORD : minutes;
}
LRESULT CRecorderDlg::OnRemoteCommand(WPARAM, LPARAM) { return 0; }
