// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: construction from its layout, the message table, opening,
// teardown, and the handlers of the meter's advice and the Reset Peak button.

#include "recorder/CRecorderDlg.h"

#include "about/CAboutBox.h"
#include "about/CLogoLink.h"
#include "about/HelpTopic.h"
#include "meter/CLevelMeter.h"
#include "platform/capture/CaptureBatching.h"
#include "platform/capture/CaptureSources.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/system/Diagnostics.h"
#include "platform/system/FileOps.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/NotifyAreaMenu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "saving/CutOffRecordings.h"
#include "recorder/RecorderTexts.h"
#include "res/MainDialog.h"
#include "ring/RingMath.h"
#include "writers/CSoundFile.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <new>
#include <utility>

namespace {

constexpr int kEndNoMemory = 322;
constexpr int kEndNoCapture = 428;

const char kNoMemoryText[] =
    QT_TRANSLATE_NOOP("Message",
                      "Unable to allocate necessary memory!  Closing program.  See the Troubleshooting section of "
                      "help for more information.");
const char kNoMemoryCaption[] = QT_TRANSLATE_NOOP("Message", "Not enough memory");

// The task bar's re-creation message; its number is assigned at start-up.
std::uint32_t g_taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);

const MessageMapEntry<CRecorderDlg> kMessageMap[] = {
    OnMessage(WM_SYSCOMMAND, &CRecorderDlg::OnSysCommand),
    OnMessage(MM_WIM_DATA, &CRecorderDlg::OnWaveInData),
    OnCommand(static_cast<std::uint32_t>(IDC_RECORD), &CRecorderDlg::OnRecordCommand),
    OnCommand(static_cast<std::uint32_t>(IDC_RESET_PEAK), &CRecorderDlg::OnResetPeak),
    OnCommand(static_cast<std::uint32_t>(IDC_OPTIONS), &CRecorderDlg::OnOptions),
    OnCommand(ID_TRAY_CLOSE, &CRecorderDlg::OnTrayClose),
    OnCommand(ID_TRAY_OPEN, &CRecorderDlg::OnTrayOpen),
    OnCommand(ID_TRAY_RECORD, &CRecorderDlg::OnRecordCommand),
    OnCommand(ID_TRAY_SAVE_PAST, &CRecorderDlg::OnSavePastCommand),
    OnCommand(ID_TRAY_SAVE_NEW, &CRecorderDlg::OnSaveNewCommand),
    OnCommand(ID_TRAY_MARK, &CRecorderDlg::OnMarkCommand),
    OnCommand(ID_TRAY_SAVE_STRETCH, &CRecorderDlg::OnSaveStretchCommand),
    OnCommand(ID_TRAY_THE_PAST, &CRecorderDlg::OnThePastCommand),
    OnCommand(static_cast<std::uint32_t>(IDC_MARK), &CRecorderDlg::OnMarkCommand),
    OnMessage(WM_RECORDING_STOPPED, &CRecorderDlg::OnRecordingStopped),
    OnMessage(WM_RING_REPLACED, &CRecorderDlg::OnRingReplaced),
    OnMessage(WM_VOLUME_ADVICE, &CRecorderDlg::OnVolumeAdvice),
    OnMessage(WM_HELP, &CRecorderDlg::OnHelpInfo),
    OnMessage(WM_TRAY_NOTIFY, &CRecorderDlg::OnTrayNotify),
    OnRegistered(&g_taskbarCreated, &CRecorderDlg::OnTaskbarCreated),
    OnMessage(WM_REMOTE_COMMAND, &CRecorderDlg::OnRemoteCommand),
    OnMessage(WM_END_REQUESTED, &CRecorderDlg::OnEndRequested),
    OnMessage(WM_CAPTURE_GAP, &CRecorderDlg::OnCaptureGap),
    OnMessage(WM_CAPTURE_SOURCE, &CRecorderDlg::OnCaptureSource),
};

// A menu item's "%u" is the seconds of sound the full ring holds: "Save the
// Last 28 Seconds" for a ring of 30, as that is what the item saves.
void FillSeconds(CMenuPopup* popup, std::uint32_t seconds) {
  for (CMenuItem& item : popup->items) {
    const std::size_t at = item.text.find("%u");
    if (at != std::string::npos) item.text.replace(at, 2, std::to_string(seconds));
  }
}

}  // namespace

