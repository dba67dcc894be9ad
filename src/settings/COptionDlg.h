// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Options sheet and its pages: General (buffer, directory, automatic
// stop), Recording (format and the WAV and MP3 parameters), Display (task bar
// and tray) and Input (the capture source). The pages work on copies: the
// main window copies its settings in, runs the sheet and, after OK, applies
// what changed. Only the Recording page writes a setting itself
// (SpeedWarned, when it shows the MP3 speed warning). User-interface thread only.

#include "platform/ui/PropertySheet.h"
#include "settings/RecorderSettings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ICaptureSources;
class IUserDialogs;
struct CaptureSource;

// What the sheet reaches outside itself.
struct COptionServices {
  IUserDialogs* dialogs = nullptr;
  // The capture sources to choose from; null offers only the system default.
  ICaptureSources* sources = nullptr;
  // Opens a help topic with the owner as parent; empty: Help does nothing.
  std::function<void(QWidget* owner, const char* topic)> showHelp;
  // The folder an empty directory text stands for (the one the next start
  // uses when no directory is stored).
  std::function<std::string()> defaultDirectory;
};

// The memory a ring of that many seconds takes, as the General page shows it:
// the ring's bytes (ring::RingBytes, room for 48000 Hz stereo: 192000 a
// second) in MB of 1048576 bytes with two decimals ("5.49 MB" for 30).
std::string FormatRamNeeded(std::uint32_t seconds);
// The number at the start of text as atoi reads it: leading blanks, an
// optional sign, digits; 0 when no number begins the text. Beyond the range
// of an int it is the nearest end of that range.
int AtoiText(const std::string& text);
// Creates a new file in the directory (with one trailing "/" cut) and removes
// it again; an existing file is never opened. An empty text probes the
// default directory. 1 when the file could be created.
int ProbeDirectory(const std::string& directory, const std::function<std::string()>& defaultDirectory);

class COptGen : public CPropertyPage {
  Q_OBJECT
 public:
  explicit COptGen(const COptionServices& services);

  std::uint32_t m_nBufferSecs = 0;
  std::string m_strDirectory;
  std::uint32_t m_nAutoShutoff = 0;
  std::int32_t m_bStartAtPause = 0;
  std::int32_t m_bStartAtLogin = 0;
  std::string m_strPauseSecs = "2";
  std::uint32_t m_nPastHours = 0;
  std::uint32_t m_nPastMaxGB = 4;

  int OnKillActive() override;
  void OnBrowse();
  void OnChangeBufferSecs();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  int OnInitDialog() override;

 private:
  const COptionServices& m_services;
};

class COptRecType : public CPropertyPage {
  Q_OBJECT
 public:
  explicit COptRecType(const COptionServices& services);

  std::int32_t m_nRecType = 0;
  std::int32_t m_nWavBitDepth = 0;
  std::int32_t m_nWavChannel = 0;
  std::int32_t m_nWavFreq = 0;
  std::int32_t m_nMP3ChannelType = 0;
  std::int32_t m_nMP3VBRQual = 0;
  std::int32_t m_nMP3Emphasis = 0;
  std::int32_t m_nMP3BitRate = 8;
  std::int32_t m_bMP3Psycho = 1;
  std::int32_t m_bMP3VBR = 0;
  std::int32_t m_bMP3LowPass = 0;
  std::int32_t m_nFLACLevel = 5;
  std::uint32_t m_nSplitMins = 0;
  std::int32_t m_bVoxOn = 0;
  std::uint32_t m_nVoxDb = 30;
  std::uint32_t m_nVoxMs = 250;
  std::uint32_t m_nVoxBeforeSecs = 2;
  std::uint32_t m_nVoxQuietSecs = 5;

  void UpdateVbrControls();
  void UpdateFlacControls();
  void OnVbrClicked();
  void OnSelchangeRecType();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  int OnInitDialog() override;
};

class COptTask : public CPropertyPage {
  Q_OBJECT
 public:
  explicit COptTask(const COptionServices& services);

  std::int32_t m_nTrayStyle = 0;

  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

// The capture source: "System default" first, then the sources the backend
// reports. A stored source that is not there now stays listed under its own
// name, so leaving the page untouched never changes the choice.
class COptInput : public CPropertyPage {
  Q_OBJECT
 public:
  explicit COptInput(const COptionServices& services);

  std::string m_strInputDevice;  // "" for the system default

  // The names behind the list's items, in order ("" for the default).
  const std::vector<std::string>& ItemNames() const { return m_names; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  int OnInitDialog() override;

 private:
  const COptionServices& m_services;
  std::vector<std::string> m_names;
};

// The text of the Input page's first item.
extern const char* const kSystemDefaultSourceText;  // "System default"

class COptionDlg : public CPropertySheet {
  Q_OBJECT
 public:
  COptionDlg(const char* caption, QWidget* parent, int selectPage, const COptionServices& services);

  // The settings into the pages' fields, and back.
  void CopyIn(const CRecorderSettings& settings, std::uint32_t windowSecs);
  // The page values as settings; *windowSecs gets the buffer seconds.
  CRecorderSettings CopyOut(std::uint32_t* windowSecs) const;

  COptionServices m_services;
  COptGen m_pageGeneral;
  COptTask m_pageDisplay;
  COptRecType m_pageRecording;
  COptInput m_pageInput;

  // F1 and the Help button open the sheet's help topic.
  int OnHelpInfo() override;
  void OnHelp() override;
};
