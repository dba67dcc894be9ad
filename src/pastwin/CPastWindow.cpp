// SPDX-License-Identifier: GPL-3.0-or-later
#include "pastwin/CPastWindow.h"

#include "pastwin/CPastStrip.h"
#include "platform/playback/Playback.h"
#include "platform/system/Diagnostics.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Translation.h"
#include "res/PastWindow.h"
#include "writers/CSoundFile.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Shows the buffered past on a strip, keeps the text line and the buttons in step with the stretch
// chosen there, and plays, saves or records from that stretch through the host and its engine.
// Moves of the stretch arrive by the strip's onChosen in UpdateStretch, which ends in
// UpdateButtons. Playing runs from Play through the engine's QueueTimeline into a file in memory,
// then by its callback to Played, after which a timer moves the play head until the playback ends.
// The engine's level watching follows the window: on when shown, off when hidden or destroyed.
const char kStretchText[] = QT_TRANSLATE_NOOP("PastWindow", "From %1 to %2, %3 s");
const char kNothingText[] = QT_TRANSLATE_NOOP("PastWindow", "Nothing heard yet");
const char kStripName[] = QT_TRANSLATE_NOOP("PastWindow", "The past");
const char kStripDescription[] =
    QT_TRANSLATE_NOOP("PastWindow",
                      "The levels of the sound heard, along the clock. Arrows move the end of the stretch by a block, "
                      "Shift+arrows its start, Ctrl by a pause; plus and minus zoom.");
// The Play button while it plays: the same Stop as the Record button's, and back to the table's own text.
const char kStopText[] = QT_TRANSLATE_NOOP("Main", "&Stop");
const char kPlayText[] = QT_TRANSLATE_NOOP("Dialog", "&Play");
constexpr int kPlayHeadMs = 40;

// The stretch's sound, kept in memory to be played: the engine writes it as it writes a save.
class CListenFile final : public CSoundFile {
 public:
  // The vector is borrowed, not owned: Play's callback shares ownership of it, so the samples
  // outlast the file. Marked open at once, as there is nothing on disk to open.
  CListenFile(std::uint32_t blockBytes, std::vector<std::int16_t>* samples) : m_nBlock(blockBytes), m_samples(samples) {
    m_bOpen = 1;
  }
  const char* GetDescription() const override { return "Listen"; }
  const char* GetFilterPattern() const override { return ""; }
  const char* GetExtension() const override { return ""; }
  int Write(const void* data, std::uint32_t bytes) override {
    const auto* p = static_cast<const std::int16_t*>(data);
    // Bytes are halved into 16-bit samples: a block of 44100 bytes appends 22050 samples, which is
    // 11025 stereo frames.
    m_samples->insert(m_samples->end(), p, p + bytes / 2);
    return 1;
  }
  std::uint32_t CaptureBlockBytes() const override { return m_nBlock; }

 private:
  std::uint32_t m_nBlock;
  std::vector<std::int16_t>* m_samples;
};

// Local time with hundredths, cut and not rounded: 59 ms gives "05" and 987 ms gives "98".
QString ClockText(std::int64_t ms) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
  return t.toString(QStringLiteral("HH:mm:ss.")) + QStringLiteral("%1").arg(t.time().msec() / 10, 2, 10, QLatin1Char('0'));
}

}  // namespace