CRecorderDlg::CRecorderDlg(const CRecorderServices& services, QWidget* parent)
    : QDialog(parent),
      m_hIcon(LoadIcon(IDR_MAINFRAME)),
      m_hTrayIcon(LoadIcon(IDI_TRAY)),
      m_hTrayIconRec(LoadIcon(IDI_TRAY_REC)),
      m_trayIcon(IDR_TRAY_MENU, services.notifyArea, services.menus),
      m_services(services),
      m_engine(services.waveIn, this) {
  CreateDialogControls(this, kMainDialog, [this](const DlgItem& item, QWidget* owner) -> QWidget* {
    if (item.id == IDC_METER) return m_pMeter = new CLevelMeter(owner);
    if (item.id == IDC_LOGO) {
      m_pLogo = new CLogoLink(m_services.desktop, owner);
      if (HBITMAP bitmap = LoadBitmap(IDB_LOGO)) m_pLogo->setPixmap(*bitmap);
      m_pLogo->setAlignment(Qt::AlignCenter);
      m_pLogo->setAccessibleName(QString::fromStdString(Tr("Main", kLogoAccessibleName)));
      m_pLogo->setAccessibleDescription(QString::fromStdString(Tr("Main", kLogoAccessibleDescription)));
      return m_pLogo;
    }
    return nullptr;
  });
  // The message line is the window's status: a screen reader hears each new one.
  if (auto* message = qobject_cast<QLabel*>(GetDlgItem(IDC_MESSAGE))) (void)ReplaceWithStatusLine(message);
  SendCommandsOnClick(this, {IDC_RECORD, IDC_RESET_PEAK, IDC_OPTIONS});
  // No maximize box, not resizable.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  SetBufferSeconds(30);
}

CRecorderDlg::~CRecorderDlg() {
  // "The Past" draws from the engine: it goes first.
  delete m_pPastWindow;
  // The device must let go of the ring before it is freed (a window that was
  // never run through DoModal has had no OnDestroy).
  if (m_engine.Capturing() || m_engine.DeviceOpen()) StopCapture();
  // A recording that was neither saved nor discarded (the window closed
  // while recording) goes to the trash, finished.
  if (TakeFile()) {
    (void)m_engine.StopTake();
    FindRecording();
    DiscardRecording();
    (void)m_engine.ReleaseTake();
  }
}

bool CRecorderDlg::event(QEvent* e) {
  if (DispatchMessageEvent(this, kMessageMap, e)) return true;
  return QDialog::event(e);
}

