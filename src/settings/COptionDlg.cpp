// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/COptionDlg.h"

#include "platform/capture/CaptureSources.h"
#include "platform/system/FileOps.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Translation.h"
#include "platform/ui/UserDialogs.h"
#include "res/OptionPages.h"
#include "ring/RingMath.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

// Runs the Options sheet: four pages that hold the settings as plain fields while the user edits
// them. CopyIn fills the fields, each page's DoDataExchange moves them to and from its controls,
// and CopyOut collects them into a new settings object. The buffer length takes a path of its own,
// read from its edit box by hand and handed over beside the settings. The General page also checks
// its values and probes the recording folder in OnKillActive, and refuses with a message.
const char* const kSystemDefaultSourceText = QT_TRANSLATE_NOOP("Dialog", "System default");

namespace {

constexpr int kMaxDirectoryChars = 250;
// These limits are checked by hand in OnKillActive, because the buffer length is not part of the
// page's DoDataExchange.
constexpr std::uint32_t kMinBufferSecs = 10;
constexpr std::uint32_t kMaxBufferSecs = 600;

const char kBufferSecsText[] = QT_TRANSLATE_NOOP("Message", "The amount of buffer seconds must be between 10 and 600!");
const char kBufferSecsCaption[] = QT_TRANSLATE_NOOP("Message", "Invalid Buffer Size");
const char kPauseSecsText[] =
    QT_TRANSLATE_NOOP("Message", "The length of the pause must be between 0.5 and 30 seconds!");
const char kPauseSecsCaption[] = QT_TRANSLATE_NOOP("Message", "Invalid Pause");
const char kProbeFailedText[] = QT_TRANSLATE_NOOP(
    "Message",
    "Unable to create a file in the default directory!  Please make sure that you have spelled it correctly.");
const char kBrowseTitle[] = QT_TRANSLATE_NOOP("Message", "Choose a default folder in which to place recorded files");
const char kSpeedWarningText[] = QT_TRANSLATE_NOOP("Message",
                                                   "Use real-time MP3 recording only if you're on a Pentium 200 or "
                                                   "faster!\nIf you attempt it at lower CPU speeds, your system may "
                                                   "lock up.");
const char kSpeedWarningCaption[] = QT_TRANSLATE_NOOP("Message", "System Speed Warning");
const char kSpeedWarnedName[] = "SpeedWarned";
const char kHelpTopic[] = "Options.htm";

// A missing control, or one that is no line edit, reads as empty text, which AtoiText turns into
// 0.
std::string EditText(const CPropertyPage* page, int id) {
  auto* edit = qobject_cast<QLineEdit*>(page->GetDlgItem(id));
  return edit != nullptr ? edit->text().toStdString() : std::string();
}

}  // namespace

std::string FormatRamNeeded(std::uint32_t seconds) {
  // The factor is 1 / 1048576, so a megabyte here is 2^20 bytes.
  const double megabytes = static_cast<double>(ring::RingBytes(seconds)) * 9.5367431640625e-07;
  return FormatDecimal(megabytes, 2) + " MB";
}

// Reads a number the way atoi does: leading white space, one optional sign, then digits up to the
// first other character. " 12x" gives 12; empty text or text without a leading number gives 0.
// Values beyond the range of int stop at its ends instead of overflowing.
int AtoiText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // The index steps past the sign in the same expression that compares it.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Held at 2147483648 after each digit, so n cannot overflow however long the text is. That is
    // one more than INT_MAX, which lets "-2147483648" come out exactly; without a minus sign the
    // excess is cut off below.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

// Tests a folder by creating a file in it, which shows both that the folder exists and that it can
// be written to. An empty directory stands for the default one, asked for only then and only when
// the callback is set. Returns 1 when the file could be made, else 0.
int ProbeDirectory(const std::string& directory, const std::function<std::string()>& defaultDirectory) {
  std::string folder = directory.empty() && defaultDirectory ? defaultDirectory() : directory;
  StripTrailingBackslash(&folder);
  // A name that did not exist before, so no file of the user's is ever touched.
  std::string probe;
  if (!CreateUniqueFile(folder, "test", &probe)) return 0;
  (void)DeleteFile(probe);  // a probe left behind is an empty file
  return 1;
}

// ---- General ----

COptGen::COptGen(const COptionServices& services)
    : CPropertyPage(kGeneralPage, services.dialogs), m_services(services) {}

