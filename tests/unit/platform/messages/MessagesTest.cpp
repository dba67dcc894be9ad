// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Checks that messages sent or posted to a QObject reach the handler its map names. CProbe's event
// override passes events to DispatchMessageEvent with kMap, and each handler records its number
// and both parameters in seen and returns a value of its own, so the tests can tell which entry
// ran. The map holds the address of s_registered, so the number must be assigned before a
// registered message is sent.
class CProbe : public QObject {
 public:
  LRESULT OnA(WPARAM w, LPARAM l) {
    seen.push_back({1, w, l});
    return 11;
  }
  LRESULT OnCmd(WPARAM w, LPARAM l) {
    seen.push_back({2, w, l});
    return 22;
  }
  LRESULT OnReg(WPARAM w, LPARAM l) {
    seen.push_back({3, w, l});
    return 33;
  }
  bool event(QEvent* e) override;

  struct Seen {
    int handler;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Seen> seen;
  static std::uint32_t s_registered;
};
std::uint32_t CProbe::s_registered = 0;

const MessageMapEntry<CProbe> kMap[] = {
    OnMessage(WM_APP + 7, &CProbe::OnA),
    OnCommand(1001u, &CProbe::OnCmd),
    OnRegistered(&CProbe::s_registered, &CProbe::OnReg),
};

bool CProbe::event(QEvent* e) {
  // Events the map does not handle still need QObject's own processing, such as deferred deletion.
  if (DispatchMessageEvent(this, kMap, e)) return true;
  return QObject::event(e);
}

TEST(Messages, TableDispatchesByMessageCommandAndRegisteredNumber) {
  CProbe probe;
  CProbe::s_registered = RegisterWindowMessage("TaskbarCreated");
  EXPECT_GE(CProbe::s_registered, 0xC000u);
  EXPECT_EQ(CProbe::s_registered, RegisterWindowMessage("TaskbarCreated"));
  EXPECT_NE(CProbe::s_registered, RegisterWindowMessage("SomethingElse"));

  EXPECT_EQ(SendMessage(&probe, WM_APP + 7, 5, 6), 11);
  EXPECT_EQ(SendMessage(&probe, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0), 22);
  // The notification sits in the high word: 1 * 65536 + 1001 = 66537, while BN_CLICKED is 0 and
  // leaves plain 1001.
  EXPECT_EQ(SendMessage(&probe, WM_COMMAND, MAKEWPARAM(1001, 1), 0), 0);  // another notification
  EXPECT_EQ(SendMessage(&probe, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0), 0);
  EXPECT_EQ(SendMessage(&probe, CProbe::s_registered, 0, 0), 33);
  EXPECT_EQ(SendMessage(&probe, WM_APP + 8, 0, 0), 0);
  // Six sends, three matches: the unmatched ones returned 0 and recorded nothing.
  ASSERT_EQ(probe.seen.size(), 3u);
  EXPECT_EQ(probe.seen[0].w, 5u);
  EXPECT_EQ(probe.seen[0].l, 6);
}

TEST(Messages, PostsFromAnotherThreadArriveInOrder) {
  CProbe probe;
  std::thread t([&] {
    for (int i = 0; i < 1000; ++i) PostMessage(&probe, WM_APP + 7, static_cast<WPARAM>(i), 0);
  });
  // After the join all 1000 posts are queued.
  t.join();
  EXPECT_TRUE(probe.seen.empty());  // nothing runs until the loop turns
  QCoreApplication::processEvents();
  ASSERT_EQ(probe.seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(probe.seen[i].w, static_cast<WPARAM>(i));
  EXPECT_EQ(PostMessage(nullptr, WM_APP, 0, 0), 0);
}

}  // namespace
