// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window opened as start-up opens it (simulated device, scripted
// dialogs, a private settings file, the recording notification area), with
// capture sources to choose from and a help seam that records each topic.
// RunOptions presses Options and drives the modal sheet while it is shown.

#include "gui/recorder/RecorderWindowFixture.h"
#include "settings/COptionDlg.h"
#include "settings/SettingsStore.h"
#include "support/FakeCaptureSources.h"
#include "support/FakeDesktopServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

namespace opt {

using rec::Pump;

constexpr int kGeneral = 0, kRecording = 1, kDisplay = 2, kInput = 3;

constexpr char kSecondsText[] = "The amount of buffer seconds must be between 10 and 600!";
constexpr char kSecondsCaption[] = "Invalid Buffer Size";
constexpr char kProbeText[] =
    "Unable to create a file in the default directory!  Please make sure that you have spelled it correctly.";
constexpr char kPositiveText[] = "Please enter a positive integer.";
constexpr char kRangeText[] = "Please enter an integer between 1 and 1440.";
constexpr char kMaxCharsText[] = "Please enter no more than 250 characters.";
constexpr char kSpeedCaption[] = "System Speed Warning";

template <class T>
T* Ctl(const CPropertyPage& page, int id) {
  return qobject_cast<T*>(page.GetDlgItem(id));
}

inline void SetText(const CPropertyPage& page, int id, const char* text) {
  QLineEdit* edit = Ctl<QLineEdit>(page, id);
  ASSERT_NE(edit, nullptr) << id;
  edit->setText(QString::fromUtf8(text));
}
inline std::string Text(const CPropertyPage& page, int id) {
  if (auto* edit = Ctl<QLineEdit>(page, id)) return edit->text().toStdString();
  if (auto* label = Ctl<QLabel>(page, id)) return label->text().toStdString();
  return {};
}
// A choice in a drop-down list as the user makes it.
inline void Choose(const CPropertyPage& page, int id, int index) {
  auto* list = Ctl<QComboBox>(page, id);
  ASSERT_NE(list, nullptr) << id;
  list->setCurrentIndex(index);
  emit list->activated(index);
}
inline void Click(const CPropertyPage& page, int id) {
  auto* button = Ctl<QAbstractButton>(page, id);
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

class OptionsWindow : public rec::RecorderWindow {
 protected:
  void SetUp() override {
    RecorderWindow::SetUp();
    sources.sources = {{"alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo"},
                       {"alsa_output.pci.analog-stereo.monitor", "Monitor of Built-in Audio Analog Stereo"},
                       {"sine880", "Sine 880 Hz"}};
    services.sources = &sources;
    services.desktop = &desktop;
    services.helpFolder = helpDir.Path();
    QFile page(QString::fromStdString(helpDir.File("Options.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  }

  // Presses Options and runs drive on the shown sheet. A sheet still open
  // after drive (a test that stopped early, or one whose OK was refused) is
  // cancelled, so the modal run always ends. Returns what the sheet ended with.
  void RunOptions(const std::function<void(COptionDlg&)>& drive) {
    bool ran = false;
    QTimer::singleShot(0, dlg.get(), [&] {
      COptionDlg* sheet = dlg->findChild<COptionDlg*>();
      ASSERT_NE(sheet, nullptr);
      struct Closer {
        COptionDlg* s;
        ~Closer() {
          if (s->isVisible()) s->PressCancel();
        }
      } closer{sheet};
      ran = true;
      QApplication::setActiveWindow(sheet);
      drive(*sheet);
    });
    SendMessage(dlg.get(), WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(IDC_OPTIONS), BN_CLICKED), 0);
    EXPECT_TRUE(ran) << "the sheet never ran";
  }
  // The texts of the message boxes shown since the last call.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const auto& b : dialogs.boxes) texts.push_back(b.text);
    dialogs.boxes.clear();
    return texts;
  }
  std::string Stored(const char* name) const {
    std::string text;
    std::uint32_t n = 0;
    if (ReadRegString(name, &text)) return text;
    (void)n;
    return "<absent>";
  }

  CFakeCaptureSources sources;
  CFakeDesktopServices desktop;
  CTempDir helpDir;
};

}  // namespace opt
