// SPDX-License-Identifier: GPL-3.0-or-later
// The main window itself: its controls laid out from the dialog's table, the
// volume advice line, the Reset Peak button, and how it opens: the ring's
// memory fallback, the endings 322 and 428, and the start in each tray style.

#include "RecorderWindowFixture.h"

#include "meter/CLevelMeter.h"
#include "platform/ui/DialogTemplate.h"
#include "ring/RingMath.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace rec {
namespace {

using MainWindow = RecorderWindow;

// Checks the main window from outside, through its controls, messages, key events and start-up
// results. The rows of kControls are matched to widgets by id or, lacking one, by FindByText, then
// judged by IsKind, TextOf and their rectangles. Tests that use the fixture's window call Create
// when construction is enough and Open when capture must run. The start-up tests instead build a
// CRecorderDlg of their own over a copy of the fixture's services, swapping in a local device,
// dialogs, ring allocator or tray, so that what one case records never reaches the next.
enum class Kind { DefaultButton, Button, Label, Frame, Meter, Logo };

struct ControlCase {
  int id;  // -1: found by its text
  Kind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
};

// The meter and the logo have no text to compare, so theirs is left empty. Rows with id -1 need a
// text that no other direct label or group box of the dialog carries, because the first match is
// taken.
const ControlCase kControls[] = {
    {1001, Kind::DefaultButton, "&Record", 132, 82, 50, 14},
    {1006, Kind::Button, "&Options", 132, 102, 50, 14},
    {1003, Kind::Button, "Reset &Peak", 51, 120, 50, 14},
    {1002, Kind::Meter, "", 17, 18, 17, 116},
    {-1, Kind::Frame, "Volume Optimizer", 8, 7, 109, 134},
    {-1, Kind::Label, "Recommendation:", 43, 19, 70, 9},
    {1004, Kind::Label, "[none]", 43, 33, 70, 73},
    {1005, Kind::Label, "Press F1 at any time for help and information.", 15, 153, 170, 21},
    {-1, Kind::Frame, "Messages", 8, 144, 182, 32},
    {1014, Kind::Logo, "", 123, 11, 68, 63},
};

// Looks only at the dialog's direct children and only at group boxes and labels, so a button with
// the same text is not found. The result is null when nothing matches, which the caller must
// check.
QWidget* FindByText(const QWidget* dlg, const QString& text) {
  for (QWidget* w : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto* box = qobject_cast<QGroupBox*>(w); box && box->title() == text) return w;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == text) return w;
  }
  return nullptr;
}

std::string TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().toStdString();
  return {};
}

// A failed cast gives null, so the pointer is tested before the widget's properties are read.
bool IsKind(const QWidget* w, Kind kind) {
  auto* button = qobject_cast<const QPushButton*>(w);
  auto* label = qobject_cast<const QLabel*>(w);
  switch (kind) {
    case Kind::DefaultButton: return button && button->isDefault();
    // A plain button must have autoDefault off as well: in a QDialog a focused autoDefault button
    // becomes the default, and Enter would then press it instead of Record.
    case Kind::Button: return button && !button->isDefault() && !button->autoDefault();
    case Kind::Label: return label != nullptr;
    case Kind::Frame: return qobject_cast<const QGroupBox*>(w) != nullptr;
    case Kind::Meter: return qobject_cast<const CLevelMeter*>(w) != nullptr;
    // A Label row would accept a picture label too; the pixmap is what sets the logo apart.
    case Kind::Logo: return label && !label->pixmap().isNull();
  }
  return false;
}

// The table's rectangles are where the layout starts; a control may grow to
// what its font needs and move right or down, never shrink or move back
// (tests/gui/layout checks that it fits).
TEST_F(MainWindow, ControlsHaveTheTableTextsAndAtLeastTheirRectanglesInDialogUnits) {
  // OnInitDialog is not run here, so title, font, sizes and controls must all be in place once the
  // constructor returns.
  Create();
  ASSERT_EQ(dlg->font().pointSize(), 8);
  // Dialog units scale with the font, so the expected pixels must come from the dialog's own font.
  const QFontMetrics metrics(dlg->font());
  EXPECT_EQ(dlg->windowTitle(), "Corvane Tollisk");
  const QSize table = DialogUnitsToPixels(metrics, QRect(0, 0, 196, 182)).size();
  EXPECT_GE(dlg->width(), table.width());
  EXPECT_GE(dlg->height(), table.height());
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "not resizable";

  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
    QWidget* w = c.id >= 0 ? dlg->GetDlgItem(c.id) : FindByText(dlg.get(), QString::fromLatin1(c.text));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsKind(w, c.kind));
    if (c.kind != Kind::Meter && c.kind != Kind::Logo) {
      EXPECT_EQ(TextOf(w), c.text);
    }
    const QRect want = DialogUnitsToPixels(metrics, QRect(c.x, c.y, c.cx, c.cy));
    EXPECT_GE(w->x(), want.x());
    EXPECT_GE(w->y(), want.y());
    EXPECT_GE(w->width(), want.width());
    EXPECT_GE(w->height(), want.height());
  }
  EXPECT_EQ(dlg->m_pMeter, dlg->GetDlgItem(IDC_METER));
}