int CRecorderDlg::OnInitDialog() {
  // Sent, not posted: the session manager wants the saving done before its
  // request returns.
  if (m_services.watchEndRequests) m_services.watchEndRequests([this] { SendMessage(this, WM_END_REQUESTED, 0, 0); });
  // Posted: a press is handled in its turn, like the tray's item.
  if (m_services.watchSavePastShortcut)
    m_services.watchSavePastShortcut([this] { PostMessage(this, WM_COMMAND, ID_TRAY_SAVE_PAST, 0); });
  if (m_services.watchMarkShortcut)
    m_services.watchMarkShortcut([this] { PostMessage(this, WM_COMMAND, ID_TRAY_MARK, 0); });
  m_windowMenu = CMenuPopup();
  if (std::unique_ptr<CMenu> menu = LoadMenu(IDR_WINDOW_MENU)) {
    if (CMenuPopup* popup = GetSubMenu(menu.get(), 0)) m_windowMenu = *popup;
    if (CMenuPopup* popup = GetSubMenu(menu.get(), 1)) m_pastMenu = *popup;
  }
  const std::string about = LoadString(IDS_ABOUTBOX);
  if (!about.empty()) {
    // About joins the table's last group when that group is the window's own
    // commands (after a separator), and starts one of its own otherwise.
    bool ownGroup = false;
    for (const CMenuItem& item : m_windowMenu.items) ownGroup = ownGroup || item.IsSeparator();
    if (!ownGroup) m_windowMenu.items.push_back(CMenuItem{});
    m_windowMenu.items.push_back(CMenuItem{ID_SYSTEM_ABOUT, about});
  }
  setWindowTitle(QString::fromLatin1(kTitleIdle));
  if (m_pMeter) m_pMeter->SetAdviceWindow(this);
  // The blocks that wait in the device come in on the meter's own repaint.
  if (ICaptureBatching* batching = m_engine.Batching(); m_pMeter && batching)
    m_pMeter->SetTickHook([batching] { return batching->HandBackWaiting() > 0; });
  if (m_hIcon) setWindowIcon(*m_hIcon);

  LoadTrayStyle();
  m_trayIcon.SetTarget(this, WM_TRAY_NOTIFY);
  if (TrayStyle != 2) m_trayIcon.ShowIcon(IDI_TRAY);
  if (TrayStyle == 1 || m_bStartInTray) {
    m_bStartHidden = true;
    PostMessage(this, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }

  LoadSettings();
  // Capture opens on the stored source; one that is gone is the backend's to handle.
  if (m_services.sources != nullptr && !InputDevice.empty()) m_services.sources->SetSource(InputDevice);
  // Recordings cut off before are saved before anything new is recorded; the
  // message waits for the window's loop.
  const CRecoveryResult recovery = RecoverCutOffRecordings(RecordingDirectory);
  const std::string recovered = RecoveryMessage(recovery);
  // A window that starts in the tray shows its box only when it is opened.
  if (m_bStartHidden && !recovery.recovered.empty()) {
    std::string names;
    for (const std::string& path : recovery.recovered)
      names += (names.empty() ? "" : "\n") + path.substr(path.rfind('/') + 1);
    Notify(kRecoveredNotice, names);
  }
  if (!recovered.empty() && m_services.dialogs != nullptr) {
    QTimer::singleShot(0, this, [this, recovered] {
      m_services.dialogs->MessageBox(this, recovered, kRecoveryCaption, MB_OK | MB_ICONINFORMATION);
    });
  }

  const auto allocate = [this](std::uint32_t seconds) {
    return m_services.allocateRing ? m_services.allocateRing(seconds) : AllocateRing(seconds);
  };
  char* ring = allocate(m_engine.BufferSeconds());
  if (ring == nullptr && m_engine.BufferSeconds() > 30) {
    SetBufferSeconds(30);
    ring = allocate(m_engine.BufferSeconds());
  }
  m_engine.InstallRing(ring, true);
  if (ring == nullptr) {
    m_services.dialogs->MessageBox(this, kNoMemoryText, kNoMemoryCaption, MB_OK);
    EndDialog(kEndNoMemory);
    return 1;
  }
  // No sound server yet (a login that starts programs before it): the window
  // opens and capture starts once the server answers.
  if (!StartCapture() && !m_engine.WaitingForServer()) {
    EndDialog(kEndNoCapture);
    return 1;
  }
  // The device lists its sources once it is open: the chosen one's name as
  // the Input page shows it, remembered should it go.
  (void)InputShownName();
  // Without the channel a second start finds nobody to hand over to and says so.
  if (!m_services.remoteCommandPath.empty()) (void)m_remoteServer.Listen(m_services.remoteCommandPath, this);
  if (m_services.offerSessionBus) (void)m_bus.Offer();
  if (m_nAutoRecordMinutes != NO_AUTO_RECORD) {
    m_bCloseAfterRecording = 1;
    PostMessage(this, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_RECORD), BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(IDC_RECORD)));
  }
  // /v with nobody running: this start shows the past it begins to hold.
  if (m_bOpenPastAtStart) PostMessage(this, WM_COMMAND, ID_TRAY_THE_PAST, 0);
  return 1;
}

bool CRecorderDlg::EndedAtStart() const {
  return IsEnded() && (m_nEndResult == kEndNoMemory || m_nEndResult == kEndNoCapture);
}

void CRecorderDlg::EndDialog(int result) {
  (void)m_life.Fire(engine::LifeEvent::kEnded);
  // A window that has ended takes no more requests: a second start told so
  // waits for the lock and takes its place.
  m_remoteServer.Refuse();
  m_nEndResult = result;
  if (m_pLoop) m_pLoop->exit(result);
}

int CRecorderDlg::DoModal() {
  (void)m_life.Fire(engine::LifeEvent::kOpened);
  OnInitDialog();
  if (!IsEnded()) {
    // The window runs its own loop but is not application-modal: that would
    // block every input to the docked tray icon, which is a window of its own.
    if (!m_bStartHidden) {
      show();
      Diagnostic("shown");
    }
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec();
    m_pLoop = nullptr;
  }
  hide();
  OnDestroy();
  return m_nEndResult;
}

void CRecorderDlg::OnDestroy() {
  if (m_services.watchEndRequests) m_services.watchEndRequests({});
  if (m_services.watchSavePastShortcut) m_services.watchSavePastShortcut({});
  if (m_services.watchMarkShortcut) m_services.watchMarkShortcut({});
  m_remoteServer.Close();
  m_bus.Withdraw();
  if (m_engine.TakeOpen()) (void)m_engine.StopTake();
  if (m_engine.Capturing() || m_engine.WaitingForServer()) StopCapture();
  m_trayIcon.ShowIcon(0);
}

