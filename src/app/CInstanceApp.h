// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One start of the program: claims the per-user lock, reads the command line
// and either hands the request to the running instance or runs as the
// instance until it ends. What the instance is (the main window, or the
// engine without one) is the subclass's.

#include "platform/ipc/RemoteChannel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSingleInstanceLock;
class IUserDialogs;

struct CInstanceServices {
  IUserDialogs* dialogs = nullptr;
  std::string runtimeFolder;  // where the lock and the request socket live; empty: none
  // Whether the program was asked to end (a signal, the session's end) before
  // its window was up; empty: never.
  std::function<bool()> endRequested;
  int handOverTimeoutMs = 3000;  // how long a second start waits for the first to take its request
  int endingWaitMs = 10000;      // how long it waits for the lock of an instance that refused, as it is ending
  // How long a second start of /s waits for word of the save it handed over
  // (the instance sends some every second while the save runs).
  int pastResultIdleMs = 10 * kRemoteKeepAliveMs;
  // The launcher's activation token, handed over with a second start's request
  // so the running window may come to the front on Wayland; empty: none.
  std::string activationToken;
  // Set when this start cannot run as the instance (no display for its
  // window): with no instance running it says this on standard error and
  // fails, instead of running; a request is handed over all the same.
  std::string cannotRunText;
};

// A request to end the program (a signal, the session's end) reaches the
// instance's handler while it runs. One that comes before is kept, closes a
// box start-up is showing (the usage, the lock's failure) so the program ends
// there instead of waiting for a click nobody may give, and reaches the
// handler as soon as there is one.
class CEndRoute {
 public:
  explicit CEndRoute(IUserDialogs* dialogs = nullptr) : m_dialogs(dialogs) {}
  void Request();
  // Hands over the handler (empty when the instance goes); a kept request runs it at once.
  void Watch(std::function<void()> onEnd);
  bool Pending() const { return m_pending; }

 private:
  std::function<void()> m_handler;
  IUserDialogs* m_dialogs;
  bool m_pending = false;
};

class CInstanceApp {
 public:
  explicit CInstanceApp(CInstanceServices services);
  virtual ~CInstanceApp();

  // arguments: those after the program's name. The program's exit status: 0,
  // or 1 when the lock could not be made, when the instance could not start
  // capture, when a second start's request was
  // not taken by the running instance and that instance did not end within
  // the wait either, or when a save of the past it handed over failed.
  int InitInstance(const std::vector<std::string>& arguments);

 protected:
  // Runs as the instance, holding the lock, with the minutes of /a (0: none);
  // the exit status. AfterRelease runs once the lock is released.
  virtual int RunInstance(std::uint32_t minutes) = 0;
  virtual void AfterRelease() {}

  // A second start hands the minutes to the running instance: true once it
  // acknowledged them. Otherwise the lock is tried again, for a while when the
  // instance refused as it is ending; when it is had, this start is to run as
  // the instance.
  // The request: the minutes, or one of the request kinds; *result: how a save of the
  // past handed over ended.
  bool HandOver(CSingleInstanceLock& lock, std::uint32_t minutes, RemoteResult* result);
  // The exit status of a start that handed its request over; a save of the
  // past that did not end in a file is said on standard error.
  static int ReportHandedOver(RemoteResult result);

  CInstanceServices m_instance;
  // /tray: the instance starts in the tray, as the tray-only style starts
  // (the window's; without one there is nothing to show).
  bool m_bStartInTray = false;
  // /v: the instance opens "The Past" with its window.
  bool m_bOpenPastAtStart = false;
};

extern const char* const kResourceConflictText;
extern const char* const kHandOverFailedText;
extern const char* const kNothingBufferedText;
extern const char* const kPastNotSavedText;
extern const char* const kPastNothingHeldText;
extern const char* const kPastLostText;
extern const char* const kNoTakeText;
