// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window messages: one event type carrying (message, wParam, lParam), posted or
// sent to a window, and a per-class message table dispatched from event().
//
// PostMessage may be called from any thread (it is how the capture backend hands
// a filled buffer back); messages posted to one receiver arrive in the order they
// were posted. SendMessage runs the handler at once and must be called on the
// receiver's thread.

#include <QEvent>
#include <QObject>
#include <cstddef>
#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_HELP = 0x0053;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr std::uint32_t MM_WIM_DATA = 0x03C0;
constexpr std::uint32_t WM_APP = 0x8000;

constexpr std::uint32_t WM_RECORDING_STOPPED = WM_APP + 1;  // 32769
constexpr std::uint32_t WM_RING_REPLACED = WM_APP + 2;      // 32770
constexpr std::uint32_t WM_VOLUME_ADVICE = WM_APP + 3;      // 32771
constexpr std::uint32_t WM_TRAY_NOTIFY = WM_APP + 4;        // 32772
constexpr std::uint32_t WM_REMOTE_COMMAND = WM_APP + 5;     // 32773
// The program is asked to end (a signal, the session manager): save and close.
constexpr std::uint32_t WM_END_REQUESTED = WM_APP + 6;  // 32774
// From the capture device to its window, in order with the MM_WIM_DATA buffers:
// sound that never arrived (wParam: sample frames), and the chosen capture
// source going away or coming back (wParam 1: gone, capture is on the system
// default; 0: capture is on the chosen source again).
constexpr std::uint32_t WM_CAPTURE_GAP = WM_APP + 16;     // 32784
constexpr std::uint32_t WM_CAPTURE_SOURCE = WM_APP + 17;  // 32785
// The window to itself: run the action in wParam (a WM_COMMAND id) once the
// capture blocks posted before it have been handled.
constexpr std::uint32_t WM_BEHIND_CAPTURE = WM_APP + 18;  // 32786
// The engine to itself: a take's file is due to be split (its minutes are
// full); the split is made outside the arrival that found it due.
constexpr std::uint32_t WM_TAKE_SPLIT = WM_APP + 19;  // 32787
// The engine to itself: the sound has risen and stayed up, a take is to begin
// (outside the arrival that found it).
constexpr std::uint32_t WM_SOUND_ROSE = WM_APP + 20;  // 32788

// WM_COMMAND ids
constexpr std::uint32_t BN_CLICKED = 0;
// The command ids themselves are in res/Resource.h.

// WM_SYSCOMMAND codes
constexpr std::uint32_t SC_SIZE = 0xF000;
constexpr std::uint32_t SC_MINIMIZE = 0xF020;
constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_RESTORE = 0xF120;

constexpr WPARAM MAKEWPARAM(std::uint32_t low, std::uint32_t high) {
  return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr std::uint32_t LOWORD(WPARAM w) { return static_cast<std::uint32_t>(w & 0xFFFFu); }
constexpr std::uint32_t HIWORD(WPARAM w) { return static_cast<std::uint32_t>((w >> 16) & 0xFFFFu); }

class CMessageEvent : public QEvent {
 public:
  CMessageEvent(std::uint32_t message, WPARAM wParam, LPARAM lParam);
  static QEvent::Type EventType();

  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool handled = false;
};

// Queues the message for the receiver's thread. Returns 1, or 0 without a receiver.
int PostMessage(QObject* receiver, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Delivers the message at once and returns the handler's result (0 when unhandled).
LRESULT SendMessage(QObject* receiver, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// A process-wide message number for a name, the same number for the same name,
// from 0xC000 up (for the shell's "TaskbarCreated").
std::uint32_t RegisterWindowMessage(const char* name);

// One row of a window class's message table. For WM_COMMAND the row matches the
// command id in the low word of wParam with notification code 0 (BN_CLICKED).
// A row with `registered` set matches the message number stored there, which is
// looked up when the table is used, so it may be assigned at start-up.
template <class T>
struct MessageMapEntry {
  std::uint32_t message;
  std::uint32_t commandId;
  const std::uint32_t* registered;
  LRESULT (T::*handler)(WPARAM, LPARAM);
};

template <class T>
constexpr MessageMapEntry<T> OnMessage(std::uint32_t message, LRESULT (T::*handler)(WPARAM, LPARAM)) {
  return {message, 0, nullptr, handler};
}
template <class T>
constexpr MessageMapEntry<T> OnCommand(std::uint32_t id, LRESULT (T::*handler)(WPARAM, LPARAM)) {
  return {WM_COMMAND, id, nullptr, handler};
}
template <class T>
constexpr MessageMapEntry<T> OnRegistered(const std::uint32_t* number, LRESULT (T::*handler)(WPARAM, LPARAM)) {
  return {0, 0, number, handler};
}

// Finds the first row for the message and runs its handler. Returns true when a row matched.
template <class T, std::size_t N>
bool DispatchMessage(T* self, const MessageMapEntry<T> (&table)[N], std::uint32_t message, WPARAM wParam, LPARAM lParam,
                     LRESULT* result) {
  for (const auto& row : table) {
    bool match;
    if (row.registered != nullptr)
      match = *row.registered != 0 && *row.registered == message;
    else if (row.message == WM_COMMAND)
      match = message == WM_COMMAND && LOWORD(wParam) == row.commandId && HIWORD(wParam) == BN_CLICKED;
    else
      match = row.message == message;
    if (match) {
      LRESULT r = (self->*row.handler)(wParam, lParam);
      if (result != nullptr) *result = r;
      return true;
    }
  }
  return false;
}

// For event(): dispatches a CMessageEvent through the table. Returns true when
// the event was a message event (handled or not), so event() can return at once.
template <class T, std::size_t N>
bool DispatchMessageEvent(T* self, const MessageMapEntry<T> (&table)[N], QEvent* event) {
  if (event->type() != CMessageEvent::EventType()) return false;
  auto* m = static_cast<CMessageEvent*>(event);
  m->handled = DispatchMessage(self, table, m->message, m->wParam, m->lParam, &m->result);
  return true;
}