void CRecorderDlg::reject() { EndDialog(IDCANCEL); }

void CRecorderDlg::done(int result) { EndDialog(result); }

void CRecorderDlg::closeEvent(QCloseEvent* e) {
  e->ignore();
  EndDialog(IDCANCEL);
}

void CRecorderDlg::contextMenuEvent(QContextMenuEvent* e) {
  if (m_services.menus == nullptr || m_windowMenu.items.empty()) return;
  CMenuPopup menu = m_windowMenu;
  if (m_engine.PastTier() != nullptr) {
    // The past on disk's own items close the group of the take's commands,
    // so that nothing that removes sound sits between two saves.
    auto at = std::find_if(menu.items.begin(), menu.items.end(),
                           [](const CMenuItem& item) { return item.id == ID_SYSTEM_MARK; });
    if (at != menu.items.end()) menu.items.insert(at + 1, m_pastMenu.items.begin(), m_pastMenu.items.end());
  }
  FillSeconds(&menu, ring::HeldSeconds(m_engine.BufferSeconds()));
  const int command =
      m_services.menus->TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, e->globalPos(), this);
  if (command > 0) SendMessage(this, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

bool CRecorderDlg::BlocksWantedAtOnce() const { return m_pMeter && isVisible() && !isMinimized(); }

void CRecorderDlg::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The meter shows the blocks as they come only while it can be seen.
  if (e->type() == QEvent::WindowStateChange) m_engine.UpdateCaptureBatch();
  // The window manager's minimize button takes the same road as the window menu's.
  if (e->type() == QEvent::WindowStateChange && isMinimized() && HidesInTray())
    PostMessage(this, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// For the tests that watch the window from outside (a tray host bringing it back).
void CRecorderDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  m_engine.UpdateCaptureBatch();
  Diagnostic("window shown");
}
void CRecorderDlg::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  m_engine.UpdateCaptureBatch();
  Diagnostic("window hidden");
}

bool CRecorderDlg::HidesInTray() {
  // Without a tray host (or with no icon, in the task-bar-only style) nothing
  // could bring a hidden window back.
  const bool toTray = TrayStyle == 1 || (m_bStartInTray && TrayStyle != 2);
  return toTray && m_services.notifyArea != nullptr && m_services.notifyArea->IsTrayAvailable();
}

void CRecorderDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    SendMessage(this, WM_HELP, 0, 0);
    return;
  }
  // M alone marks, as the Mark button does, wherever the focus is.
  if (e->key() == Qt::Key_M && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    (void)OnMarkCommand(0, 0);
    return;
  }
  // V opens "The Past", as the window menu's item does.
  if (e->key() == Qt::Key_V && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    (void)OnThePastCommand(0, 0);
    return;
  }
  QDialog::keyPressEvent(e);
}

LRESULT CRecorderDlg::OnThePastCommand(WPARAM, LPARAM) {
  OpenPastWindow();
  return 0;
}

LRESULT CRecorderDlg::OnRecordCommand(WPARAM, LPARAM) {
  OnRecord();
  return 0;
}

LRESULT CRecorderDlg::OnResetPeak(WPARAM, LPARAM) {
  if (m_pMeter) m_pMeter->ResetPeak();
  return 0;
}

LRESULT CRecorderDlg::OnVolumeAdvice(WPARAM wParam, LPARAM) {
  auto* advice = qobject_cast<QLabel*>(GetDlgItem(IDC_ADVICE));
  if (advice == nullptr) return 0;
  switch (wParam) {
    case ADVICE_UP: advice->setText(QString::fromStdString(Tr("Main", "Adjust your input volume up"))); break;
    case ADVICE_DOWN: advice->setText(QString::fromStdString(Tr("Main", "Adjust your input volume down"))); break;
    case ADVICE_NONE: advice->setText(QString::fromStdString(Tr("Dialog", "[none]"))); break;
    default: advice->clear(); break;
  }
  return 0;
}

