// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Save the Past": From and To as clock times, the stretch's length kept in
// step with them, the format of this one save, and what the past holds now
// (on disk and in the buffer), so the user sees what can be saved. The times
// are read as /s HH:MM[:SS]-HH:MM[:SS] reads them (ClockStretchOf). Save
// hands the stretch to the window, which saves it under the automatic name
// as every save of the past is; a stretch that holds nothing, or a To before
// its From, is told in a box and the dialog stays open. Each opening builds a
// new dialog. User-interface thread only.

#include "engine/CRecorderEngine.h"
#include "past/PastTimeline.h"
#include "platform/messages/Messages.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class IUserDialogs;
class QComboBox;
class QTimeEdit;

// What Save asks the window to save.
struct CSavePastChoice {
  CRecorderEngine::CTimelineStretch stretch;
  std::uint32_t recType = 0;  // as RecType: 0 WAV, 1 MP3, 2 FLAC
};

struct CSavePastServices {
  IUserDialogs* dialogs = nullptr;
  // What the timeline holds now, and now by the clock of its blocks.
  std::function<CTimelineSpan()> held;
  std::function<std::int64_t()> nowMs;
  // Saves the stretch. kTaken: the window has it (written, or queued); kNothingHeld:
  // the stretch lies wholly in a gap; kFailed: the window has told why.
  enum class Answer { kTaken, kNothingHeld, kFailed };
  std::function<Answer(const CSavePastChoice&)> save;
};

class CSavePastDlg : public QDialog {
  Q_OBJECT
 public:
  // ringSeconds: what the full buffer holds (From goes back at most that far
  // by default); recType: the Recording page's format; mp3: whether MP3 can
  // be made from the buffer's sound (its rate is MP3's).
  CSavePastDlg(CSavePastServices services, std::uint32_t ringSeconds, std::uint32_t recType, bool mp3,
               QWidget* owner = nullptr);

  // Runs the dialog until it is saved or cancelled: IDOK or IDCANCEL.
  int DoModal();

  LRESULT OnSave(WPARAM wParam, LPARAM lParam);
  LRESULT OnCancel(WPARAM wParam, LPARAM lParam);

  // The controls, for tests and the layout check.
  QTimeEdit* FromEdit() const;
  QTimeEdit* ToEdit() const;
  QComboBox* FormatList() const;
  std::string LengthText() const;
  std::string HeldText() const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The length shown follows From and To.
  void ShowLength();
  void ShowHeld(const CTimelineSpan& held, std::int64_t nowMs);
  void Tell(const std::string& text);

  CSavePastServices m_services;
};

// A clock time of the local day as the dialog shows it (HH:MM:SS), with
// "yesterday" before it when it lies on the day before nowMs's.
std::string ClockTimeText(std::int64_t ms, std::int64_t nowMs);
// A length in seconds as H:MM:SS.
std::string LengthText(std::uint32_t seconds);
// The second of the local day (0 to 86399) of a wall-clock time; rounded up
// to the next whole second when `up` (the first second that is all held).
std::uint32_t SecondOfDay(std::int64_t ms, bool up);
