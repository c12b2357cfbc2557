#pragma once
// Ends the test program when a call blocks (a FIFO opened for reading waits
// for a writer for ever): a hang becomes a failure within seconds.

#include <unistd.h>

class TAlarmGuard {
public:
  explicit TAlarmGuard(unsigned seconds) { ::alarm(seconds); }
  ~TAlarmGuard() { ::alarm(0); }
  TAlarmGuard(const TAlarmGuard&) = delete;
  TAlarmGuard& operator=(const TAlarmGuard&) = delete;
};