// The buffer seconds are left out on purpose of this list's reach: OnInitDialog writes them and
// OnKillActive reads them. The pause goes through as text, and its range is checked in
// OnKillActive. Zero is accepted for both limits of the past.
void COptGen::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_DIRECTORY, m_strDirectory);
  DDV_MaxChars(dx, m_strDirectory, kMaxDirectoryChars);
  DDX_Text(dx, IDC_AUTO_SHUTOFF, m_nAutoShutoff);
  DDV_MinMaxUInt(dx, m_nAutoShutoff, kMinAutoShutoff, kMaxAutoShutoff);
  DDX_Check(dx, IDC_START_AT_PAUSE, m_bStartAtPause);
  DDX_Check(dx, IDC_START_AT_LOGIN, m_bStartAtLogin);
  DDX_Text(dx, IDC_PAUSE_SECS, m_strPauseSecs);
  DDX_Text(dx, IDC_PAST_HOURS, m_nPastHours);
  DDV_MinMaxUInt(dx, m_nPastHours, 0, kMaxPastHours);
  DDX_Text(dx, IDC_PAST_MAX_GB, m_nPastMaxGB);
  DDV_MinMaxUInt(dx, m_nPastMaxGB, 0, kMaxPastGB);
}

int COptGen::OnInitDialog() {
  if (auto* seconds = qobject_cast<QLineEdit*>(GetDlgItem(IDC_BUFFER_SECS)))
    connect(seconds, &QLineEdit::textChanged, this, [this] { OnChangeBufferSecs(); });
  if (auto* browse = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_BROWSE)))
    connect(browse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  CPropertyPage::OnInitDialog();
  // Shown as a signed number, which matches how it is read back: 4294967295 appears as -1, and
  // AtoiText and the cast turn -1 into 4294967295 again.
  if (auto* seconds = qobject_cast<QLineEdit*>(GetDlgItem(IDC_BUFFER_SECS)))
    seconds->setText(QString::number(static_cast<std::int32_t>(m_nBufferSecs)));
  // Set directly as well, because textChanged is not sent when the box already held the same text.
  if (auto* ram = qobject_cast<QLabel*>(GetDlgItem(IDC_RAM_NEEDED)))
    ram->setText(QString::fromStdString(FormatRamNeeded(m_nBufferSecs)));
  return 1;
}

void COptGen::OnChangeBufferSecs() {
  // Follows each keystroke, so half-typed and out-of-range numbers get a figure too; the range is
  // enforced only in OnKillActive.
  const auto seconds = static_cast<std::uint32_t>(AtoiText(EditText(this, IDC_BUFFER_SECS)));
  if (auto* ram = qobject_cast<QLabel*>(GetDlgItem(IDC_RAM_NEEDED)))
    ram->setText(QString::fromStdString(FormatRamNeeded(seconds)));
}

void COptGen::OnBrowse() {
  // What was typed so far survives the refill below; a refused value has
  // shown its message, and Browse goes on.
  UpdateData(true);
  if (m_pDialogs == nullptr) return;
  std::string folder;
  // Cancelling, or an empty choice, leaves the directory as it was typed.
  if (!m_pDialogs->BrowseForFolder(this, kBrowseTitle, &folder) || folder.empty()) return;
  StripTrailingBackslash(&folder);
  m_strDirectory = folder;
  UpdateData(false);
}

// Takes over the page's values and checks them in turn: buffer length, pause, then folder. The
// first refusal shows its message and returns 0; for the two numbers it also puts the focus on the
// box at fault. When these checks pass, the result of the exchange itself is returned, so a value
// refused there still counts.
int COptGen::OnKillActive() {
  const int exchanged = UpdateData(true);
  m_nBufferSecs = static_cast<std::uint32_t>(AtoiText(EditText(this, IDC_BUFFER_SECS)));
  // A negative entry wraps to a large unsigned number, so the upper limit refuses it: -5 becomes
  // 4294967291, far above 600.
  if (m_nBufferSecs < kMinBufferSecs || m_nBufferSecs > kMaxBufferSecs) {
    if (m_pDialogs != nullptr)
      m_pDialogs->MessageBox(this, kBufferSecsText, kBufferSecsCaption, MB_OK | MB_ICONWARNING);
    if (QWidget* seconds = GetDlgItem(IDC_BUFFER_SECS)) seconds->setFocus(Qt::OtherFocusReason);
    return 0;
  }
  // Only validity matters here, so no result is asked for; the field keeps the text as typed.
  if (!ParsePauseSeconds(m_strPauseSecs, nullptr)) {
    if (m_pDialogs != nullptr) m_pDialogs->MessageBox(this, kPauseSecsText, kPauseSecsCaption, MB_OK | MB_ICONWARNING);
    if (QWidget* pause = GetDlgItem(IDC_PAUSE_SECS)) pause->setFocus(Qt::OtherFocusReason);
    return 0;
  }
  // Comes last because it touches the disk: no probe file is made while a number is still refused.
  if (!ProbeDirectory(m_strDirectory, m_services.defaultDirectory)) {
    if (m_pDialogs != nullptr) m_pDialogs->MessageBox(this, kProbeFailedText, std::string(), MB_OK);
    return 0;
  }
  return exchanged;
}

