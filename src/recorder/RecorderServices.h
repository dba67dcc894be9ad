// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window reaches outside itself. Start-up hands in the real
// services; tests hand in fakes. A null service is skipped where the window
// can run without it (no tray, no request channel).

#include "saving/WriterFactory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IWaveIn;
class IUserDialogs;
class IClock;
class INotifyArea;
class IPopupMenuHost;
class IDesktopServices;
class IDesktopNotifier;
class ICaptureSources;
class IPlayback;

struct CRecorderServices {
  IWaveIn* waveIn = nullptr;
  IUserDialogs* dialogs = nullptr;
  IClock* clock = nullptr;
  INotifyArea* notifyArea = nullptr;
  IPopupMenuHost* menus = nullptr;
  // Makes the writer of a new recording; empty means CreateConfiguredWriter.
  WriterFactory createWriter;
  // Allocates the ring at start-up; empty means AllocateRing. What it returns
  // is freed with FreeRing, so it must come from AllocateRing (or be null).
  std::function<char*(std::uint32_t seconds)> allocateRing;
  // Where the window listens for a second start's request; empty: nowhere.
  std::string remoteCommandPath;
  // Opens help pages and web addresses.
  IDesktopServices* desktop = nullptr;
  // Sends the desktop's passing notices; null: none are sent.
  IDesktopNotifier* notifier = nullptr;
  // The folder of the help pages; empty: <program folder>/../share/tollisk/help.
  std::string helpFolder;
  // The capture sources of the device in use; null when it offers no choice.
  ICaptureSources* sources = nullptr;
  // Hands over the window's handler of a request to end the program (a
  // signal, the session manager), or an empty one when the window goes; the
  // handler runs on the user-interface thread. Empty: no such requests.
  std::function<void(std::function<void()> onEnd)> watchEndRequests;
  // The same for the desktop's global shortcut that saves what was just
  // heard. Empty: there is none.
  std::function<void(std::function<void()> onPress)> watchSavePastShortcut;
  // The same for the one that marks the take. Empty: there is none.
  std::function<void(std::function<void()> onPress)> watchMarkShortcut;
  // Puts a discarded recording into the desktop trash (1 on success); empty
  // means MoveToTrash, the user's real trash.
  std::function<int(const std::string& path)> moveToTrash;
  // The default recording folder, where a recording whose folder was removed
  // while it ran is copied; empty means DefaultRecordingDirectory.
  std::function<std::string()> defaultDirectory;
  // Makes the output "The Past" window plays through; empty means
  // CreatePlayback. What it makes may be null: Play is then disabled.
  std::function<std::unique_ptr<IPlayback>()> createPlayback;
  // Whether the window offers its object on the session bus; tests leave it off.
  bool offerSessionBus = false;
};
