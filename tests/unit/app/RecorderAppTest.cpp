// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CRecorderApp.h"

#include "platform/ipc/RemoteChannel.h"
#include "platform/ipc/SingleInstance.h"
#include "support/FakeUserDialogs.h"
#include "support/MessageRecorder.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace {

// Drives CRecorderApp's start-up from argument list to exit status, with a probe in place of the
// main window and fake dialogs that collect message boxes. A test builds services from the
// fixture, constructs a CProbeApp, calls InitInstance and then reads what the overrides noted. The
// runtime folder is the shared state: the lock and the remote command path both come from it, so a
// lock and a server made by the test on that folder play the running instance. Messages for that
// instance's window arrive through the Qt event loop, so a test with a live server must process
// events while the start is under way and before it checks what arrived.
void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Start-up with the main window replaced by a probe that notes what it was
// given and whether the lock was held while it ran and when it was destroyed.
class CProbeApp : public CRecorderApp {
 public:
  using CRecorderApp::CRecorderApp;
  int runs = 0;
  std::uint32_t minutes = 0xFFFFFFFF;
  bool inTray = false;
  // Both results start at kFailed, which no test expects, so a hook that is never called cannot
  // pass for a good result.
  CSingleInstanceLock::Result lockWhileRunning = CSingleInstanceLock::kFailed;
  CSingleInstanceLock::Result lockAtDestruction = CSingleInstanceLock::kFailed;
  std::vector<std::string> order;

 protected:
  void RunMainWindow(std::uint32_t m) override {
    ++runs;
    minutes = m;
    inTray = m_bStartInTray;
    CSingleInstanceLock probe(m_services.runtimeFolder);
    lockWhileRunning = probe.Create();
    order.push_back("run");
  }
  void DestroyMainWindow() override {
    CSingleInstanceLock probe(m_services.runtimeFolder);
    lockAtDestruction = probe.Create();
    order.push_back("destroy");
  }
};

class RecorderAppTest : public ::testing::Test {
 protected:
  CTempDir runtime;
  CFakeUserDialogs dialogs;

  // The services point at the fixture's dialogs, so an app built from them must not outlive the
  // test. The ending wait of 2000 ms has to stay well above the 400 ms after which the
  // ending-instance test frees the lock.
  CRecorderAppServices Services(std::string folder) {
    CRecorderAppServices s;
    s.dialogs = &dialogs;
    s.runtimeFolder = std::move(folder);
    s.handOverTimeoutMs = 300;
    s.endingWaitMs = 2000;
    return s;
  }
};