// ---- Recording ----

COptRecType::COptRecType(const COptionServices& services) : CPropertyPage(kRecordingPage, services.dialogs) {}

void COptRecType::DoDataExchange(CDataExchange* dx) {
  DDX_CBIndex(dx, IDC_REC_TYPE, m_nRecType);
  DDX_Radio(dx, IDC_WAV_16BIT, m_nWavBitDepth);
  DDX_Radio(dx, IDC_WAV_STEREO, m_nWavChannel);
  DDX_CBIndex(dx, IDC_WAV_FREQ, m_nWavFreq);
  DDX_Radio(dx, IDC_MP3_STEREO, m_nMP3ChannelType);
  DDX_CBIndex(dx, IDC_MP3_VBR_QUAL, m_nMP3VBRQual);
  DDX_CBIndex(dx, IDC_MP3_EMPHASIS, m_nMP3Emphasis);
  DDX_CBIndex(dx, IDC_MP3_BITRATE, m_nMP3BitRate);
  DDX_Check(dx, IDC_MP3_PSYCHO, m_bMP3Psycho);
  DDX_Check(dx, IDC_MP3_VBR, m_bMP3VBR);
  DDX_Check(dx, IDC_MP3_LOWPASS, m_bMP3LowPass);
  DDX_CBIndex(dx, IDC_FLAC_LEVEL, m_nFLACLevel);
  DDX_Text(dx, IDC_SPLIT_MINS, m_nSplitMins);
  // Zero is allowed and means that a take is never split.
  DDV_MinMaxUInt(dx, m_nSplitMins, 0, kMaxSplitMinutes);
  DDX_Check(dx, IDC_VOX, m_bVoxOn);
  DDX_Text(dx, IDC_VOX_DB, m_nVoxDb);
  DDV_MinMaxUInt(dx, m_nVoxDb, kMinVoxDb, kMaxVoxDb);
  DDX_Text(dx, IDC_VOX_MS, m_nVoxMs);
  DDV_MinMaxUInt(dx, m_nVoxMs, 0, kMaxVoxMs);
  DDX_Text(dx, IDC_VOX_BEFORE, m_nVoxBeforeSecs);
  DDV_MinMaxUInt(dx, m_nVoxBeforeSecs, 0, kMaxVoxBeforeSecs);
  DDX_Text(dx, IDC_VOX_QUIET, m_nVoxQuietSecs);
  DDV_MinMaxUInt(dx, m_nVoxQuietSecs, kMinVoxQuietSecs, kMaxVoxQuietSecs);
}

// Both signals are sent only for the user's own actions, not when code sets a control. Filling the
// page therefore cannot bring up the speed warning. The two update calls at the end give the
// dependent controls their first state, which no signal would do.
int COptRecType::OnInitDialog() {
  if (auto* vbr = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_MP3_VBR)))
    connect(vbr, &QAbstractButton::clicked, this, [this] { OnVbrClicked(); });
  if (auto* type = qobject_cast<QComboBox*>(GetDlgItem(IDC_REC_TYPE)))
    connect(type, &QComboBox::activated, this, [this] { OnSelchangeRecType(); });
  CPropertyPage::OnInitDialog();
  UpdateVbrControls();
  UpdateFlacControls();
  return 1;
}

// The level means something to FLAC only.
void COptRecType::UpdateFlacControls() {
  // Index 2 is the type for which CreateConfiguredWriter makes a FLAC writer. Disabling leaves the
  // chosen level in its field, so it is still there when the user switches back.
  for (int id : {IDC_FLAC_LEVEL_LABEL, IDC_FLAC_LEVEL})
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(m_nRecType == 2);
}