CPastWindow::CPastWindow(IPastWindowHost* host, std::unique_ptr<IPlayback> playback, QWidget* parent)
    : QWidget(parent, Qt::Window), m_host(host), m_pPlayback(std::move(playback)) {
  // m_pStrip is set inside this callback, so it stays null if the table holds no strip; that is
  // why later code tests it.
  CreateDialogControls(this, kPastWindow, [this](const DlgItem& item, QWidget* owner) -> QWidget* {
    if (item.id != IDC_PAST_STRIP) return nullptr;
    m_pStrip = new CPastStrip(&m_host->PastEngine(), owner);
    m_pStrip->setAccessibleName(QString::fromStdString(Tr("PastWindow", kStripName)));
    m_pStrip->setAccessibleDescription(QString::fromStdString(Tr("PastWindow", kStripDescription)));
    return m_pStrip;
  });
  // The stretch's line is a status: a screen reader hears it as it changes.
  if (auto* line = qobject_cast<QLabel*>(GetDlgItemById(this, IDC_PAST_STRETCH))) m_pStretch = ReplaceWithStatusLine(line);
  m_pPlay = qobject_cast<QPushButton*>(GetDlgItemById(this, IDC_PAST_PLAY));
  m_pSaveAs = qobject_cast<QPushButton*>(GetDlgItemById(this, IDC_PAST_SAVE_AS));
  m_pSave = qobject_cast<QPushButton*>(GetDlgItemById(this, IDC_PAST_SAVE));
  m_pRecord = qobject_cast<QPushButton*>(GetDlgItemById(this, IDC_PAST_RECORD));
  if (m_pStrip != nullptr) {
    m_pStrip->SetPauseSeconds(m_host->PicturePauseSeconds());
    m_pStrip->onChosen = [this] { UpdateStretch(); };
  }
  if (m_pPlay != nullptr)
    connect(m_pPlay, &QPushButton::clicked, this, [this] { Playing() ? StopPlaying() : Play(); });
  if (m_pSaveAs != nullptr)
    connect(m_pSaveAs, &QPushButton::clicked, this,
            [this] { m_host->SaveStretch(EngineStretch(), true); });
  if (m_pSave != nullptr)
    connect(m_pSave, &QPushButton::clicked, this,
            [this] { m_host->SaveStretch(EngineStretch(), false); });
  if (m_pRecord != nullptr) {
    connect(m_pRecord, &QPushButton::clicked, this, [this] {
      std::uint64_t heard = 0;
      // Blocks may have arrived since the last paint, and the one the stretch starts at may have
      // left the ring. On the fresh picture HeardAtMs then fails and no take is started.
      m_pStrip->Refresh();
      if (m_host->CanRecordFrom() && m_pStrip->HeardAtMs(m_pStrip->FromMs(), &heard)) m_host->RecordFrom(heard);
      UpdateButtons();
    });
  }
  if (auto* close = qobject_cast<QPushButton*>(GetDlgItemById(this, IDC_PAST_CLOSE)))
    connect(close, &QPushButton::clicked, this, &QWidget::close);
  for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  m_playHead.setInterval(kPlayHeadMs);
  connect(&m_playHead, &QTimer::timeout, this, [this] { TickPlayHead(); });
  UpdateStretch();
}

// The engine belongs to the host, which must therefore outlive the window. Watching is ended here
// too, because a window destroyed while shown no longer reaches its own hideEvent.
CPastWindow::~CPastWindow() {
  if (m_pPlayback) m_pPlayback->Stop();
  m_host->PastEngine().SetLevelsWatched(false);
}

void CPastWindow::Open() {
  // Read before show(), which would make it true. A window already on screen is only brought to
  // the front and keeps the stretch chosen in it.
  const bool wasShown = isVisible();
  show();
  raise();
  activateWindow();
  if (!wasShown && m_pStrip != nullptr) {
    m_pStrip->SetPauseSeconds(m_host->PicturePauseSeconds());
    m_pStrip->ChooseTakeStart();
    m_pStrip->setFocus();
  }
}

void CPastWindow::OnArrival() {
  if (!isVisible() || m_pStrip == nullptr) return;
  m_pStrip->update();
  // As the ring moves on, the start of the stretch can drop out of it, and Record must then be
  // disabled.
  UpdateButtons();
}

void CPastWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Measured as they come while the strip shows them, so a repaint measures nothing.
  m_host->PastEngine().SetLevelsWatched(true);
}

void CPastWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  StopPlaying();
  m_host->PastEngine().SetLevelsWatched(false);
}

