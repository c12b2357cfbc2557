#include "platform/warp_clock.h"

TWarpClock::TWarpClock(TClock& real)
    : StartMs(real.Milliseconds()), StartTick(real.TickCount()), StartTime(real.Now()) {}