TEST_F(MainWindow, VolumeAdviceCodesSetTheRecommendationText) {
  Open();
  // The order matters: 35 and 0 each follow a non-empty advice, so a code that was ignored would
  // leave the old text and fail. 32 comes again after 34 to show that advice returns after
  // "[none]".
  const std::pair<WPARAM, const char*> cases[] = {
      {32, "Adjust your input volume up"},
      {33, "Adjust your input volume down"},
      {34, "[none]"},
      {32, "Adjust your input volume up"},
      {35, ""},  // any other code clears it
      {33, "Adjust your input volume down"},
      {0, ""},
  };
  for (const auto& [code, text] : cases) {
    SendMessage(dlg.get(), WM_VOLUME_ADVICE, code, 0);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_ADVICE), text) << code;
  }
}

TEST_F(MainWindow, ResetPeakButtonRestartsTheHeldPeakFromTheCurrentLevel) {
  Open();
  ASSERT_NE(device.ReturnNextFilled(30000), nullptr);
  Pump();
  ASSERT_NE(device.ReturnNextFilled(300), nullptr);
  Pump();
  const CLevelMeter& meter = *dlg->m_pMeter;
  ASSERT_GT(meter.GetPeakHold(), meter.GetLevel()) << "a loud block, then a quiet one";
  SendMessage(dlg.get(), WM_VOLUME_ADVICE, 32, 0);

  qobject_cast<QPushButton*>(dlg->GetDlgItem(IDC_RESET_PEAK))->click();
  Pump();
  EXPECT_EQ(meter.GetPeakHold(), meter.GetLevel());
  EXPECT_EQ(dlg->GetDlgItemText(IDC_ADVICE), "[none]");
  EXPECT_FALSE(dlg->Engine().TakeFile()) << "the button records nothing";
}

TEST_F(MainWindow, EnterPressesRecordAndEscapeEndsTheWindowDiscardingTheRecording) {
  Open();
  dlg->show();
  Arrive(10);
  // Sends the key to the dialog itself rather than to a focused child, so the dialog's own key
  // handling decides what it does.
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.get(), &press);
    Pump();
  };
  key(Qt::Key_Return);
  EXPECT_TRUE(Recording());
  Arrive(4);
  key(Qt::Key_Escape);
  EXPECT_TRUE(dlg->IsEnded());
  EXPECT_EQ(dlg->EndResult(), IDCANCEL);
  // The recording is discarded as the window is torn down, so the folder is looked at only after
  // both steps.
  Destroy();
  dlg.reset();
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(dialogs.log.empty());
}

// The ring's allocation at start-up: a stored size above 30 seconds that
// cannot be had falls back to 30 seconds without a word; 30 seconds or less,
// or the fallback itself, failing ends the window with 322.
struct MemoryCase {
  const char* stored;
  std::uint32_t failAbove;  // allocations of more seconds than this fail
  // The sizes asked for, in order, refused ones included.
  std::vector<std::uint32_t> tried;
  std::uint32_t runsWith;  // 0: the window ends with 322
};

TEST_F(MainWindow, RingAllocationFallsBackToThirtySecondsOrEndsWith322) {
  const MemoryCase cases[] = {
      {"600", 30, {600, 30}, 30}, {"31", 30, {31, 30}, 30}, {"600", 600, {600}, 600},
      {"600", 0, {600, 30}, 0},   {"30", 0, {30}, 0},       {"20", 0, {20}, 0},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(std::string("WindowSecs ") + c.stored + ", fail above " + std::to_string(c.failAbove));
    CSettingsFolder folder;
    CSimulatedWaveIn waveIn;
    COrderedDialogs boxes;
    CRecorderServices s = services;
    s.waveIn = &waveIn;
    s.dialogs = &boxes;
    std::vector<std::uint32_t> tried;
    s.allocateRing = [&](std::uint32_t seconds) -> char* {
      tried.push_back(seconds);
      return seconds > c.failAbove ? nullptr : AllocateRing(seconds);
    };
    folder.WriteIni(QByteArray("[General]\nRecordingDirectory=") + QByteArray::fromStdString(recDir.Path()) +
                    "\nWindowSecs=" + c.stored + "\n");
    CRecorderDlg window(s);
    EXPECT_EQ(window.OnInitDialog(), 1);
    EXPECT_EQ(tried, c.tried);
    if (c.runsWith != 0) {
      EXPECT_FALSE(window.IsEnded());
      EXPECT_EQ(window.Engine().BufferSeconds(), c.runsWith);
      EXPECT_EQ(window.Engine().Blocks(), c.runsWith * 4);
      EXPECT_EQ(window.Engine().Capturing(), 1);
      EXPECT_TRUE(boxes.boxes.empty());
    } else {
      EXPECT_TRUE(window.IsEnded());
      EXPECT_EQ(window.EndResult(), 322);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text,
                "Unable to allocate necessary memory!  Closing program.  See the Troubleshooting section of help "
                "for more information.");
      EXPECT_EQ(boxes.boxes[0].caption, "Not enough memory");
      EXPECT_EQ(boxes.boxes[0].type, MB_OK);
      EXPECT_EQ(waveIn.Calls(CSimulatedWaveIn::kOpen), 0) << "capture never starts";
    }
    EXPECT_TRUE(folder.ReadIni().contains(QByteArray("WindowSecs=") + c.stored)) << "the stored size stays";
    window.OnDestroy();
  }
}

