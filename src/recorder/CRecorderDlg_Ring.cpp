// The capture ring: placeholder bodies until the ring lands.

#include "recorder/CRecorderDlg.h"

void CRecorderDlg::SetBufferSeconds(std::uint32_t seconds) {
  WindowSecs = seconds;
  m_nBlocks = seconds * 4;
}
int CRecorderDlg::StartCapture() { return 0; }
int CRecorderDlg::StopCapture() { return 0; }
LRESULT CRecorderDlg::OnWaveInData(WPARAM, LPARAM) { return 0; }
int CRecorderDlg::WritePending(int) { return 1; }
LRESULT CRecorderDlg::OnRingReplaced(WPARAM, LPARAM) { return 0; }
