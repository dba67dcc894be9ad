// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window stand-in that records every message it receives, posted or sent.

#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QObject>
#include <vector>

class CMessageRecorder : public QObject {
 public:
  struct Message {
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
  };

  bool event(QEvent* e) override {
    if (e->type() != CMessageEvent::EventType()) return QObject::event(e);
    auto* m = static_cast<CMessageEvent*>(e);
    messages.push_back({m->message, m->wParam, m->lParam});
    m->handled = true;
    return true;
  }
  // The messages with that number, in arrival order.
  std::vector<Message> Of(std::uint32_t message) const {
    std::vector<Message> out;
    for (const auto& m : messages)
      if (m.message == message) out.push_back(m);
    return out;
  }

  std::vector<Message> messages;
};
