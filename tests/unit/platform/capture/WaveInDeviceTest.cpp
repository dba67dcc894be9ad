// SPDX-License-Identifier: GPL-3.0-or-later
// The device that chooses a backend: PulseAudio first, then ALSA; the first
// that opens is used; none opening fails Open; a forced name allows only that
// backend; no server anywhere is told apart from other failures.

#include "platform/capture/CWaveInDevice.h"
#include "platform/capture/SimulatedWaveIn.h"

#include <QObject>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how the device picks, drives and replaces backends, with simulated ones in place of real
// audio. A backend is a name plus a factory, and the factories from Fake log their name when they
// run, so a test sees which backends were created as well as which one stayed. Steps then go to
// the chosen backend until Close succeeds, after which the next Open runs a factory again.
struct Tries {
  std::vector<std::string> made;
};

// A backend whose Open gives `opened`: true opens, false finds nothing to open.
CWaveInDevice::Backend Fake(const std::string& name, MMRESULT opened, Tries& tries, CSimulatedWaveIn** out = nullptr) {
  return {name, [name, opened, &tries, out] {
            tries.made.push_back(name);
            auto device = std::make_unique<CSimulatedWaveIn>();
            if (opened != MMSYSERR_NOERROR) device->FailStep(CSimulatedWaveIn::kOpen, opened);
            if (out != nullptr) *out = device.get();
            return std::unique_ptr<IWaveIn>(std::move(device));
          }};
}

CWaveInDevice::Backend Fake(const std::string& name, bool opens, Tries& tries, CSimulatedWaveIn** out = nullptr) {
  return Fake(name, opens ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER, tries, out);
}

TEST(WaveInDevice, TriesBackendsInOrderAndKeepsTheFirstThatOpens) {
  struct Case {
    bool pulseOpens, alsaOpens;
    std::string forced;
    MMRESULT result;
    std::vector<std::string> tried;
    std::string chosen;
  };
  // With {false, true} unforced, pulse is created, its Open fails and alsa is kept, so both names
  // are logged. With {true, false} forced to alsa, pulse is never created although it would open,
  // and the result is alsa's own error.
  const std::vector<Case> cases = {
      {true, true, "", MMSYSERR_NOERROR, {"pulse"}, "pulse"},
      {false, true, "", MMSYSERR_NOERROR, {"pulse", "alsa"}, "alsa"},
      {false, false, "", MMSYSERR_NODRIVER, {"pulse", "alsa"}, ""},
      {true, true, "alsa", MMSYSERR_NOERROR, {"alsa"}, "alsa"},
      {true, false, "alsa", MMSYSERR_NODRIVER, {"alsa"}, ""},
      {false, true, "pulse", MMSYSERR_NODRIVER, {"pulse"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pulseOpens << c.alsaOpens << " forced '" << c.forced << "'");
    Tries tries;
    CWaveInDevice device({Fake("pulse", c.pulseOpens, tries), Fake("alsa", c.alsaOpens, tries)}, c.forced);
    QObject target;
    EXPECT_EQ(device.Open(kCaptureFormat, &target), c.result);
    EXPECT_EQ(tries.made, c.tried);
    EXPECT_EQ(device.BackendName(), c.chosen);
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_EQ(device.Close(), MMSYSERR_NOERROR);
    }
  }
}

// No server is the answer only when nothing else went wrong: a format a
// backend refused says more, and is what the window reports.
TEST(WaveInDevice, NoServerIsTheAnswerWhenNoOtherBackendFoundMoreThanNothingToOpen) {
  const struct {
    MMRESULT pulse, alsa, result;
  } cases[] = {
      {WAVERR_NOSERVER, MMSYSERR_NODRIVER, WAVERR_NOSERVER},
      {MMSYSERR_NODRIVER, WAVERR_NOSERVER, WAVERR_NOSERVER},
      {WAVERR_NOSERVER, WAVERR_BADFORMAT, WAVERR_BADFORMAT},
      {WAVERR_BADFORMAT, MMSYSERR_NODRIVER, WAVERR_BADFORMAT},
      {MMSYSERR_NODRIVER, MMSYSERR_NOMEM, MMSYSERR_NOMEM},
      {WAVERR_NOSERVER, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pulse << ", " << c.alsa);
    Tries tries;
    CWaveInDevice device({Fake("pulse", c.pulse, tries), Fake("alsa", c.alsa, tries)}, "");
    QObject target;
    EXPECT_EQ(device.Open(kCaptureFormat, &target), c.result);
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_EQ(device.Close(), MMSYSERR_NOERROR);
    }
  }
}

