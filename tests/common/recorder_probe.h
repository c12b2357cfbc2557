#pragma once
// What tests reach inside the run logic to set up a case no device would give
// on cue: a block delivered inside another, buffers filled by hand.

#include "app/recorder.h"

struct TRecorderProbe {
  static void SetHandlerBusy(TRecorder& recorder, bool busy) { recorder.HandlerBusy = busy; }
  static TRunBuffers& Buffers(TRecorder& recorder) { return recorder; }
};
