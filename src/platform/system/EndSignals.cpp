// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system/EndSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Process-wide, as signal dispositions are; only the handler and Watch/Stop touch them.
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signalsSeen = 0;
std::atomic<bool> g_watching{false};

// Async-signal-safe only: a counter, write and, on the third signal, the
// default action.
extern "C" void OnEndSignal(int signalNumber) {
  const int savedErrno = errno;
  g_signalsSeen = g_signalsSeen + 1;
  if (g_signalsSeen >= 3) {
    // The default action, by the signal itself, so the parent sees how it ended;
    // the signal is blocked while its handler runs, hence the unblocking.
    std::signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signalNumber);
    _exit(128 + signalNumber);
  }
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

struct CEndSignals::Impl {
  std::function<void()> onEnd;
  std::unique_ptr<QSocketNotifier> notifier;
  bool installed = false;
  bool called = false;
};

CEndSignals::CEndSignals() : m_impl(std::make_unique<Impl>()) {}

CEndSignals::~CEndSignals() { Stop(); }

int CEndSignals::Install() {
  if (m_impl->installed) return 1;
  if (g_watching.exchange(true)) return 0;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    g_watching = false;
    return 0;
  }
  g_signalsSeen = 0;
  m_impl->installed = true;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kEndSignals) {
    if (::sigaction(s, &action, nullptr) != 0) {
      Stop();
      return 0;
    }
  }
  return 1;
}

int CEndSignals::Watch(std::function<void()> onEnd) {
  if (m_impl->notifier || !Install()) return 0;
  m_impl->onEnd = std::move(onEnd);
  m_impl->called = false;
  // A byte that is already in the pipe wakes the notifier on the loop's first turn.
  m_impl->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  Impl* impl = m_impl.get();
  QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(), [impl] {
    unsigned char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (impl->called) return;
    impl->called = true;
    if (impl->onEnd) impl->onEnd();
  });
  return 1;
}

bool CEndSignals::Seen() const { return m_impl->installed && g_signalsSeen > 0; }

void CEndSignals::Stop() {
  if (!m_impl->installed) return;
  for (int s : kEndSignals) std::signal(s, SIG_DFL);
  m_impl->notifier.reset();
  m_impl->onEnd = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  m_impl->installed = false;
  g_watching = false;
}