// Goes by the field, not by the check box, so a handler has to call UpdateData(true) first, as
// OnVbrClicked does.
void COptRecType::UpdateVbrControls() {
  for (int id : {IDC_MP3_VBR_QUAL_LABEL, IDC_MP3_VBR_QUAL})
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(m_bMP3VBR != 0);
}

void COptRecType::OnVbrClicked() {
  UpdateData(true);
  UpdateVbrControls();
}

void COptRecType::OnSelchangeRecType() {
  UpdateData(true);
  UpdateFlacControls();
  // Only a switch to MP3 goes on to the speed warning.
  if (m_nRecType != 1) return;
  std::uint32_t warned = 0;
  // That the value can be read is enough, whatever it holds: the warning was shown before and is
  // not repeated.
  if (ReadRegDword(kSpeedWarnedName, &warned)) return;
  if (m_pDialogs != nullptr)
    m_pDialogs->MessageBox(this, kSpeedWarningText, kSpeedWarningCaption, MB_OK | MB_ICONWARNING);
  (void)WriteRegDword(kSpeedWarnedName, 1);  // unstored, the warning comes again next time
}

// ---- Display ----

COptTask::COptTask(const COptionServices& services) : CPropertyPage(kDisplayPage, services.dialogs) {}

void COptTask::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, IDC_TRAY_AND_TASKBAR, m_nTrayStyle); }

// Brings the field up to date with the radio buttons, so that CopyOut sees the last choice.
void COptTask::OnOK() { UpdateData(true); }

// ---- Input ----

COptInput::COptInput(const COptionServices& services)
    : CPropertyPage(kInputPage, services.dialogs), m_services(services) {}

// Builds the list rows and m_names side by side: row i shows a readable description, m_names[i]
// holds the name that is stored. Each row added to one must be added to the other, or a choice
// would store the wrong device. Row 0 has the empty name, which means the system default. The base
// class runs last, when the rows are already there.
int COptInput::OnInitDialog() {
  auto* list = qobject_cast<QComboBox*>(GetDlgItem(IDC_INPUT_DEVICE));
  m_names = {std::string()};
  if (list != nullptr) list->addItem(QCoreApplication::translate("Dialog", kSystemDefaultSourceText));
  bool listed = m_strInputDevice.empty();
  if (m_services.sources != nullptr) {
    for (const CaptureSource& source : m_services.sources->ListSources()) {
      // An empty name would be taken for the system default, so such a source gets no row.
      if (source.name.empty()) continue;
      m_names.push_back(source.name);
      listed = listed || source.name == m_strInputDevice;
      if (list != nullptr)
        list->addItem(QString::fromStdString(source.description.empty() ? source.name : source.description));
    }
  }
  // A chosen device that is not present now still gets a row of its own, so that opening the sheet
  // and pressing OK does not change the setting.
  if (!listed) {
    m_names.push_back(m_strInputDevice);
    if (list != nullptr) list->addItem(QString::fromStdString(m_strInputDevice));
  }
  return CPropertyPage::OnInitDialog();
}

// Translates between the stored name and its row on the way in and out. The row is looked up
// afresh on each call and is -1 when no row has the name.
void COptInput::DoDataExchange(CDataExchange* dx) {
  int index = -1;
  for (std::size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == m_strInputDevice) index = static_cast<int>(i);
  DDX_CBIndex(dx, IDC_INPUT_DEVICE, index);
  // Without a valid row the previous device name is kept.
  if (dx->SaveAndValidate() && index >= 0 && static_cast<std::size_t>(index) < m_names.size())
    m_strInputDevice = m_names[static_cast<std::size_t>(index)];
}

// ---- the sheet ----

COptionDlg::COptionDlg(const char* caption, QWidget* parent, int selectPage, const COptionServices& services)
    : CPropertySheet(caption, parent, selectPage),
      m_services(services),
      m_pageGeneral(m_services),
      m_pageDisplay(m_services),
      m_pageRecording(m_services),
      m_pageInput(m_services) {
  // The tabs appear in this order, which differs from the order in which the pages are
  // constructed. The pages take m_services, so that member must stay declared ahead of them.
  AddPage(&m_pageGeneral);
  AddPage(&m_pageRecording);
  AddPage(&m_pageDisplay);
  AddPage(&m_pageInput);
}