TEST(WaveInDevice, PassesEveryStepToTheChosenBackendAndOpensAgainAfterClose) {
  Tries tries;
  CSimulatedWaveIn* sim = nullptr;
  CWaveInDevice device({Fake("pulse", true, tries, &sim)}, "");
  std::vector<char> block(kCaptureBlockBytes);
  WAVEHDR h{block.data(), kCaptureBlockBytes, 0, 0, 0};
  EXPECT_EQ(device.PrepareHeader(&h), MMSYSERR_INVALHANDLE);  // nothing open yet
  EXPECT_EQ(device.Start(), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Close(), MMSYSERR_INVALHANDLE);
  QObject target;
  ASSERT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_ERROR);  // already open
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->Target(), &target);
  EXPECT_EQ(device.PrepareHeader(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(device.AddBuffer(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Start(), MMSYSERR_NOERROR);
  EXPECT_TRUE(sim->IsStarted());
  // A failing close is reported and keeps the backend, so it can be closed later.
  EXPECT_EQ(device.Close(), WAVERR_STILLPLAYING);
  EXPECT_EQ(device.Stop(), MMSYSERR_NOERROR);
  // Reset takes the block out of the backend's queue; that block is what made Close return
  // WAVERR_STILLPLAYING.
  EXPECT_EQ(device.Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(device.UnprepareHeader(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Start(), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.DroppedBytes(), 0u);
  ASSERT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_NOERROR);
  // One creation for each Open that succeeded; the refused Open on the already open device made no
  // backend.
  EXPECT_EQ(tries.made.size(), 2u);
  EXPECT_EQ(device.Close(), MMSYSERR_NOERROR);
}

// A backend with sources to choose from, and one without (as ALSA's default).
class CChoosingWaveIn : public CSimulatedWaveIn, public ICaptureSources {
 public:
  // The log is held by reference because each Open creates a new backend, and the choices have to
  // be followed across them.
  explicit CChoosingWaveIn(std::vector<std::string>& chosen) : m_chosen(chosen) {}
  std::vector<CaptureSource> ListSources() override {
    return {{"mic", "Microphone"}, {"out.monitor", "Monitor of Out"}};
  }
  int SetSource(const std::string& name) override {
    m_chosen.push_back(name);
    return 1;
  }

 private:
  std::vector<std::string>& m_chosen;
};

TEST(WaveInDevice, TheChosenSourceReachesEachBackendThatOffersAChoice) {
  std::vector<std::string> chosen;
  // The factory reads this flag at each Open, so changing it swaps the kind of backend the next
  // Open gets.
  bool choosing = true;
  CWaveInDevice device({{"pulse",
                         [&]() -> std::unique_ptr<IWaveIn> {
                           if (choosing) return std::make_unique<CChoosingWaveIn>(chosen);
                           return std::make_unique<CSimulatedWaveIn>();
                         }}},
                       "");
  EXPECT_TRUE(device.ListSources().empty()) << "no backend yet";
  EXPECT_EQ(device.SetSource("out.monitor"), 1);  // at start-up, before Open
  QObject target;
  ASSERT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_NOERROR);
  EXPECT_EQ(chosen, std::vector<std::string>{"out.monitor"}) << "the new backend starts on the choice";
  EXPECT_EQ(device.ListSources().size(), 2u);
  EXPECT_EQ(device.SetSource(""), 1);
  EXPECT_EQ(chosen, (std::vector<std::string>{"out.monitor", ""}));
  ASSERT_EQ(device.Close(), MMSYSERR_NOERROR);

  // A backend without a choice records from its default; the choice is kept.
  choosing = false;
  // No backend is open here and the next one takes no choice, so "mic" has to survive a whole open
  // and close before a choosing backend receives it.
  EXPECT_EQ(device.SetSource("mic"), 1);
  ASSERT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_NOERROR);
  EXPECT_TRUE(device.ListSources().empty());
  ASSERT_EQ(device.Close(), MMSYSERR_NOERROR);
  choosing = true;
  ASSERT_EQ(device.Open(kCaptureFormat, &target), MMSYSERR_NOERROR);
  EXPECT_EQ(chosen.back(), "mic");
  ASSERT_EQ(device.Close(), MMSYSERR_NOERROR);
}

}  // namespace
