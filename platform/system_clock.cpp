/*
 * Real time for the clock seam: Milliseconds counts from construction, Now gives local wall time,
 * and Sleep blocks the calling thread.
 */
#include "platform/system_clock.h"

#include <QThread>
#include <chrono>

TSystemClock::TSystemClock() {
  Timer.start();
}

qint64 TSystemClock::Milliseconds() {
  return Timer.elapsed();
}

quint32 TSystemClock::TickCount() {
  using namespace std::chrono;
  // Keeps the low 32 bits of the steady clock's milliseconds, so the tick count wraps about every
  // 49.7 days.
  return static_cast<quint32>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QDateTime TSystemClock::Now() {
  return QDateTime::currentDateTime();
}

void TSystemClock::Sleep(int ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}