LRESULT CRecorderDlg::OnSysCommand(WPARAM wParam, LPARAM) {
  const auto command = static_cast<std::uint32_t>(wParam & 0xFFF0u);
  if (command == ID_SYSTEM_SAVE_PAST || command == ID_SYSTEM_SAVE_NEW) {
    (void)SavePast({}, command == ID_SYSTEM_SAVE_NEW);
    return 0;
  }
  if (command == ID_SYSTEM_SPLIT) {
    (void)Split();
    return 0;
  }
  if (command == ID_SYSTEM_MARK) return OnMarkCommand(0, 0);
  if (command == ID_SYSTEM_SAVE_STRETCH) {
    OpenSavePastDialog();
    return 0;
  }
  if (command == ID_SYSTEM_THE_PAST) return OnThePastCommand(0, 0);
  if (command == ID_SYSTEM_CLEAR_PAST) {
    ClearPastOnDisk();
    return 0;
  }
  if (command == ID_SYSTEM_ABOUT) {
    CAboutBox about(m_services.desktop, this);
    about.DoModal();
    return 0;
  }
  // The tray-only style: the window leaves the task bar for the tray and comes
  // back from it. (No caption animation: there is no tray window to fly to.)
  // Its open dialogs go with it and come back on top of it, so no dialog
  // is left behind to block a window the user cannot reach.
  if (HidesInTray()) {
    if (command == SC_MINIMIZE) {
      HideToTray();
      return 0;
    }
    if (command == SC_RESTORE || command == SC_MAXIMIZE) {
      m_bStartHidden = false;
      m_bStartInTray = false;
      if (!isVisible() || isMinimized()) ShowFromTray();
      raise();
      activateWindow();
      ShowOwnedWindows(std::exchange(m_hiddenWithWindow, {}));
      return 0;
    }
  }
  switch (command) {
    case SC_MINIMIZE:
      // A window never shown is shown first: X window managers ignore a
      // request to minimize a window not yet mapped, and would map it normal.
      if (!isVisible()) show();
      showMinimized();
      break;
    case SC_RESTORE:
    case SC_MAXIMIZE:
      m_bStartHidden = false;
      m_bStartInTray = false;
      showNormal();
      raise();
      activateWindow();
      ShowOwnedWindows(std::exchange(m_hiddenWithWindow, {}));
      break;
    case SC_CLOSE: close(); break;
    default: break;
  }
  return 0;
}

void CRecorderDlg::HideToTray() {
  // Where the frame stood, for the way back: a window shown again after a
  // hide is otherwise placed by its client area, one frame further in.
  if (!isVisible()) return;  // already out of sight (the start in the tray), its dialogs with it
  m_trayPosition = frameGeometry().topLeft();
  std::vector<QPointer<QWidget>> dialogs = HideOwnedWindows(this);
  m_hiddenWithWindow.insert(m_hiddenWithWindow.end(), dialogs.begin(), dialogs.end());
  hide();
}

void CRecorderDlg::ShowFromTray() {
  showNormal();
  if (m_trayPosition) move(*m_trayPosition);
}

LRESULT CRecorderDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
  const auto mouse = static_cast<std::uint32_t>(lParam);
  if (mouse == WM_LBUTTONDBLCLK) {
    OnTrayOpen(0, 0);
    return 1;
  }
  if (mouse != WM_RBUTTONUP) return 0;
  // The menu for the state at this moment: "TrayRec" while a writer is open.
  const int position = m_engine.TakeOpen() ? 1 : 0;
  std::unique_ptr<CMenu> menu = LoadMenu(IDR_TRAY_MENU);
  CMenuPopup* popup = GetSubMenu(menu.get(), position);
  if (popup == nullptr || m_services.menus == nullptr) return 0;
  FillSeconds(popup, ring::HeldSeconds(m_engine.BufferSeconds()));
  SetMenuDefaultItem(popup, 0);
  const QPoint pos = m_services.menus->GetCursorPos();
  m_services.menus->SetForegroundWindow(this);
  QPointer<CRecorderDlg> self(this);
  m_services.menus->TrackPopupMenu(*popup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON, pos, this);
  if (!self.isNull()) PostMessage(this, WM_NULL, 0, 0);
  return 1;
}

LRESULT CRecorderDlg::OnTrayOpen(WPARAM, LPARAM) {
  SendMessage(this, WM_SYSCOMMAND, SC_RESTORE, 0);
  return 0;
}

LRESULT CRecorderDlg::OnTrayClose(WPARAM, LPARAM) {
  EndDialog(0);
  return 0;
}

LRESULT CRecorderDlg::OnHelpInfo(WPARAM, LPARAM) {
  ShowHelpTopic(this, m_services.helpFolder, kWelcomeTopic, m_services.desktop, m_services.dialogs);
  return 1;
}

LRESULT CRecorderDlg::OnTaskbarCreated(WPARAM wParam, LPARAM lParam) {
  if (TrayStyle == 2) return 0;
  return m_trayIcon.OnShellRestart(wParam, lParam);
}

QWidget* CRecorderDlg::GetDlgItem(int id) const { return GetDlgItemById(this, id); }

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
