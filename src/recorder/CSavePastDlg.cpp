// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/CSavePastDlg.h"

#include "platform/system/Diagnostics.h"
#include "platform/system/PastFolder.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "res/Resource.h"
#include "res/SavePastDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// What the past holds, under the times.
const char kHeldText[] = QT_TRANSLATE_NOOP("Dialog", "The past holds %1 to %2.");
const char kHeldGapText[] = QT_TRANSLATE_NOOP("Dialog", "The past holds %1 to %2; %3 of it was not heard.");
const char kHeldNothingText[] = QT_TRANSLATE_NOOP("Dialog", "The past holds no sound yet.");
const char kYesterdayText[] = QT_TRANSLATE_NOOP("Dialog", "yesterday %1");
// The boxes that keep the dialog open.
const char kSaveCaption[] = QT_TRANSLATE_NOOP("Message", "Save the Past");
const char kSameTimeText[] = QT_TRANSLATE_NOOP("Message", "From and To are the same time: there is nothing to save.");
const char kToBeforeFromText[] =
    QT_TRANSLATE_NOOP("Message", "To lies before From.  A stretch may run across midnight, but for at most %1.");
const char kNothingHeldText[] = QT_TRANSLATE_NOOP("Message", "Nothing was heard between %1 and %2.");

// Also the row of MP3 in the format list: rows and recType values share one numbering, which the
// constructor and OnSave rely on.
constexpr int kRecTypeMp3 = 1;

const MessageMapEntry<CSavePastDlg> kMessageMap[] = {
    OnCommand(static_cast<std::uint32_t>(IDOK), &CSavePastDlg::OnSave),
    OnCommand(static_cast<std::uint32_t>(IDCANCEL), &CSavePastDlg::OnCancel),
};

