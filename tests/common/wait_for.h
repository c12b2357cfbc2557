#pragma once
// Waiting on a condition instead of the clock. The ceiling only turns a
// condition that never comes into a failure; a slow or busy machine just takes
// longer to see it, so no test depends on how fast anything happens.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

inline constexpr int WaitCeilingMs = 30000;

// Looks at the condition every few milliseconds, without running Qt's events
// (for code that must work without an event loop, and for other threads).
template <typename TCondition>
bool WaitFor(TCondition condition, int ceilingMs = WaitCeilingMs) {
  const QDeadlineTimer deadline(ceilingMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QThread::msleep(2);
  }
  return true;
}

// The same, letting the event loop run in between: timers, process and socket
// notifications of this thread.
template <typename TCondition>
bool ProcessEventsUntil(TCondition condition, int ceilingMs = WaitCeilingMs) {
  const QDeadlineTimer deadline(ceilingMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!condition()) QThread::msleep(2);
  }
  return true;
}
