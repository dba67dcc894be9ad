// The main window: construction, the message table and control access.

#include "recorder/CRecorderDlg.h"

#include "meter/CLevelMeter.h"
#include "recorder/RingMath.h"
#include "writers/CSoundFile.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const MessageMapEntry<CRecorderDlg> kMessageMap[] = {
    OnMessage(MM_WIM_DATA, &CRecorderDlg::OnWaveInData),
    OnMessage(WM_RING_REPLACED, &CRecorderDlg::OnRingReplaced),
};

}  // namespace

CRecorderDlg::CRecorderDlg(const CRecorderServices& services, QWidget* parent)
    : QDialog(parent), m_services(services) {
  setWindowTitle(QStringLiteral("Corvane Tollisk"));
  // A bare window until the main window's layout lands.
  auto* layout = new QVBoxLayout(this);
  auto add = [&](QWidget* w, int id) {
    w->setProperty("dlgId", id);
    layout->addWidget(w);
  };
  add(new QPushButton(QStringLiteral("&Record"), this), IDC_RECORD);
  add(new QPushButton(QStringLiteral("&Options"), this), IDC_OPTIONS);
  m_pMeter = new CLevelMeter(this);
  add(m_pMeter, IDC_METER);
  add(new QPushButton(QStringLiteral("Reset &Peak"), this), IDC_RESET_PEAK);
  add(new QLabel(QStringLiteral("[none]"), this), IDC_ADVICE);
  add(new QLabel(QStringLiteral("Press F1 at any time for help and information."), this), IDC_MESSAGE);
  SetBufferSeconds(30);
}

CRecorderDlg::~CRecorderDlg() {
  // The device must let go of the ring before it is freed.
  if (m_bCapturing || m_bDeviceOpen) StopCapture();
  FreeRing(m_pRing);
}

bool CRecorderDlg::event(QEvent* e) {
  if (DispatchMessageEvent(this, kMessageMap, e)) return true;
  return QDialog::event(e);
}

QWidget* CRecorderDlg::GetDlgItem(int id) const {
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->property("dlgId").toInt() == id) return w;
  }
  return nullptr;
}

void CRecorderDlg::SetDlgItemText(int id, const std::string& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w))
    label->setText(QString::fromStdString(text));
  else if (auto* button = qobject_cast<QPushButton*>(w))
    button->setText(QString::fromStdString(text));
}

std::string CRecorderDlg::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text().toStdString();
  return {};
}