// Takes a second of the day from 0 to 86399: 45296 gives 12:34:56. From 86400 on the hour would be
// 24 or more, which is no valid QTime.
QTime TimeOfSecond(std::uint32_t second) {
  return QTime(static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
}

std::uint32_t SecondOf(const QTime& t) { return static_cast<std::uint32_t>(t.msecsSinceStartOfDay() / 1000); }

// A label's text as a screen reader names the control it labels: no mnemonic, no colon.
QString AccessibleFromLabel(const char* text) {
  // The text is translated before it is stripped, because each language places its own mnemonic. A
  // label "&Name:" becomes "Name"; a colon inside the text stays.
  QString name = QCoreApplication::translate("Dialog", text);
  name.remove(QLatin1Char('&'));
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

}  // namespace

// The calendar dates in local time decide, not the time elapsed: 23:59:50 looked at 20 seconds
// later, at 00:00:10, already reads as yesterday.
std::string ClockTimeText(std::int64_t ms, std::int64_t nowMs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
  std::string time = at.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
  if (at.date() < QDateTime::fromMSecsSinceEpoch(nowMs).date()) return FillArgs(Tr("Dialog", kYesterdayText), {time});
  return time;
}

// The hours are neither padded nor wrapped at a day: 3725 gives 1:02:05 and 90000 gives 25:00:00.
// The largest 32-bit value has seven digits of hours, so the text fits the array.
std::string LengthText(std::uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::uint32_t SecondOfDay(std::int64_t ms, bool up) {
  // SecondOf cuts the milliseconds off, so adding 999 first rounds up: 10:00:00.001 becomes
  // 10:00:01, while 10:00:00.000 stays as it is. Rounding up in the last second of a day gives 0,
  // the first second of the next.
  const QTime t = QDateTime::fromMSecsSinceEpoch(up ? ms + 999 : ms).time();
  return SecondOf(t);
}

CSavePastDlg::CSavePastDlg(CSavePastServices services, std::uint32_t ringSeconds, std::uint32_t recType, bool mp3,
                           QWidget* owner)
    : QDialog(owner), m_services(std::move(services)) {
  CreateDialogControls(this, kSavePastDialog, [](const DlgItem&, QWidget* parent) -> QWidget* {
    auto* edit = new QTimeEdit(parent);
    // A fixed 24-hour format with seconds, whatever the locale, so the fields look like the times
    // in the held line and in the boxes.
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // Past midnight the clock goes on from 00:00:00, as the stretch does.
    edit->setWrapping(true);
    return edit;
  });
  SendCommandsOnClick(this, {IDOK, IDCANCEL});
  // This replaces the whole set of flags, so a button not listed here, such as minimize or
  // maximize, is not asked for.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // The indexes 0, 2, 4 and 6 are the places of the labels in the dialog template. Whoever inserts
  // or reorders items there must adjust them, or a screen reader announces the wrong names.
  FromEdit()->setAccessibleName(AccessibleFromLabel(kSavePastDialogItems[0].text));
  ToEdit()->setAccessibleName(AccessibleFromLabel(kSavePastDialogItems[2].text));
  GetDlgItemById(this, IDC_SAVE_LENGTH)->setAccessibleName(AccessibleFromLabel(kSavePastDialogItems[4].text));
  FormatList()->setAccessibleName(AccessibleFromLabel(kSavePastDialogItems[6].text));

  // MP3 is made from sound at its own rate only: with the buffer at another
  // it is shown, but cannot be chosen.
  if (auto* model = qobject_cast<QStandardItemModel*>(FormatList()->model()); model != nullptr && !mp3)
    if (QStandardItem* item = model->item(kRecTypeMp3)) item->setEnabled(false);
  // Disabling the row stops the user but not setCurrentIndex, so a stored MP3 choice has to be
  // turned into row 0 here. Values above 2 are brought down to 2, the last known format.
  FormatList()->setCurrentIndex(recType == kRecTypeMp3 && !mp3 ? 0 : static_cast<int>(std::min(recType, 2u)));

  // To: now. From: the earliest sound held, or the buffer's length back, whichever is later.
  const std::int64_t now = m_services.nowMs ? m_services.nowMs() : WallClockMs();
  const CTimelineSpan held = m_services.held ? m_services.held() : CTimelineSpan{};
  std::int64_t from = now - std::int64_t{ringSeconds} * 1000;
  // With a buffer of 300 seconds at 12:00:00 the start would be 11:55:00; if the earliest sound
  // held is from 11:57:30.400, that is taken instead and shown rounded up as 11:57:31.
  if (held.any) from = std::max(from, held.fromMs);
  ToEdit()->setTime(TimeOfSecond(SecondOfDay(now, false)));
  FromEdit()->setTime(TimeOfSecond(std::min(SecondOfDay(from, true), SecondOfDay(now, false))));
  ShowHeld(held, now);
  // The changes of the times are connected only further down, so the setTime calls above have not
  // filled in the length; it needs this first call.
  ShowLength();
  // Alt and a time's letter selects its hours, even when it has the focus
  // already, so what is typed next is the whole time, section by section.
  for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (qobject_cast<QTimeEdit*>(label->buddy()) != nullptr) label->installEventFilter(this);
  connect(FromEdit(), &QTimeEdit::timeChanged, this, [this] { ShowLength(); });
  connect(ToEdit(), &QTimeEdit::timeChanged, this, [this] { ShowLength(); });
  FromEdit()->setFocus();
}

// Commands find their handlers, OnSave and OnCancel, through the message map; what the map does
// not handle goes on to QDialog.
bool CSavePastDlg::event(QEvent* e) {
  if (DispatchMessageEvent(this, kMessageMap, e)) return true;
  return QDialog::event(e);
}

// Watches the labels whose buddy is a time field. Returning true keeps the label from handling its
// shortcut itself, which would only move the focus to the field and leave the selected section
// alone when the field already has it. Other events pass through unchanged.
bool CSavePastDlg::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (auto* edit = label != nullptr ? qobject_cast<QTimeEdit*>(label->buddy()) : nullptr) {
      edit->setFocus(Qt::ShortcutFocusReason);
      edit->setSelectedSection(QDateTimeEdit::HourSection);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

int CSavePastDlg::DoModal() { return RunWindowModal(*this); }

// The cast gives null when the id is absent or belongs to another kind of control. The
// constructor, ShowLength and OnSave use these three getters unchecked, so the template must
// supply controls of these types.
QTimeEdit* CSavePastDlg::FromEdit() const { return qobject_cast<QTimeEdit*>(GetDlgItemById(this, IDC_SAVE_FROM)); }
QTimeEdit* CSavePastDlg::ToEdit() const { return qobject_cast<QTimeEdit*>(GetDlgItemById(this, IDC_SAVE_TO)); }
QComboBox* CSavePastDlg::FormatList() const { return qobject_cast<QComboBox*>(GetDlgItemById(this, IDC_SAVE_FORMAT)); }

// Reads the text back from the label, so it returns what is on screen rather than working the
// length out again.
std::string CSavePastDlg::LengthText() const {
  auto* label = qobject_cast<QLabel*>(GetDlgItemById(this, IDC_SAVE_LENGTH));
  return label != nullptr ? label->text().toStdString() : std::string();
}

std::string CSavePastDlg::HeldText() const {
  auto* label = qobject_cast<QLabel*>(GetDlgItemById(this, IDC_SAVE_HELD));
  return label != nullptr ? label->text().toStdString() : std::string();
}

void CSavePastDlg::ShowLength() {
  auto* label = qobject_cast<QLabel*>(GetDlgItemById(this, IDC_SAVE_LENGTH));
  if (label == nullptr) return;
  const std::uint32_t seconds = ClockStretchSeconds(SecondOf(FromEdit()->time()), SecondOf(ToEdit()->time()));
  // The member LengthText hides the free function of the same name, hence the leading colons.
  label->setText(QString::fromStdString(::LengthText(seconds)));
}

// Called from the constructor only: the line tells what was held at opening and does not follow
// the sound that arrives later. OnSave asks for the span anew.
void CSavePastDlg::ShowHeld(const CTimelineSpan& held, std::int64_t nowMs) {
  auto* label = qobject_cast<QLabel*>(GetDlgItemById(this, IDC_SAVE_HELD));
  if (label == nullptr) return;
  std::string text;
  if (!held.any) {
    text = Tr("Dialog", kHeldNothingText);
  } else {
    const std::string from = ClockTimeText(held.fromMs, nowMs), to = ClockTimeText(held.toMs, nowMs);
    // Whole seconds only: a gap of 999 ms counts as 0 and is left out of the text, one of 61500 ms
    // is shown as 0:01:01.
    const auto gapSeconds = static_cast<std::uint32_t>(held.gapMs / 1000);
    text = gapSeconds > 0 ? FillArgs(Tr("Dialog", kHeldGapText), {from, to, ::LengthText(gapSeconds)})
                          : FillArgs(Tr("Dialog", kHeldText), {from, to});
  }
  label->setText(QString::fromStdString(text));
}

// Without a dialog service the text is dropped; the dialog still stays open, because the callers
// return without accepting.
void CSavePastDlg::Tell(const std::string& text) {
  if (m_services.dialogs != nullptr) m_services.dialogs->MessageBox(this, text, kSaveCaption, MB_OK | MB_ICONWARNING);
}

// Two verdicts, equal times and To before From, end in a box before anything is passed on.
// Otherwise the stretch goes to the save service, and its answer decides whether the dialog
// closes. The return value is 0 in every case, so it tells nothing about the outcome.
LRESULT CSavePastDlg::OnSave(WPARAM, LPARAM) {
  const std::uint32_t from = SecondOf(FromEdit()->time());
  const std::uint32_t to = SecondOf(ToEdit()->time());
  // What is held and now, as they are at this press.
  const std::int64_t now = m_services.nowMs ? m_services.nowMs() : WallClockMs();
  const CTimelineSpan held = m_services.held ? m_services.held() : CTimelineSpan{};
  CClockStretch stretch;
  const ClockStretchVerdict verdict = ClockStretchOf(from, to, now, held, &stretch);
  const std::string fromText = FromEdit()->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
  const std::string toText = ToEdit()->time().toString(QStringLiteral("HH:mm:ss")).toStdString();
  if (verdict == ClockStretchVerdict::kSameTime) {
    Tell(kSameTimeText);
    return 0;
  }
  if (verdict == ClockStretchVerdict::kToBeforeFrom) {
    Tell(FillArgs(Tr("Message", kToBeforeFromText), {::LengthText(kMaxClockStretchSeconds)}));
    return 0;
  }
  CSavePastChoice choice;
  choice.stretch.fromMs = stretch.fromMs;
  choice.stretch.toMs = stretch.toMs;
  // An empty selection has index -1, which would turn into a huge number when made unsigned; it is
  // saved as row 0 instead.
  choice.recType = static_cast<std::uint32_t>(std::max(0, FormatList()->currentIndex()));
  Diagnostic(("save-the-past " + fromText + "-" + toText + " ms " + std::to_string(stretch.fromMs) + "-" +
              std::to_string(stretch.toMs))
                 .c_str());
  // Starting from kNothingHeld sends a verdict other than kTaken to the same box as a save that
  // finds nothing, without calling the service.
  CSavePastServices::Answer answer = CSavePastServices::Answer::kNothingHeld;
  if (verdict == ClockStretchVerdict::kTaken)
    answer = m_services.save ? m_services.save(choice) : CSavePastServices::Answer::kTaken;
  if (answer == CSavePastServices::Answer::kNothingHeld) {
    Tell(FillArgs(Tr("Message", kNothingHeldText), {fromText, toText}));
    return 0;
  }
  // kFailed gets here as well as kTaken: the window has already told the user why, so a second box
  // is not shown and the dialog closes.
  accept();
  return 0;
}

LRESULT CSavePastDlg::OnCancel(WPARAM, LPARAM) {
  reject();
  return 0;
}
