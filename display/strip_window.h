#pragma once
// The channel strips' time window: the run time they span, which moves on by
// a step once the newest stored sample lies beyond its end, and the strips
// that owe a full redraw since.

#include <array>

#include "acq/run_buffers.h"

struct TStripWindow {
  static constexpr double Span = 600;
  static constexpr double Step = 30;

  // In seconds.
  double Start = 0;
  double End = Span;
  // A full redraw of that channel strip is owed.
  std::array<bool, TRunBuffers::MaxChannels> NeedsRedraw{};

  // The window of a run's or a file's start: nothing owed.
  void Reset() { *this = TStripWindow(); }
  // One step on when newest lies beyond the end, however far: a block is
  // followed by at most one step. Every strip of channels 0..channelCount-1
  // then owes a redraw. True when the window moved.
  bool Follow(double newest, int channelCount) {
    if (!(newest > End)) return false;
    Start += Step;
    End += Step;
    for (int c = 0; c < channelCount && c < TRunBuffers::MaxChannels; ++c)
      NeedsRedraw[size_t(c)] = true;
    return true;
  }
};
