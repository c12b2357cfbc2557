/*
 * Reads the real clock once, as the origin of simulated time.
 */
#include "platform/warp_clock.h"

TWarpClock::TWarpClock(TClock& real)
    : Real(real),
      StartMs(real.Milliseconds()),
      StartTick(real.TickCount()),
      StartTime(real.Now()) {}
