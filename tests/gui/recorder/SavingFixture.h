// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window with scripted dialogs, a fixed clock, the simulated device and
// a closed writer whose temporary file holds a known text.

#include "platform/capture/SimulatedWaveIn.h"
#include "recorder/CRecorderDlg.h"
#include "support/FakeUserDialogs.h"
#include "support/FixedClock.h"
#include "support/PrivateTrash.h"
#include "support/TempDir.h"
#include "writers/CSoundFile.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

class CClosedTestWriter : public CSoundFile {
 public:
  const char* GetDescription() const override { return description.c_str(); }
  const char* GetFilterPattern() const override { return "*.wav"; }
  const char* GetExtension() const override { return "wav"; }
  std::string description = "Wave Files";
};

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// Monday, 5 January 2015, 14:30:20 UTC.
constexpr std::time_t kMonday1430 = 1420468220;
constexpr char kAutoName[] = "Tollisk Monday January 05 14_30.wav";

class SavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Local time is UTC for these tests, so the fixed clock gives a known text.
    setenv("TZ", "UTC", 1);
    tzset();
    dlg.RecordingDirectory = dir.Path();
  }

  // Ends a recording the way stop does: a closed writer whose temporary file
  // (created in folder) holds content. Returns the temporary path.
  std::string Record(const std::string& content, const std::string& folder = {}) {
    auto writer = std::make_unique<CClosedTestWriter>();
    EXPECT_EQ(writer->Open(folder.empty() ? dir.Path() : folder), 1);
    WriteText(writer->GetFileName(), content);
    writer->Close();
    const std::string temp = writer->GetFileName();
    dlg.Engine().AdoptTake(std::move(writer));
    return temp;
  }

  // The temporary files left in the folder.
  qsizetype TempFiles() const {
    return QDir(QString::fromStdString(dir.Path())).entryList({"psu*"}, QDir::Files).size();
  }

  CPrivateTrash trash;
  CTempDir dir;
  CFakeUserDialogs dialogs;
  CFixedClock clock{kMonday1430};
  CSimulatedWaveIn waveIn;
  CRecorderDlg dlg{CRecorderServices{&waveIn, &dialogs, &clock}};
};
