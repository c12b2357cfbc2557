/*
 * Blocks SIGINT and SIGTERM in the constructing thread, so threads started later inherit the
 * block. Wait and WaitFor then take those signals synchronously with sigwait and sigtimedwait.
 */
#include "tools/stop_signals.h"

#include <pthread.h>

#include <ctime>

TStopSignals::TStopSignals() {
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

void TStopSignals::Wait() {
  int signal = 0;
  sigwait(&Set, &signal);
}

bool TStopSignals::WaitFor(int ms) {
  // The milliseconds are split for timespec. For example, 1500 becomes 1 s and 500000000 ns.
  const timespec wait{ms / 1000, (ms % 1000) * 1'000'000L};
  return sigtimedwait(&Set, nullptr, &wait) >= 0;
}
