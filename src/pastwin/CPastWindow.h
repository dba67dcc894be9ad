// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "The Past" window: the buffered past as a strip along the clock, moving on
// live while shown, a stretch chosen on it, and what can be done with that
// stretch: play it (Space plays and stops), save it under a chosen name or
// the automatic one, or record from its start on. A top-level window of its
// own, not modal; it costs nothing while hidden.

#include "engine/CRecorderEngine.h"

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class CPastStrip;
class IPlayback;
class QLabel;
class QPushButton;

// What the window asks of the program it shows the past of.
class IPastWindowHost {
 public:
  virtual ~IPastWindowHost() = default;
  virtual CRecorderEngine& PastEngine() = 0;
  // The pause the shading shows, in seconds.
  virtual double PicturePauseSeconds() const = 0;
  // Saves the stretch of the timeline in the chosen format, under a name the
  // user chooses (askName) or the automatic one.
  virtual void SaveStretch(const CRecorderEngine::CTimelineStretch& stretch, bool askName) = 0;
  // A take from ring block number `heard` on, going on live.
  virtual void RecordFrom(std::uint64_t heard) = 0;
  // Whether a take may start now (none runs).
  virtual bool CanRecordFrom() const = 0;
};

class CPastWindow : public QWidget {
  Q_OBJECT
 public:
  // playback may be null: Play is then disabled.
  CPastWindow(IPastWindowHost* host, std::unique_ptr<IPlayback> playback, QWidget* parent = nullptr);
  ~CPastWindow() override;

  // A block arrived: the strip moves on (only while shown).
  void OnArrival();
  // Opens the window (or brings it to the front) with the stretch a save would keep.
  void Open();
  CPastStrip* Strip() const { return m_pStrip; }
  // The stretch's line under the strip, as shown.
  QString StretchText() const;
  void Play();
  void StopPlaying();
  bool Playing() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // The chosen stretch as the engine's timeline takes it. An edge on a ring
  // block's edge is handed in as the middle of the block it begins or ends,
  // where the timeline puts that block, so that the ring's whole blocks the
  // engine cuts are exactly the ones shown.
  CRecorderEngine::CTimelineStretch EngineStretch() const;
  void UpdateStretch();
  void UpdateButtons();
  void Played(std::vector<std::int16_t> samples, std::uint32_t rate);
  void TickPlayHead();

  IPastWindowHost* m_host;
  std::unique_ptr<IPlayback> m_pPlayback;
  CPastStrip* m_pStrip = nullptr;
  QLabel* m_pStretch = nullptr;
  QPushButton* m_pPlay = nullptr;
  QPushButton* m_pSaveAs = nullptr;
  QPushButton* m_pSave = nullptr;
  QPushButton* m_pRecord = nullptr;
  QTimer m_playHead;
  std::int64_t m_nPlayFromMs = 0;
  std::uint32_t m_nPlayRate = 0;
  bool m_bFetching = false;
};