TEST_F(RecorderAppTest, FirstInstanceRunsTheWindowUnderTheLockAndReleasesItBeforeDestruction) {
  const struct {
    std::vector<std::string> args;
    std::uint32_t minutes;
    bool inTray = false;
  } cases[] = {{{}, 0}, {{"/a", "5"}, 5}, {{"-A", "0"}, 0}, {{"/s"}, 0},  // /s alone: a plain start
               {{"--tray"}, 0, true}};
  for (const auto& c : cases) {
    CProbeApp app(Services(runtime.Path()));
    EXPECT_EQ(app.InitInstance(c.args), 0);
    EXPECT_EQ(app.runs, 1);
    EXPECT_EQ(app.minutes, c.minutes);
    EXPECT_EQ(app.inTray, c.inTray);
    EXPECT_EQ(app.lockWhileRunning, CSingleInstanceLock::kHeldElsewhere);
    EXPECT_EQ(app.lockAtDestruction, CSingleInstanceLock::kAcquired);
    EXPECT_EQ(app.order, (std::vector<std::string>{"run", "destroy"}));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(RecorderAppTest, WrongCommandLineShowsOnlyTheUsageAndEnds) {
  for (const std::string& folder : {runtime.Path(), std::string()}) {
    // The dialogs belong to the fixture, so without this the second pass would count the first
    // pass's box as well.
    dialogs.boxes.clear();
    CProbeApp app(Services(folder));
    EXPECT_EQ(app.InitInstance({"/b"}), 0);
    EXPECT_EQ(app.runs, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u) << "even when the lock failed too: " << folder;
    EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONWARNING);
  }
  CSingleInstanceLock after(runtime.Path());
  EXPECT_EQ(after.Create(), CSingleInstanceLock::kAcquired) << "the lock went with the program";
}

TEST_F(RecorderAppTest, LockThatCannotBeMadeShowsTheResourceMessage) {
  CProbeApp app(Services(runtime.File("no-such-folder")));
  EXPECT_EQ(app.InitInstance({"/a", "5"}), 1) << "the program failed";
  EXPECT_EQ(app.runs, 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Could not intialize Tollisk due to system resource conflicts!");
  EXPECT_EQ(dialogs.boxes[0].caption, "");
  EXPECT_EQ(dialogs.boxes[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(RecorderAppTest, SecondInstanceHandsOverTheMinutesAndShowsNothing) {
  CSingleInstanceLock running(runtime.Path());
  ASSERT_EQ(running.Create(), CSingleInstanceLock::kAcquired);
  CMessageRecorder window;
  CRemoteCommandServer server;
  ASSERT_EQ(server.Listen(RemoteCommandPath(runtime.Path()), &window), 1);

  // A second start waits for the running window's answer, so it runs beside
  // the event loop that answers it. A save of the past it hands over ends
  // with `saveEnd`.
  unsigned char saveEnd = kRemotePastSaved;
  std::size_t reported = 0;
  auto runSecond = [&](const std::vector<std::string>& args, int* runs) {
    auto result = std::async(std::launch::async, [&, args] {
      CProbeApp app(Services(runtime.Path()));
      const int r = app.InitInstance(args);
      *runs = app.runs;
      return r;
    });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto requests = window.Of(WM_REMOTE_COMMAND);
      for (; reported < requests.size(); ++reported)
        if (requests[reported].wParam == kRemoteSavePast)
          server.Report(static_cast<std::uintptr_t>(requests[reported].lParam), saveEnd);
    }
    return result.get();
  };
  for (const auto& args :
       {std::vector<std::string>{"/a", "10"}, std::vector<std::string>{}, std::vector<std::string>{"-S"}}) {
    int runs = -1;
    EXPECT_EQ(runSecond(args, &runs), 0);
    EXPECT_EQ(runs, 0);
  }
  // A save that was taken but did not end in a file fails the second start.
  for (const unsigned char end : {kRemotePastFailed, kRemotePastNothingHeld}) {
    saveEnd = end;
    int runs = -1;
    EXPECT_EQ(runSecond({"/s"}, &runs), 1) << int{end};
    EXPECT_EQ(runs, 0);
  }
  // The login's start finds the recorder running: it ends at once and asks
  // nothing of it, so no window pops up at login (the count below stays).
  {
    int runs = -1;
    EXPECT_EQ(runSecond({"--tray"}, &runs), 0);
    EXPECT_EQ(runs, 0);
  }
  QDeadlineTimer deadline(3000);
  while (window.Of(WM_REMOTE_COMMAND).size() < 3 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const auto got = window.Of(WM_REMOTE_COMMAND);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].wParam, 10u);
  EXPECT_EQ(got[1].wParam, 0u) << "no minutes: asks the running window to show itself";
  EXPECT_EQ(got[2].wParam, kRemoteSavePast) << "/s: save what the ring holds";
  EXPECT_TRUE(dialogs.boxes.empty());

  // No window listening: the request is not taken, and the second start
  // says so through its exit status (and a line on standard error), not a box.
  server.Close();
  int runs = -1;
  EXPECT_EQ(runSecond({"/a", "3"}, &runs), 1);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(RecorderAppTest, AnEndAskedForDuringStartUpEndsItWithoutWindowOrHandOver) {
  CSingleInstanceLock running(runtime.Path());
  CMessageRecorder window;
  CRemoteCommandServer server;
  // The order matters: the lock and server made in the second pass stay for the rest of the test,
  // so the pass without a running instance has to come first.
  for (const bool heldElsewhere : {false, true}) {
    SCOPED_TRACE(heldElsewhere ? "a running instance" : "the first instance");
    if (heldElsewhere) {
      ASSERT_EQ(running.Create(), CSingleInstanceLock::kAcquired);
      ASSERT_EQ(server.Listen(RemoteCommandPath(runtime.Path()), &window), 1);
    }
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"/a", "5"}}) {
      CRecorderAppServices services = Services(runtime.Path());
      int asked = 0;
      // Answers true from the first query on and counts the queries, so the check below also
      // proves that start-up asked.
      services.endRequested = [&asked] { return ++asked > 0; };
      CProbeApp app(services);
      // Called on the test's own thread with no event loop beside it, which is enough because a
      // start that ends early waits for no answer from the server.
      EXPECT_EQ(app.InitInstance(args), 0);
      EXPECT_GE(asked, 1);
      EXPECT_EQ(app.runs, 0) << "no window";
    }
    // Whatever reached the running window would be waiting in its loop now.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(window.Of(WM_REMOTE_COMMAND).empty()) << "nothing handed over";
  }
  EXPECT_TRUE(dialogs.boxes.empty());
  // The test's own lock has to go first, or the last check would meet it instead of one left
  // behind by an app.
  running.Release();
  CSingleInstanceLock after(runtime.Path());
  EXPECT_EQ(after.Create(), CSingleInstanceLock::kAcquired) << "the lock went with the program";
}

// A second start that meets an instance which refuses, as it is ending, waits
// for the lock: it runs as the instance once the lock is free, hands over to a
// start that got there first, and fails only when the lock stays taken.
TEST_F(RecorderAppTest, ASecondStartThatMeetsAnEndingInstanceTakesItsPlace) {
  enum class Then { kEnds, kAnotherStartTakesOver, kNeverEnds };
  const struct {
    const char* name;
    Then then;
    int status;
    int runs;
    int handedToNext;
  } cases[] = {
      {"the instance ends", Then::kEnds, 0, 1, 0},
      {"another start took its place", Then::kAnotherStartTakesOver, 0, 0, 1},
      {"the instance never ends", Then::kNeverEnds, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ending = std::make_unique<CSingleInstanceLock>(runtime.Path());
    ASSERT_EQ(ending->Create(), CSingleInstanceLock::kAcquired);
    CMessageRecorder endingWindow;
    auto endingServer = std::make_unique<CRemoteCommandServer>();
    ASSERT_EQ(endingServer->Listen(RemoteCommandPath(runtime.Path()), &endingWindow), 1);
    endingServer->Refuse();

    CProbeApp app(Services(runtime.Path()));
    auto result = std::async(std::launch::async, [&] { return app.InitInstance({"/a", "7"}); });
    QDeadlineTimer endsAt(400);
    // The other start holds the lock straight on from the ending instance:
    // were it let go and taken again, this start could find it free in
    // between, and then rightly run as the instance itself.
    std::unique_ptr<CSingleInstanceLock> next;
    CMessageRecorder nextWindow;
    CRemoteCommandServer nextServer;
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (ending && endsAt.hasExpired() && c.then != Then::kNeverEnds) {
        endingServer.reset();
        if (c.then == Then::kAnotherStartTakesOver) {
          next = std::move(ending);
          ASSERT_EQ(nextServer.Listen(RemoteCommandPath(runtime.Path()), &nextWindow), 1);
        }
        ending.reset();
      }
    }
    EXPECT_EQ(result.get(), c.status);
    EXPECT_EQ(app.runs, c.runs);
    if (c.runs == 1) {
      EXPECT_EQ(app.minutes, 7u);
      EXPECT_EQ(app.lockWhileRunning, CSingleInstanceLock::kHeldElsewhere) << "it ran as the instance";
    }
    Pump(20);
    EXPECT_TRUE(endingWindow.Of(WM_REMOTE_COMMAND).empty()) << "the ending instance acted on nothing";
    ASSERT_EQ(nextWindow.Of(WM_REMOTE_COMMAND).size(), static_cast<std::size_t>(c.handedToNext));
    if (c.handedToNext) {
      EXPECT_EQ(nextWindow.Of(WM_REMOTE_COMMAND)[0].wParam, 7u);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

}  // namespace