// Every failure but a missing sound server (which the window waits for).
TEST_F(MainWindow, CaptureThatCannotStartEndsTheModalRunWith428AfterItsMessage) {
  const struct {
    CSimulatedWaveIn::Step step;
    MMRESULT result;
  } cases[] = {
      {CSimulatedWaveIn::kOpen, MMSYSERR_ERROR},
      {CSimulatedWaveIn::kOpen, WAVERR_BADFORMAT},  // the server answered and refused the format
      {CSimulatedWaveIn::kOpen, MMSYSERR_NODRIVER},
      {CSimulatedWaveIn::kStart, MMSYSERR_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.step << " fails with " << c.result);
    CSimulatedWaveIn waveIn;
    COrderedDialogs boxes;
    CRecorderServices s = services;
    s.waveIn = &waveIn;
    s.dialogs = &boxes;
    waveIn.FailStep(c.step, c.result);
    Settings();
    CRecorderDlg window(s);
    EXPECT_EQ(window.DoModal(), 428);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Couldn't start recording!  See the Troubleshooting section of help for more information.");
    EXPECT_EQ(boxes.boxes[0].caption, "");
    EXPECT_FALSE(waveIn.IsOpen()) << "the device is closed again";
    EXPECT_FALSE(window.isVisible());
  }
}

// Counts the times a widget is shown.
class CShowCounter : public QObject {
 public:
  // Returning false lets the event go on to the window, so counting does not change how it is
  // shown.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shows;
    return false;
  }
  int shows = 0;
};

// The window as the modal run shows it, a moment after it opened, in each
// tray style; in the tray-only style it is never shown at all. Started with
// /tray (the login's start) it starts as the tray-only style does, in any
// style: in the tray when there is a tray host and an icon, minimized to the
// task bar otherwise.
TEST_F(MainWindow, TrayOnlyStyleStartsHiddenWithTheIconShown) {
  const struct {
    const char* style;
    bool inTray;  // /tray
    bool host;    // a tray host is there
    bool visible;
    bool minimized;
    bool icon;
  } cases[] = {
      {"0", false, true, true, false, true},  {"1", false, true, false, false, true},
      {"2", false, true, true, false, false}, {"1", false, false, true, true, true},
      {"0", true, true, false, false, true},  {"1", true, true, false, false, true},
      {"2", true, true, true, true, false},   {"0", true, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TrayStyle ") + c.style + (c.inTray ? ", /tray" : "") + (c.host ? "" : ", no tray host"));
    CFakeNotifyArea tray;
    tray.available = c.host ? 1 : 0;
    CRecorderServices s = services;
    s.notifyArea = &tray;
    Settings({{"TrayStyle", c.style}});
    CRecorderDlg window(s);
    window.SetStartInTray(c.inTray);
    CShowCounter counter;
    window.installEventFilter(&counter);
    bool visible = !c.visible;
    bool minimized = !c.minimized;
    bool icon = !c.icon;
    QTimer::singleShot(50, &window, [&] {
      visible = window.isVisible();
      minimized = window.isMinimized();
      icon = tray.IsShown(140);
      window.EndDialog(0);
    });
    EXPECT_EQ(window.DoModal(), 0);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(minimized, c.minimized);
    EXPECT_EQ(counter.shows > 0, c.visible);
    EXPECT_EQ(icon, c.icon);
    EXPECT_FALSE(tray.IsShown(140)) << "removed at the end";
  }
}

// Brought back from the tray, a window the login started there minimizes as
// its style says: to the task bar, in the default style.
TEST_F(MainWindow, AWindowStartedInTheTrayFollowsItsStyleOnceBroughtBack) {
  CFakeNotifyArea tray;
  services.notifyArea = &tray;
  Settings({{"TrayStyle", "0"}});
  CRecorderDlg window(services);
  window.SetStartInTray(true);
  bool hiddenAtStart = false, shownFromTray = false, minimizedToTaskBar = false;
  QTimer::singleShot(50, &window, [&] {
    hiddenAtStart = !window.isVisible();
    SendMessage(&window, WM_TRAY_NOTIFY, IDI_TRAY, WM_LBUTTONDBLCLK);
    shownFromTray = window.isVisible() && !window.isMinimized();
    SendMessage(&window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    minimizedToTaskBar = window.isVisible() && window.isMinimized();
    window.EndDialog(0);
  });
  EXPECT_EQ(window.DoModal(), 0);
  EXPECT_TRUE(hiddenAtStart);
  EXPECT_TRUE(shownFromTray);
  EXPECT_TRUE(minimizedToTaskBar) << "not hidden in the tray as the tray-only style would";
}

}  // namespace
}  // namespace rec