void CPastWindow::keyPressEvent(QKeyEvent* e) {
  // Space arrives here only when the focused child did not take it; a focused button uses it as
  // its own click. The keypad flag is masked out, while Space with Shift or Ctrl goes on to the
  // base class.
  if (e->key() == Qt::Key_Space && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    Playing() ? StopPlaying() : Play();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

QString CPastWindow::StretchText() const { return m_pStretch != nullptr ? m_pStretch->text() : QString(); }

CRecorderEngine::CTimelineStretch CPastWindow::EngineStretch() const {
  CRecorderEngine::CTimelineStretch stretch;
  stretch.fromMs = m_pStrip->FromMs();
  stretch.toMs = m_pStrip->ToMs();
  CRecorderEngine& engine = m_host->PastEngine();
  // Half a block in milliseconds: a block of 250000 microseconds gives 125.
  const std::int64_t half = engine.BlockMicroseconds() / 2000;
  std::uint64_t heard = 0;
  // An edge that is no ring block's edge, such as one in the past on disk, keeps its plain clock
  // time.
  if (m_pStrip->EdgeBlock(stretch.fromMs, &heard)) {
    if (const std::int64_t ms = engine.TimelineMsOfBlock(heard); ms != 0) stretch.fromMs = ms + half;
  }
  // The end edge carries the number of the block after the last one, hence heard - 1; the test for
  // 0 keeps that from wrapping. With edges 40 and 44 the stretch runs from the middle of block 40
  // to the middle of block 43.
  if (m_pStrip->EdgeBlock(stretch.toMs, &heard) && heard > 0) {
    if (const std::int64_t ms = engine.TimelineMsOfBlock(heard - 1); ms != 0) stretch.toMs = ms + half;
  }
  return stretch;
}

void CPastWindow::UpdateStretch() {
  if (m_pStretch == nullptr || m_pStrip == nullptr) return;
  const std::int64_t from = m_pStrip->FromMs();
  const std::int64_t to = m_pStrip->ToMs();
  // A stretch of 12250 ms is shown as 12.25 seconds; an empty one gets the other text.
  const std::string text =
      to > from ? FillArgs(Tr("PastWindow", kStretchText),
                           {ClockText(from).toStdString(), ClockText(to).toStdString(),
                            FormatDecimal(static_cast<double>(to - from) / 1000.0, 2)})
                : Tr("PastWindow", kNothingText);
  m_pStretch->setText(QString::fromStdString(text));
  if (DiagnosticsEnabled()) {
    std::uint64_t first = 0, end = 0;
    // The second number is one past the last block: blocks 40 to 43 are reported as "40 44". If
    // either edge lies outside the ring, the line says "disk" instead.
    const bool ring = m_pStrip->EdgeBlock(from, &first) && m_pStrip->EdgeBlock(to, &end);
    Diagnostic(ring ? ("past-stretch " + std::to_string(first) + " " + std::to_string(end)).c_str() : "past-stretch disk");
  }
  UpdateButtons();
}

// Also sets the Play button's text, so it has to run whenever playing starts or stops, not only
// when the stretch moves.
void CPastWindow::UpdateButtons() {
  const bool chosen = m_pStrip != nullptr && m_pStrip->ToMs() > m_pStrip->FromMs();
  if (m_pPlay != nullptr) {
    m_pPlay->setEnabled(m_pPlayback != nullptr && chosen);
    m_pPlay->setText(QString::fromStdString(Playing() ? Tr("Main", kStopText) : Tr("Dialog", kPlayText)));
  }
  if (m_pSave != nullptr) m_pSave->setEnabled(chosen);
  if (m_pSaveAs != nullptr) m_pSaveAs->setEnabled(chosen);
  std::uint64_t heard = 0;
  if (m_pRecord != nullptr)
    m_pRecord->setEnabled(chosen && m_host->CanRecordFrom() && m_pStrip->HeardAtMs(m_pStrip->FromMs(), &heard));
}

// ---- listening ----

bool CPastWindow::Playing() const { return m_pPlayback != nullptr && m_pPlayback->Playing(); }

void CPastWindow::Play() {
  // m_bFetching refuses a second Play while the engine is still writing the first stretch.
  if (m_pPlayback == nullptr || m_pStrip == nullptr || m_bFetching || m_pStrip->ToMs() <= m_pStrip->FromMs()) return;
  CRecorderEngine& engine = m_host->PastEngine();
  auto samples = std::make_shared<std::vector<std::int16_t>>();
  std::unique_ptr<CSoundFile> file = std::make_unique<CListenFile>(engine.BlockBytes(), samples.get());
  const CRecorderEngine::CTimelineStretch stretch = EngineStretch();
  // The play head starts from the edge as the strip shows it, not from the shifted time that
  // EngineStretch hands to the engine.
  m_nPlayFromMs = m_pStrip->FromMs();
  m_nPlayRate = engine.CaptureRate();
  m_bFetching = true;
  QPointer<CPastWindow> self(this);
  // The same road as a save: the engine writes the stretch into memory, the
  // ring's blocks kept from reuse until they are; capture goes on.
  const int taken = engine.QueueTimeline(&file, stretch, [self, samples](const CRecorderEngine::CPastWritten& w) {
    // The window may have been destroyed while the engine was writing; the QPointer is null then.
    if (self == nullptr) return;
    self->m_bFetching = false;
    if (!w.failed) self->Played(std::move(*samples), self->m_nPlayRate);
  });
  // A stretch that was not taken must clear the flag here, or every later Play would return early.
  if (!taken) m_bFetching = false;
}

void CPastWindow::Played(std::vector<std::int16_t> samples, std::uint32_t rate) {
  if (m_pPlayback == nullptr || samples.empty()) return;
  if (!m_pPlayback->Play(std::move(samples), rate)) return;
  // Started only once the playback has accepted the samples; TickPlayHead would otherwise find
  // nothing playing and stop again.
  m_playHead.start();
  UpdateButtons();
}

// May be called when nothing plays, as hideEvent does; a play head of 0 means none is drawn.
void CPastWindow::StopPlaying() {
  if (m_pPlayback != nullptr && m_pPlayback->Playing()) m_pPlayback->Stop();
  m_playHead.stop();
  if (m_pStrip != nullptr) m_pStrip->SetPlayHead(0);
  UpdateButtons();
}

void CPastWindow::TickPlayHead() {
  // The sound ended by itself: this stops the timer, removes the play head and gives the button
  // its Play text back.
  if (!Playing()) return StopPlaying();
  if (m_nPlayRate == 0) return;
  // Multiplied before dividing, so that no milliseconds are lost: 11025 frames at 44100 Hz give
  // 250 ms past the start.
  const auto ms = static_cast<std::int64_t>(m_pPlayback->PlayedFrames() * 1000 / m_nPlayRate);
  m_pStrip->SetPlayHead(m_nPlayFromMs + ms);
}