// Fills the page fields and touches no control, so it belongs before the pages are shown. A new
// setting needs a line here and one in CopyOut; with only one of them, the user's choice is lost
// or the old value is not shown.
void COptionDlg::CopyIn(const CRecorderSettings& s, std::uint32_t windowSecs) {
  m_pageGeneral.m_strDirectory = s.RecordingDirectory;
  m_pageGeneral.m_nAutoShutoff = s.AutoShutoff;
  m_pageGeneral.m_nBufferSecs = windowSecs;
  m_pageGeneral.m_bStartAtPause = s.StartAtPause;
  m_pageGeneral.m_bStartAtLogin = s.StartAtLogin;
  m_pageGeneral.m_strPauseSecs = s.PauseSecs;
  m_pageGeneral.m_nPastHours = s.PastHours;
  m_pageGeneral.m_nPastMaxGB = s.PastMaxGB;
  m_pageDisplay.m_nTrayStyle = s.TrayStyle;
  COptRecType& r = m_pageRecording;
  r.m_nRecType = s.RecType;
  r.m_nWavBitDepth = s.WavBitDepth;
  r.m_nWavChannel = s.WavChannel;
  r.m_nWavFreq = s.WavFreq;
  r.m_nMP3ChannelType = s.MP3ChannelType;
  r.m_nMP3VBRQual = s.MP3VBRQual;
  r.m_nMP3Emphasis = s.MP3Emphasis;
  r.m_nMP3BitRate = s.MP3BitRate;
  r.m_bMP3Psycho = s.MP3Psycho;
  r.m_bMP3VBR = s.MP3VBR;
  r.m_bMP3LowPass = s.MP3LowPass;
  r.m_nFLACLevel = s.FLACLevel;
  r.m_nSplitMins = s.SplitMins;
  r.m_bVoxOn = s.VoxOn;
  r.m_nVoxDb = s.VoxDb;
  r.m_nVoxMs = s.VoxMs;
  r.m_nVoxBeforeSecs = s.VoxBeforeSecs;
  r.m_nVoxQuietSecs = s.VoxQuietSecs;
  m_pageInput.m_strInputDevice = s.InputDevice;
}

// The reverse of CopyIn, starting from a fresh CRecorderSettings: a field that no page carries has
// its initial value here, not the one passed to CopyIn. It reads the page fields only, so the
// pages must have taken over their controls before. windowSecs may be null when the buffer length
// is not wanted.
CRecorderSettings COptionDlg::CopyOut(std::uint32_t* windowSecs) const {
  CRecorderSettings s;
  s.RecordingDirectory = m_pageGeneral.m_strDirectory;
  s.AutoShutoff = m_pageGeneral.m_nAutoShutoff;
  if (windowSecs != nullptr) *windowSecs = m_pageGeneral.m_nBufferSecs;
  s.StartAtPause = m_pageGeneral.m_bStartAtPause;
  s.StartAtLogin = m_pageGeneral.m_bStartAtLogin;
  s.PauseSecs = m_pageGeneral.m_strPauseSecs;
  s.PastHours = m_pageGeneral.m_nPastHours;
  s.PastMaxGB = m_pageGeneral.m_nPastMaxGB;
  s.TrayStyle = m_pageDisplay.m_nTrayStyle;
  const COptRecType& r = m_pageRecording;
  s.RecType = r.m_nRecType;
  s.WavBitDepth = r.m_nWavBitDepth;
  s.WavChannel = r.m_nWavChannel;
  s.WavFreq = r.m_nWavFreq;
  s.MP3ChannelType = r.m_nMP3ChannelType;
  s.MP3VBRQual = r.m_nMP3VBRQual;
  s.MP3Emphasis = r.m_nMP3Emphasis;
  s.MP3BitRate = r.m_nMP3BitRate;
  s.MP3Psycho = r.m_bMP3Psycho;
  s.MP3VBR = r.m_bMP3VBR;
  s.MP3LowPass = r.m_bMP3LowPass;
  s.FLACLevel = r.m_nFLACLevel;
  s.SplitMins = r.m_nSplitMins;
  s.VoxOn = r.m_bVoxOn;
  s.VoxDb = r.m_nVoxDb;
  s.VoxMs = r.m_nVoxMs;
  s.VoxBeforeSecs = r.m_nVoxBeforeSecs;
  s.VoxQuietSecs = r.m_nVoxQuietSecs;
  s.InputDevice = m_pageInput.m_strInputDevice;
  return s;
}

int COptionDlg::OnHelpInfo() {
  OnHelp();
  return 1;
}

void COptionDlg::OnHelp() {
  // Calling an empty std::function would throw, so without a help handler the request does
  // nothing.
  if (m_services.showHelp) m_services.showHelp(this, kHelpTopic);
}
