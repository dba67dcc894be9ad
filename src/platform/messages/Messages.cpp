// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <string>

// Carries numbered messages over Qt's event system: a posted event is heap-allocated and deleted
// by Qt after delivery, while a sent one stays on the caller's stack so its result can be read
// back.
CMessageEvent::CMessageEvent(std::uint32_t msg, WPARAM w, LPARAM l)
    : QEvent(EventType()), message(msg), wParam(w), lParam(l) {}

QEvent::Type CMessageEvent::EventType() {
  // Registered once, on first use: a fresh type per call would leave DispatchMessageEvent unable
  // to recognise any message.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

int PostMessage(QObject* receiver, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (receiver == nullptr) return 0;
  // postEvent is thread-safe and keeps the order of events of equal priority per receiver.
  QCoreApplication::postEvent(receiver, new CMessageEvent(message, wParam, lParam));
  return 1;
}

LRESULT SendMessage(QObject* receiver, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (receiver == nullptr) return 0;
  CMessageEvent event(message, wParam, lParam);
  QCoreApplication::sendEvent(receiver, &event);
  return event.result;
}

std::uint32_t RegisterWindowMessage(const char* name) {
  static QMutex mutex;
  static std::map<std::string, std::uint32_t> numbers;
  // Held across both lookup and insert, so two threads cannot number the same new name twice.
  QMutexLocker lock(&mutex);
  auto it = numbers.find(name);
  if (it != numbers.end()) return it->second;
  // The map's size picks the next number, so entries must stay: the first name gets 0xC000, the
  // second 0xC001.
  const auto number = static_cast<std::uint32_t>(0xC000u + numbers.size());
  numbers.emplace(name, number);
  return number;
}
