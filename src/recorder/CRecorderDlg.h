// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: it shows, asks and forwards. The engine it owns holds the
// capture ring, the take and the saves of the past; the window makes their
// writers, names their files, and holds the setting fields and the meter. One class; its work is
// split over several .cpp files by concern (ring, record and stop, saving, window).

#include "engine/CRecorderEngine.h"
#include "pastwin/CPastWindow.h"
#include "platform/system/PastFolder.h"
#include "platform/capture/WaveIn.h"
#include "platform/bus/SessionBus.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Resources.h"
#include "recorder/RecorderServices.h"
#include "saving/SaveNames.h"
#include "saving/TakeTexts.h"
#include "res/Resource.h"
#include "settings/RecorderSettings.h"
#include "tray/CShellNotifyIcon.h"

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CSoundFile;
class CLevelMeter;
class ICaptureBatching;
class CLogoLink;

// The auto-record minutes when no automatic stop and naming is asked for.
constexpr std::uint32_t NO_AUTO_RECORD = 400000;

class QEventLoop;

// The elapsed time of a recording of that many blocks, as the message line shows it.
std::string ElapsedText(std::uint32_t elapsedBlocks);

class CRecorderDlg : public QDialog,
                     public CRecorderSettings,
                     private IEngineHost,
                     public ISessionControl,
                     private IPastWindowHost {
  Q_OBJECT
 public:
  explicit CRecorderDlg(const CRecorderServices& services, QWidget* parent = nullptr);
  ~CRecorderDlg() override;

  // ---- the window's life ----
  // Opens the window (OnInitDialog), runs it until it ends, then tears it down
  // (OnDestroy). Returns the result it ended with.
  int DoModal();
  int OnInitDialog();
  void OnDestroy();
  void EndDialog(int result);
  bool IsEnded() const { return m_life.State() == engine::LifeState::kEnded || m_life.State() == engine::LifeState::kEndedOnRequest; }
  bool EndRequested() const { return m_life.State() == engine::LifeState::kEndRequested || m_life.State() == engine::LifeState::kEndedOnRequest; }
  int EndResult() const { return m_nEndResult; }
  // The window ended as it opened: no memory for the ring, or no capture.
  bool EndedAtStart() const;

  // ---- handlers of the message table ----
  LRESULT OnRecordCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnResetPeak(WPARAM wParam, LPARAM lParam);
  LRESULT OnVolumeAdvice(WPARAM wParam, LPARAM lParam);
  LRESULT OnOptions(WPARAM wParam, LPARAM lParam);  // the Options sheet, modal
  LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnTrayOpen(WPARAM wParam, LPARAM lParam);
  LRESULT OnTrayClose(WPARAM wParam, LPARAM lParam);
  LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
  LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnThePastCommand(WPARAM wParam, LPARAM lParam);  // "The Past...": the window opens

  // ---- capture ring (the engine's; the window forwards) ----
  void SetBufferSeconds(std::uint32_t seconds) { m_engine.SetBufferSeconds(seconds); }
  int StartCapture();
  int StopCapture() { return m_engine.StopCapture(); }
  // The message line with no take and no notice: Ready, or the wait for the sound server.
  std::string IdleMessage() const;
  LRESULT OnWaveInData(WPARAM device, LPARAM buffer) { return m_engine.OnWaveInData(device, buffer); }
  LRESULT OnRingReplaced(WPARAM memory, LPARAM seconds) { return m_engine.OnRingReplaced(memory, seconds); }
  // The chosen capture source went away (wParam 1) or came back (0).
  LRESULT OnCaptureSource(WPARAM gone, LPARAM);
  // Before an action that takes what the ring holds (Record, saving the
  // past): true when blocks heard before it still waited in the device. They
  // are posted now and the action (a WM_COMMAND id) runs behind them.
  bool RunBehindWaitingCapture(std::uint32_t command) { return m_engine.RunBehindWaitingCapture(command); }

  // ---- record and stop ----
  void OnRecord();
  // Sound the device lost (wParam: sample frames): counted for the recording,
  // and its time runs the recording's clock as arrived blocks would.
  LRESULT OnCaptureGap(WPARAM frames, LPARAM) { return m_engine.OnCaptureGap(frames, 0); }
  LRESULT OnRecordingStopped(WPARAM wParam, LPARAM lParam);
  void SetAutoRecordMinutes(std::uint32_t minutes);
  // Before the window opens: it starts as the tray-only style starts (in the
  // tray when a tray host is there, minimized to the task bar otherwise),
  // whatever the style; once brought back it behaves as its style says.
  void SetStartInTray(bool inTray) { m_bStartInTray = inTray; }
  // Before the window opens: "The Past" opens with it (/v with nobody running).
  void SetOpenPastAtStart(bool open) { m_bOpenPastAtStart = open; }
  LRESULT OnRemoteCommand(WPARAM wParam, LPARAM lParam);
  // Ends the program as the automatic stop of an auto-recording does: the
  // recording (if any) is finished and saved under its automatic name with no
  // dialog, then the window closes. Dialogs that are up are closed first.
  LRESULT OnEndRequested(WPARAM wParam, LPARAM lParam);

  // ---- the take's start ----
  // The offset from the oldest block at which a take begins: 0, or with
  // StartAtPause on, one block before the sound after the last pause.
  std::uint32_t TakeStartOffset() const { return m_engine.TakeStartOffset(); }

  // ---- saving the past ----
  // How a save of the past ended, for whoever asked for it (a second start).
  enum class PastResult { kSaved, kFailed, kNothingHeld };
  using PastDone = std::function<void(PastResult)>;
  // Saves what the ring holds now (from TakeStartOffset on) into a file of its
  // own under the automatic name; capture goes on and the ring keeps its past.
  // A recording that runs is not touched. The engine writes the blocks in
  // slices, the window handling what comes in between, and a block about to
  // be reused by capture is written first. A press while a save runs is
  // queued: its file is opened and its blocks (the ring as it is at that
  // press) are kept from reuse in the same way, and it is written when the
  // saves before it have ended. `done` (when given) is told the result once
  // the file is named or has failed. 1 when the file was saved (or, queued, is taken).
  // sinceLast: from where the last save of the past ended (while the ring
  // still holds it) rather than from the oldest sound, so that such saves in
  // a row join into the sound heard, no block twice and none missing.
  // seconds: the last that many seconds of the one timeline, the past kept
  // on disk and the ring (0: what the ring holds, as always).
  // stretch.fromMs .. toMs: that stretch of the wall clock.
  // recType: the format of this save (as RecType); kSettingsFormat: the Recording page's.
  static constexpr int kSettingsFormat = -1;
  int SavePast(PastDone done = {}, bool sinceLast = false, CRecorderEngine::CTimelineStretch stretch = {},
               int recType = kSettingsFormat);
  // "Save the Past…": the dialog of a stretch of the clock (one at a time;
  // asked again while it is up, it comes to the front).
  void OpenSavePastDialog();
  LRESULT OnSaveStretchCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnSavePastCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnSaveNewCommand(WPARAM wParam, LPARAM lParam);
  bool SavingPast() const { return m_engine.SavingPast(); }
  // Names a save of the past the engine has written (or discards it), tells
  // `done` and the user. 1 when it was saved.
  int NamePast(const CRecorderEngine::CPastWritten& written, const PastDone& done, bool lastSeconds = true);
  // A file the engine has written, closed and synced, saved under the
  // automatic name of `rule`; one that failed is discarded (or, not confirmed
  // by the disk, left as its temporary file). 1 when saved, with *path.
  int KeepWritten(const CRecorderEngine::CPastWritten& written, const CAutoNameRule& rule, std::string* path,
                  int* allTaken = nullptr);
  // The past save's file was named: the message line says so.
  // lastSeconds: the save reached the present (the last seconds, what the
  // ring held); else it was a stretch of the clock.
  void OnPastSaved(const std::string& path, double seconds, std::int64_t gapMs = 0, bool lastSeconds = true);

  // ---- the past kept on disk ----
  // Starts, changes or ends the tier as PastHours and PastMaxGB say.
  void FollowPastTier();
  // "Clear the Past on Disk": every segment removed, after a question.
  void ClearPastOnDisk();
  // Where the tier keeps its segments (tests give a folder of their own).
  void SetPastFolder(const std::string& folder) { m_strPastFolder = folder; }

  // ---- "The Past" window ----
  // Opens it (made the first time), or brings it to the front.
  void OpenPastWindow();
  // The window, once it was opened; null before.
  CPastWindow* PastWindow() const { return m_pPastWindow; }

  // ---- splits and marks ----
  // Split: the take goes on in a new file from the same sample; the file it
  // had is saved under the automatic name. 1 when a take was split.
  int Split();
  // Mark: a mark in the take's file at the sample heard last (or kept for
  // the next take, when it lies inside that take's past).
  LRESULT OnMarkCommand(WPARAM wParam, LPARAM lParam);
  // Names the file that ended at a split (or discards it, and says so).
  void NameSplit(const CRecorderEngine::CPastWritten& written);

  // ---- the session bus ----
  void BusSavePast(std::uint32_t seconds, BusReply reply) override;
  void BusRecord(BusReply reply) override;
  // The take is saved under its automatic name, with no dialog.
  void BusStop(BusReply reply) override;
  void BusMark(BusReply reply) override;
  bool BusRecording() const override { return m_engine.TakeOpen(); }
  double BusBufferedSeconds() const override { return m_engine.BufferedBlocks() * 0.25; }
  double BusLevel() const override;
  double BusLostSeconds() const override;

  // The engine: the ring, the take, its drain and the saves of the past.
  CRecorderEngine& Engine() { return m_engine; }
  const CRecorderEngine& Engine() const { return m_engine; }

  // ---- settings (load procedure) ----
  void LoadTrayStyle();
  void LoadSettings();

  // ---- the Options command ----
  // Stores and writes every edited value that differs from the field, in the
  // settings table's write order; a new size replaces the ring, a new style
  // updates the tray icon, a new source is taken by the capture sources, and
  // StartAtLogin writes or removes the autostart entry.
  void ApplyOptions(const CRecorderSettings& edited, std::uint32_t seconds);
  // Writes the autostart entry (on) or removes it; a failure is told in a
  // box, and the setting then keeps its old value. 1 when done.
  int ApplyStartAtLogin(bool on);
  // Allocates a ring of that size (refused: the memory message, and nothing
  // changes) and hands it to the engine, which installs it. 1 when handed over.
  int ReplaceRing(std::uint32_t seconds);
  // Capture follows the rate the settings now want, keeping the past,
  // unless a recording is open (it ends at the rate it began).
  void FollowCaptureRate();

  // ---- saving ----
  void SaveRecordingAs();
  void AutoSaveRecording();
  // The automatic name the Save As dialog suggests: the first of its names not taken in the folder.
  std::string SuggestedSaveName() const;
  void BuildSaveFilter(char* buffer);  // 260 characters
  // A recording that is not kept (Save As cancelled, the window closed while
  // recording, no automatic name left, no recording folder) is never deleted:
  // the closed file is named by the automatic rule and moved to the desktop
  // trash. When the trash cannot take it, it stays as its temporary file.
  void DiscardRecording();
  // Whether the closed writer's file holds any sound: one that does not (its
  // first write failed) is never saved under a name. Judged by the open file,
  // not by its name, which may be gone.
  int RecordingHoldsSound() const;
  // After the stop's final drain, before anything is named: finds the closed
  // writer's file where it is now. Its folder renamed or moved, the file is
  // saved there; its folder removed, the file (alive only in its descriptor)
  // is first copied into the default recording folder. The result
  // (CSoundFile::Place) is kept in m_nRecordingPlace.
  int FindRecording();
  // After a recording that did not stay where it was made: a message that
  // says where it is now (its saved name, or its temporary file).
  void ShowWhereTheRecordingIs();
  // The program ends once the recording in hand is saved: a signal or the
  // session manager asked, or the automatic stop of a command-line /a closes
  // the window next. Nobody may be there to answer a box then.
  bool EndsAfterSaving() const { return EndRequested() || m_bClosingAfterStop; }
  // A message box; while the program ends, the same text on standard error.
  void TellUser(const std::string& text, const char* caption, unsigned type);
  // Why a take of /a ended before its minutes: the automatic stop of the
  // Options came first. Empty when it did not.
  std::string ShutoffText() const;
  // After a take part of which came from the system default because the
  // chosen input was gone: what the message line says. Empty otherwise.
  std::string DefaultInputText();
  // What the take missed or took from elsewhere, joined for the message line;
  // each also on standard error when no window will show it.
  std::string TakeNotes(bool onTerminal);
  // The same three for any closed writer (the recording's or a saved past's).
  // SaveUnderAutomaticName: in folder, by the rule, 1 with the new name in *saved,
  // else 0 and the file is left where it is; then *allTaken (may be null) is 1
  // when every name the rule tried was there already, with the first in *saved.
  int SaveUnderAutomaticName(CSoundFile& file, const std::string& folder, std::string* saved,
                             const CAutoNameRule& rule = kTakeNames, int* allTaken = nullptr);
  void DiscardFile(CSoundFile& file);
  static int FileHoldsSound(const CSoundFile& file);

  // ---- window helpers ----
  QWidget* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;

 protected:
  bool event(QEvent* e) override;
  void reject() override;
  void done(int result) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Sends a notice naming the file (its name only), through the notifier when there is one.
  void Notify(const struct NoticeText& notice, const std::string& path, const std::string& detail = {});
  // The notice of input lost during the recording just kept, if it lost any.
  void NotifyLoss();
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Tray-only style with a tray host to hold the icon: minimizing hides the window.
  bool HidesInTray();
  // The chosen input as the Input page lists it (its description), also once it is gone.
  std::string InputShownName();
  // The tray-only style's minimize and restore, with the window's dialogs.
  void HideToTray();
  void ShowFromTray();

 public:  // the window's own state, open to its tests
  // The level meter control (control 1002, a child widget); every returned
  // block is measured by it.
  CLevelMeter* m_pMeter = nullptr;
  CLogoLink* m_pLogo = nullptr;  // control 1014
  // The window's own menu (a right click on the window): menu 150 with the
  // About item appended when the window opens.
  CMenuPopup m_windowMenu;

  // ---- recording members ----
  std::uint32_t m_nAutoRecordMinutes = NO_AUTO_RECORD;
  int m_bCloseAfterRecording = 0;
  // Where the last recording was kept (saved or moved to the trash); empty when it was not.
  std::string m_sKeptAs;
  // Where the stopped recording's file was found (CSoundFile::Place).
  int m_nRecordingPlace = 0;
  // The automatic stop of a command-line /a has posted the window's close.
  bool m_bClosingAfterStop = false;
  // The Options' automatic stop ended a take of /a at this many minutes,
  // before the minutes asked for (below kMaxAutoShutoff); 0 when it did not.
  std::uint32_t m_nShutoffMinutes = 0;
  // The chosen input is gone and capture records the system default; and
  // the current (or last) take holds some of that.
  bool m_bInputGone = false;
  bool m_bWaitedForServer = false;  // capture waited for the sound server; its sources are listed once it starts
  bool m_bTakeUsedDefault = false;

  // Those saves of the past asked for while blocks still waited in the
  // device, in order: each runs when its turn behind capture comes.
  struct CBehindSave {
    PastDone done;
    CRecorderEngine::CTimelineStretch stretch;  // the stretch asked for
    int recType = kSettingsFormat;
  };
  std::deque<CBehindSave> m_behindSaves;
  CSessionBusService m_bus{this};
  // The last save of the past that was named, and the take's automatic name
  // (a stop asked for on the bus takes it); empty when there is none.
  std::string m_sPastSavedAs;
  std::string m_sAutoSavedAs;
  bool m_bAutoNameOnStop = false;

  // ---- icons and the tray icon object ----
  HICON m_hIcon = nullptr;         // 128, the window's icon
  HICON m_hTrayIcon = nullptr;     // 140
  HICON m_hTrayIconRec = nullptr;  // 141, the second picture of the recording blink
  CShellNotifyIcon m_trayIcon;

 protected:
  // ---- what the engine tells the window ----
  void OnBlockArrived(const std::int16_t* samples, std::uint32_t count) override;
  void OnArrivalHandled() override;
  void OnCaptureStopped() override;
  void OnCaptureStarted(int started) override;
  void OnCaptureWaiting() override;
  void OnInputChanged(int gone) override;
  void OnTakeStep(std::uint32_t elapsedBlocks) override;
  std::uint32_t TakeLimitMinutes() const override;
  double TakeStartPauseSeconds() const override;
  void OnTakeEnded(int how, int drained, std::uint32_t minutes) override;
  void OnBehindCapture(std::uint32_t command) override;
  void OnBusy(int busy) override;
  std::uint32_t SplitMinutes() const override;
  void OnSplitDue() override;
  CSoundStartRule SoundStartRule() const override;
  void OnSoundRose() override;
  std::int64_t NowMicroseconds() const override;
  void OnPastTierFull() override;
  bool BlocksWantedAtOnce() const override;
  // The writer of a new take or a saved past, as the settings ask (its warning box may be up).
  // recType (as RecType) for a save in a format of its own; kSettingsFormat: the settings' own.
  std::unique_ptr<CSoundFile> MakeWriter(int recType = kSettingsFormat);
  // A take's file, once the engine has written and closed it: saved, named
  // or discarded; the engine lets it go after.
  CSoundFile* TakeFile() const { return m_engine.TakeFile(); }
  // The take ends here: the engine lets its file go.
  void ReleaseTake();

  CRecorderServices m_services;
  // Before the engine: the past kept on disk writes through it until the engine has gone.
  CPosixPastFolder m_pastFolder;
  CRecorderEngine m_engine;
  CRemoteCommandServer m_remoteServer;
  QEventLoop* m_pLoop = nullptr;
  engine::CLifeMachine m_life{engine::kLifeTable, engine::LifeState::kOpen};
  int m_nEndResult = 0;
  bool m_bStartHidden = false;                           // tray-only style: the window starts in the tray
  bool m_bStartInTray = false;                           // /tray: so it starts in any style, until first brought back
  bool m_bOpenPastAtStart = false;                       // /v: "The Past" opens with the window
  std::vector<QPointer<QWidget>> m_hiddenWithWindow;     // its dialogs, hidden with it into the tray
  std::optional<QPoint> m_trayPosition;                  // its frame's place when it went into the tray
  std::pair<std::string, std::string> m_inputShownName;  // the chosen input's name and description
  std::string m_strInputGoneText;                        // the message line's notice while it is gone
  CMenuPopup m_pastMenu;  // the window menu's items for the past on disk
  QPointer<QDialog> m_pSavePastDlg;  // "Save the Past", while it is up
  QPointer<CPastWindow> m_pPastWindow;  // "The Past", made when first opened

  // ---- what "The Past" window asks ----
  CRecorderEngine& PastEngine() override { return m_engine; }
  double PicturePauseSeconds() const override;
  void SaveStretch(const CRecorderEngine::CTimelineStretch& stretch, bool askName) override;
  void RecordFrom(std::uint64_t heard) override;
  bool CanRecordFrom() const override;
  std::string m_strPastFolder;  // empty: the cache folder's
};
