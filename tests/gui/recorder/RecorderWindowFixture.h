// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window opened the way start-up opens it, with its settings read from
// a private settings file, the simulated device, scripted dialogs, a fixed
// clock and a recording notification area. Each arriving block carries its own
// fill (arrival k is filled with the sample value k), so a saved file shows
// which blocks it holds and in what order. The window captures at `rate`:
// 44100 Hz unless a test sets 48000 before Open (a WAV take at 48 kHz).

#include "platform/capture/SimulatedWaveIn.h"
#include "platform/system/PosixFile.h"
#include "recorder/CRecorderDlg.h"
#include "support/FakeNotifyArea.h"
#include "support/FakePopupMenuHost.h"
#include "support/FakeUserDialogs.h"
#include "support/FixedClock.h"
#include "support/PassThroughFile.h"
#include "support/SettingsFolder.h"
#include "support/TempDir.h"
#include "support/WavTestFiles.h"
#include "writers/CSoundFile.h"
#include "writers/CWavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rec {

constexpr std::uint32_t kBlock = 44100;
constexpr char kIdleTitle[] = "Corvane Tollisk";
constexpr char kRecTitle[] = "(rec) Corvane Tollisk";
constexpr char kIdleMessage[] = "Press 'Record' to start recording, or F1 for help.";
constexpr char kWriteErrorText[] =
    "There was an error trying to write to file!  Please be sure that you have enough disk space and "
    "that the file is not write-protected.";

// Monday, 5 January 2015, 14:30:20 UTC.
constexpr std::time_t kMonday1430 = 1420468220;
constexpr char kAutoName[] = "Tollisk Monday January 05 14_30.wav";
// The saved past's names carry the second.
constexpr char kPastName[] = "Tollisk Monday January 05 14_30_20.wav";

// Scripted dialogs that also keep one log of boxes and save dialogs in the
// order they came, with the message line as it stood at that moment.
class COrderedDialogs : public CFakeUserDialogs {
 public:
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type) override {
    log.push_back("box:" + caption);
    messageLineAtBox.push_back(messageLine ? messageLine() : std::string());
    return CFakeUserDialogs::MessageBox(owner, text, caption, type);
  }
  int GetSaveFileName(const SaveFileRequest& request, std::string* fileName) override {
    log.push_back("save");
    return CFakeUserDialogs::GetSaveFileName(request, fileName);
  }
  std::vector<std::string> log;
  std::vector<std::string> messageLineAtBox;
  std::function<std::string()> messageLine;
};

// A file on a disk that holds only `capacity` bytes: writes that would make
// the file longer are cut there (as a full disk does), while overwriting
// bytes already in the file (the header's sizes) still works.
class CDiskFullFile final : public CPassThroughFile {
 public:
  explicit CDiskFullFile(std::uint64_t capacity) : m_capacity(capacity) {}
  int CreateUnique(const std::string& directory, const std::string& prefix, std::string* path) override {
    m_pos = m_size = 0;
    return m_real.CreateUnique(directory, prefix, path);
  }
  std::size_t Write(const void* data, std::size_t n) override {
    std::size_t allowed = n;
    if (m_pos + n > m_capacity) allowed = m_pos >= m_capacity ? 0 : static_cast<std::size_t>(m_capacity - m_pos);
    const std::size_t done = allowed ? m_real.Write(data, allowed) : 0;
    m_pos += done;
    if (m_pos > m_size) m_size = m_pos;
    return done;
  }
  int Seek(std::uint64_t offset) override {
    if (!m_real.Seek(offset)) return 0;
    m_pos = offset;
    return 1;
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    if (offset + n > m_capacity && offset + n > m_size) return 0;
    if (!m_real.WriteAt(offset, data, n)) return 0;
    if (offset + n > m_size) m_size = offset + n;
    return 1;
  }
  int Truncate(std::uint64_t size) override {
    if (!m_real.Truncate(size)) return 0;
    m_size = size;
    return 1;
  }
  int InsertAtStart(const void* data, std::size_t n) override {
    if (m_size + n > m_capacity || !m_real.InsertAtStart(data, n)) return 0;
    m_size += n;
    m_pos = m_size;
    return 1;
  }

 private:
  std::uint64_t m_capacity;
  std::uint64_t m_pos = 0;
  std::uint64_t m_size = 0;
};

// Handles what is posted now and what those handlers post in turn.
inline void Pump() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

class RecorderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Local time is UTC here, so the fixed clock gives a known automatic name.
    setenv("TZ", "UTC", 1);
    tzset();
    dialogs.messageLine = [this] { return dlg ? dlg->GetDlgItemText(IDC_MESSAGE) : std::string(); };
    services.waveIn = &device;
    services.dialogs = &dialogs;
    services.clock = &clock;
    services.notifyArea = &area;
    services.menus = &menus;
  }
  void TearDown() override {
    if (dlg && !destroyed) dlg->OnDestroy();
    dlg.reset();
  }

  // The settings file the window reads: the recording directory plus `values`.
  void Settings(const std::map<std::string, std::string>& values = {}) {
    QByteArray ini = "[General]\nRecordingDirectory=" + QByteArray::fromStdString(recDir.Path()) + "\n";
    std::map<std::string, std::string> all = values;
    if (rate == 48000) all.emplace("WavFreq", "3");  // WAV at 48 kHz captures at 48 kHz
    for (const auto& [name, value] : all) ini += QByteArray::fromStdString(name + "=" + value + "\n");
    settings.WriteIni(ini);
  }
  // Builds the window over the services (after Settings, if the test has any).
  void Create() {
    if (!settings.IniExists()) Settings();
    dlg = std::make_unique<CRecorderDlg>(services);
  }
  // Opens the window as start-up does; capture is running afterwards.
  void Open(const std::map<std::string, std::string>& values = {}) {
    Settings(values);
    Create();
    ASSERT_EQ(dlg->OnInitDialog(), 1);
    ASSERT_FALSE(dlg->IsEnded());
    ASSERT_EQ(dlg->Engine().Capturing(), 1);
  }
  // The window ends and is torn down as the modal run does it.
  void Destroy() {
    dlg->OnDestroy();
    destroyed = true;
  }

  // `count` blocks come back, each filled with its arrival number.
  void Arrive(int count = 1) {
    for (int i = 0; i < count; ++i) {
      ASSERT_NE(device.ReturnNextFilled(static_cast<std::int16_t>(++arrivals)), nullptr);
      Pump();
    }
  }
  void PressRecord() {
    SendMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_RECORD), BN_CLICKED), 0);
  }

  bool Idle() const {
    return dlg->windowTitle().toStdString() == kIdleTitle && dlg->GetDlgItemText(IDC_RECORD) == "&Record" &&
           dlg->GetDlgItem(IDC_OPTIONS)->isEnabled() && dlg->GetDlgItemText(IDC_MESSAGE) == kIdleMessage &&
           !dlg->Engine().TakeFile() && dlg->m_nAutoRecordMinutes == NO_AUTO_RECORD;
  }
  bool Recording() const {
    return dlg->windowTitle().toStdString() == kRecTitle && dlg->GetDlgItemText(IDC_RECORD) == "&Stop" &&
           !dlg->GetDlgItem(IDC_OPTIONS)->isEnabled() && dlg->Engine().TakeFile() && dlg->Engine().TakeFile()->IsOpen();
  }

  QStringList Files() const { return recDir.Entries(); }
  QStringList TempFiles() const { return QDir(QString::fromStdString(recDir.Path())).entryList({"psu*"}, QDir::Files); }

  // A block of the ring at the capture rate, in bytes.
  std::uint32_t Block() const { return CaptureBlockBytesAt(rate); }
  // A WAV writer into `file` in the capture format, as the window's own writer at this rate.
  std::unique_ptr<CWavFile> Wav(std::unique_ptr<IOutputFile> file) const {
    auto wav = std::make_unique<CWavFile>(std::move(file));
    wav->SetFormat(2, 16, rate);
    return wav;
  }

  // The file is a consistent 16-bit stereo WAV file at the capture rate holding
  // `count` whole blocks whose fills run firstFill, firstFill + 1, ... in order.
  void ExpectBlocks(const std::string& path, int firstFill, std::uint32_t count) const {
    const std::uint32_t block = Block();
    const std::vector<std::uint8_t> f = ReadBytes(path);
    // (A take repaired at start keeps the header it was made with.)
    const std::size_t header = WavHeaderOf(f);
    const std::size_t format = WavFormatRecordAt(f);
    ASSERT_EQ(f.size(), header + std::size_t{count} * block) << path;
    ASSERT_EQ(ConsistentDataLength(f), static_cast<long long>(count) * block);
    ASSERT_EQ(Le32(f, format + 4), rate);  // rate
    ASSERT_EQ(f.at(format + 2), 2);        // channels
    ASSERT_EQ(f.at(format + 14), 16);      // bits
    for (std::uint32_t b = 0; b < count; ++b) {
      const auto fill = static_cast<std::uint16_t>(firstFill + static_cast<int>(b));
      const std::size_t at = header + std::size_t{b} * block;
      for (std::size_t i = 0; i < block; i += 2) {
        if (f[at + i] != (fill & 0xFF) || f[at + i + 1] != (fill >> 8)) {
          FAIL() << "block " << b << " byte " << i << ": expected fill " << fill;
        }
      }
    }
  }

  CSettingsFolder settings;
  CTempDir recDir;
  CSimulatedWaveIn device;
  COrderedDialogs dialogs;
  CFixedClock clock{kMonday1430};
  CFakeNotifyArea area;
  CFakePopupMenuHost menus;
  CRecorderServices services;
  std::unique_ptr<CRecorderDlg> dlg;  // last, so it goes before the services
  int arrivals = 0;
  bool destroyed = false;
  std::uint32_t rate = 44100;  // the capture rate, set before Open
};

// The tests of a window fixture at both capture rates, each block the rate's size.
template <class Fixture>
class AtBothRates : public Fixture, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    this->rate = GetParam();
  }
};
using RecorderWindowAtRate = AtBothRates<RecorderWindow>;
inline std::string RateName(const ::testing::TestParamInfo<std::uint32_t>& info) {
  return info.param == 48000 ? "At48kHz" : "At44kHz";
}

}  // namespace rec

// Runs the suite's TEST_P cases at 44100 and at 48000 Hz.
#define TOLLISK_AT_BOTH_RATES(suite) \
  INSTANTIATE_TEST_SUITE_P(Rates, suite, ::testing::Values(44100u, 48000u), ::rec::RateName)
