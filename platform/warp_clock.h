#pragma once
// A clock whose time moves only when told to: accelerated simulated runs move
// it ahead in steps, so the simulated control, the demo device, the run logic
// and the log all see one simulated time, as fast as the run can take it.
// It starts at the real clock's readings, so wall times in the log stay plausible.

#include "platform/seams.h"

class TWarpClock : public TClock {
public:
  explicit TWarpClock(TClock& real);

  void Advance(qint64 ms) { Elapsed += ms > 0 ? ms : 0; }
  qint64 ElapsedMs() const { return Elapsed; }

  qint64 Milliseconds() override { return StartMs + Elapsed; }
  qint64 RealMilliseconds() override { return Real.RealMilliseconds(); }
  quint32 TickCount() override { return quint32(StartTick + quint64(Elapsed)); }
  QDateTime Now() override { return StartTime.addMSecs(Elapsed); }
  // A pause in simulated time costs no real time.
  void Sleep(int ms) override { Advance(ms); }

private:
  TClock& Real;
  qint64 StartMs;
  quint32 StartTick;
  QDateTime StartTime;
  qint64 Elapsed = 0;
};
