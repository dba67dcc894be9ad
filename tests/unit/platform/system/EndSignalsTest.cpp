// SPDX-License-Identifier: GPL-3.0-or-later
// The end signals: the first one reaches the handler on the event loop, once;
// a second is taken and ignored; a third ends the process at once.

#include "platform/system/EndSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(EndSignals, FirstSignalEndsOnceSecondIsIgnoredThirdEndsAtOnce) {
  CEndSignals watch;
  int calls = 0;
  ASSERT_EQ(watch.Watch([&] { ++calls; }), 1);
  CEndSignals other;
  EXPECT_EQ(other.Watch([] {}), 0) << "one watch per process";

  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(calls, 0) << "nothing runs inside the handler";
  Pump(50);
  EXPECT_EQ(calls, 1);

  ASSERT_EQ(std::raise(SIGINT), 0);  // the second: the save the first started goes on
  Pump(50);
  EXPECT_EQ(calls, 1);

  // The third, in a child that inherits the count: it ends at once, by the signal.
  const pid_t child = ::fork();
  if (child == 0) {
    std::raise(SIGHUP);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, SIGHUP);

  watch.Stop();
  struct sigaction now {};
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(::sigaction(s, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << s;
  }
  // A new watch counts afresh.
  int again = 0;
  ASSERT_EQ(other.Watch([&] { ++again; }), 1);
  ASSERT_EQ(std::raise(SIGHUP), 0);
  Pump(50);
  EXPECT_EQ(again, 1);
  other.Stop();
}

TEST(EndSignals, ASignalBeforeTheWatchIsKeptForItAndSeenAtOnce) {
  // Installed before any event loop, as at the start of main: the signal must
  // neither end the process by its default action nor be lost.
  CEndSignals watch;
  ASSERT_EQ(watch.Install(), 1);
  EXPECT_EQ(watch.Install(), 1) << "installing twice is harmless";
  EXPECT_FALSE(watch.Seen());
  CEndSignals other;
  EXPECT_EQ(other.Install(), 0) << "one per process";
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(watch.Seen()) << "start-up code that runs no loop can tell";
  EXPECT_FALSE(other.Seen());

  int calls = 0;
  ASSERT_EQ(watch.Watch([&] { ++calls; }), 1);
  EXPECT_EQ(watch.Watch([] {}), 0) << "one watch";
  Pump(50);
  EXPECT_EQ(calls, 1) << "the earlier signal reaches the handler on the loop's first turn";
  watch.Stop();
  EXPECT_FALSE(watch.Seen());
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
