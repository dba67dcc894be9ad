#pragma once
// The signals that ask the program to end: SIGTERM (log-out, shutdown, kill),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal went away). Their
// handler only writes the signal's number into a pipe; a socket notifier on the
// user-interface thread reads it there and calls the end handler, once, for
// the first signal. A second signal is taken and ignored, so it cannot cut the
// saving that the first one started short; a third ends the process at once,
// from the handler itself, even while the user-interface thread is busy.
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

  // Installs the handlers; onEnd runs on the user-interface thread for the
  // first signal. 1 on success; 0 when another watch is active or the pipe or
  // a handler cannot be set up (the signals then keep their default actions).
  int Watch(std::function<void()> onEnd);
  // Puts the default actions back and closes the pipe.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
