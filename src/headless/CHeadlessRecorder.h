// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder without a window: the engine captures into the ring, a second
// start's request (/a, /s, /s new, /split, /m) and the session bus are taken as the window takes
// them; a take goes on in a new file every N minutes and takes start
// themselves as the settings say; a take, each part of it that a split ended
// and each saved past get their automatic names, and what the
// window would show (a saved file, lost input, a failure) goes to standard
// error. It ends at a signal or the session's end, saving a take that runs,
// or after the take of /a. Qt Core only.

#include "engine/CRecorderEngine.h"
#include "platform/system/PastFolder.h"
#include "platform/bus/SessionBus.h"
#include "platform/ipc/RemoteChannel.h"
#include "platform/messages/Messages.h"
#include "settings/RecorderSettings.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class IWaveIn;
class ICaptureSources;
struct CAutoNameRule;
class IClock;
class IUserDialogs;
class QEventLoop;

struct CHeadlessServices {
  IWaveIn* waveIn = nullptr;
  ICaptureSources* sources = nullptr;  // null when the device offers no choice
  IClock* clock = nullptr;             // null: the system's time
  IUserDialogs* dialogs = nullptr;     // the writers' warnings (standard error)
  // Where a second start's request is listened for; empty: nowhere.
  std::string remoteCommandPath;
  // Whether the object is offered on the session bus.
  bool offerBus = true;
  // Hands over the handler of a request to end (a signal, the session's
  // end), or an empty one when the run is over; empty: no such requests.
  std::function<void(std::function<void()> onEnd)> watchEndRequests;
};

class CHeadlessRecorder : public QObject, public IEngineHost, public ISessionControl, public CRecorderSettings {
  Q_OBJECT
 public:
  explicit CHeadlessRecorder(CHeadlessServices services, QObject* parent = nullptr);
  ~CHeadlessRecorder() override;

  // Runs until the end: a signal, the session's end, or the take of /a
  // (minutes, 0: none) once it is saved. The exit status: 1 when there was
  // no memory for the ring or capture could not start, else 0.
  int Run(std::uint32_t minutes);
  // Asks the run to end, as a signal does.
  void RequestEnd();

  // ---- what the bus asks ----
  void BusSavePast(std::uint32_t seconds, BusReply reply) override;
  void BusRecord(BusReply reply) override;
  void BusStop(BusReply reply) override;
  void BusMark(BusReply reply) override;
  bool BusRecording() const override;
  double BusBufferedSeconds() const override;
  double BusLevel() const override;
  double BusLostSeconds() const override;

  CRecorderEngine& Engine() { return m_engine; }

  // ---- its messages ----
  LRESULT OnRemoteCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnRecordingStopped(WPARAM wParam, LPARAM lParam);
  LRESULT OnEndRequested(WPARAM wParam, LPARAM lParam);
  // The engine's own messages, when they come here.
  LRESULT OnWaveInData(WPARAM device, LPARAM buffer) { return m_engine.OnWaveInData(device, buffer); }

 protected:
  bool event(QEvent* e) override;

 private:
  // ---- IEngineHost ----
  void OnBlockArrived(const std::int16_t*, std::uint32_t) override {}
  void OnArrivalHandled() override {}
  void OnCaptureStopped() override {}
  void OnCaptureStarted(int started) override;
  void OnCaptureWaiting() override;
  void OnInputChanged(int gone) override;
  void OnTakeStep(std::uint32_t) override {}
  std::uint32_t TakeLimitMinutes() const override;
  double TakeStartPauseSeconds() const override;
  void OnTakeEnded(int how, int drained, std::uint32_t minutes) override;
  void OnBusy(int) override {}
  void OnBehindCapture(std::uint32_t command) override;
  void OnPastTierFull() override;
  std::uint32_t SplitMinutes() const override;
  void OnSplitDue() override;
  CSoundStartRule SoundStartRule() const override;
  void OnSoundRose() override;

  std::unique_ptr<CSoundFile> MakeWriter();
  // Record: a take begins with the ring's past. The reply (may be empty) hears how.
  void Record(BusReply reply);
  // Stop: the take is drained, synced and saved under its automatic name.
  void Stop(const BusReply& reply);
  // The past to a file of its own, named when written; done hears the path,
  // or why not. stretch: the last seconds of the one timeline (the past kept
  // on disk and the ring), or a stretch of the clock; empty: what the ring
  // holds. sinceLast: from where the last save of the past ended, as /s new asks.
  // ringSeconds: with no stretch, at most that much of what the ring holds (0: all of it).
  void SavePast(const CRecorderEngine::CTimelineStretch& stretch, BusReply done, bool sinceLast = false,
                std::uint32_t ringSeconds = 0);
  CBusAnswer NamePast(const CRecorderEngine::CPastWritten& written, bool lastSeconds);
  // The part of a take that a split ended, under the automatic name of a take.
  void NameSplit(const CRecorderEngine::CPastWritten& written);
  // A written file under the automatic name of the rule: 1 with its path;
  // else 0, and what reached it goes as DiscardWritten says, unless the disk
  // could not confirm it (it keeps its temporary name for the next start's recovery).
  int KeepWritten(const CRecorderEngine::CPastWritten& written, const CAutoNameRule& rule, std::string* path);
  // A written file that is not kept: removed when it holds no sound, else to
  // the trash, or left as its temporary file when the trash refuses it.
  void DiscardWritten(const CSoundFile& file);
  // A closed take: saved under its automatic name, or kept as it is with a word why.
  CBusAnswer SaveTake(int drained);
  void EndRun();
  std::string InputName() const;

  CHeadlessServices m_services;
  // Where the past kept on disk lies; before the engine, whose tier writes through it until the engine has gone.
  CPosixPastFolder m_pastFolder;
  CRecorderEngine m_engine;
  CRemoteCommandServer m_remoteServer;
  CSessionBusService m_bus;
  QEventLoop* m_pLoop = nullptr;
  std::uint32_t m_nAutoRecordMinutes = 0;  // the take of /a; 0: none
  bool m_bEndAfterTake = false;
  bool m_bEndRequested = false;
  bool m_bEnded = false;
  // Actions posted behind the blocks the device still held, in order, each with its reply.
  struct CBehind {
    std::uint32_t command;
    CRecorderEngine::CTimelineStretch stretch;
    BusReply reply;
    bool sinceLast;
    std::uint32_t ringSeconds;
  };
  std::deque<CBehind> m_behind;
};
