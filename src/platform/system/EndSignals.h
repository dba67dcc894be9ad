// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signals that ask the program to end: SIGTERM (log-out, shutdown, kill),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal went away). Their
// handler only writes the signal's number into a pipe; a socket notifier on the
// user-interface thread reads it there and calls the end handler, once, for
// the first signal. A second signal is taken and ignored, so it cannot cut the
// saving that the first one started short; a third ends the process at once,
// from the handler itself, even while the user-interface thread is busy.
//
// The handlers go in before anything else the program does (Install, first in
// main, before any Qt object exists): a signal during start-up is then kept in
// the pipe for the watch, instead of ending the process by its default action
// before it could release what it holds.
//
// One watch per process. Watch and Stop run on the user-interface thread.

#include <functional>
#include <memory>

class CEndSignals {
 public:
  CEndSignals();
  ~CEndSignals();
  CEndSignals(const CEndSignals&) = delete;
  CEndSignals& operator=(const CEndSignals&) = delete;

  // Installs the handlers and their pipe, and nothing of Qt's, so it may run
  // before the application object exists; signals from then on are counted
  // and wait in the pipe for Watch. 1 on success or when already installed by
  // this object; 0 when another object holds them or the pipe or a handler
  // cannot be set up (the signals then keep their default actions).
  int Install();
  // Installs the handlers unless Install did; onEnd runs on the
  // user-interface thread for the first signal, also for one that came
  // between Install and Watch. 1 on success; 0 as for Install, or when this
  // object already watches.
  int Watch(std::function<void()> onEnd);
  // Whether a first end signal has come since the handlers went in, whether
  // or not the event loop has handed it on yet: for start-up code that runs
  // before any loop does.
  bool Seen() const;
  // Puts the default actions back and closes the pipe.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
