#pragma once
// Ctrl-C and SIGTERM for the emulator programs: held back from the calling
// thread and every thread it starts afterwards (a device's thread must not
// be the one they hit), and taken when the program waits for them.
#include <csignal>

class TStopSignals {
public:
  TStopSignals();
  void Wait();
  // False when none came within ms.
  bool WaitFor(int ms);

private:
  sigset_t Set;
};
