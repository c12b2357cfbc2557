/*
 * Computes the minimum and maximum of every channel for each pixel column over interleaved float
 * frames that arrive in order. The constructor clamps its sizes and fills Lows with +infinity and
 * Highs with -infinity, so a column that no frame reaches fails Has. Add uses Fed as a cursor and
 * splits each batch at column boundaries with Column and NextColumnStart. It passes each run to an
 * accumulator compiled for a fixed count of 1 to 8 channels, or to the generic loop. Finish,
 * called after the last Add, fills frameless columns from the column before them.
 */
#include "display/column_envelope.h"

#include <algorithm>
#include <limits>

namespace {

// Bounds that keep frame * columns within 63 bits.
constexpr int MaxColumns = 1 << 16;
// With at most 2^46 frames and 2^16 columns, a product such as frame * ColumnCount is at most
// 2^62, so Column and NextColumnStart cannot overflow qint64.
constexpr qint64 MaxFrames = qint64(1) << 46;

// One column's run of frames; a channel count known at compile time keeps
// the running extremes in registers. NaN loses every comparison, so it never
// becomes an extreme.
template <int C>
void Accumulate(const float* values, qint64 frames, float* lows, float* highs) {
  float lo[C], hi[C];
  for (int k = 0; k < C; ++k) {
    lo[k] = lows[k];
    hi[k] = highs[k];
  }
  for (qint64 i = 0; i < frames; ++i, values += C)
    for (int k = 0; k < C; ++k) {
      const float v = values[k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  for (int k = 0; k < C; ++k) {
    lows[k] = lo[k];
    highs[k] = hi[k];
  }
}

void AccumulateAny(int channels, const float* values, qint64 frames, float* lows, float* highs) {
  for (qint64 i = 0; i < frames; ++i, values += channels)
    for (int k = 0; k < channels; ++k) {
      const float v = values[k];
      lows[k] = v < lows[k] ? v : lows[k];
      highs[k] = v > highs[k] ? v : highs[k];
    }
}

using TAccumulate = void (*)(const float*, qint64, float*, float*);
// Indexed by channel count; slot 0 is unused because the count is at least 1. Counts above 8 fall
// to AccumulateAny.
constexpr TAccumulate AccumulateFor[] = {nullptr,       Accumulate<1>, Accumulate<2>,
                                         Accumulate<3>, Accumulate<4>, Accumulate<5>,
                                         Accumulate<6>, Accumulate<7>, Accumulate<8>};

}  // namespace

TColumnEnvelope::TColumnEnvelope(int columns, int channels, qint64 frames)
    : ColumnCount(std::clamp(columns, 1, MaxColumns)),
      ChannelCount(std::max(channels, 1)),
      FrameCount(std::clamp<qint64>(frames, 0, MaxFrames)),
      Lows(size_t(ColumnCount) * size_t(ChannelCount), std::numeric_limits<float>::infinity()),
      Highs(Lows.size(), -std::numeric_limits<float>::infinity()) {}

int TColumnEnvelope::Column(qint64 frame) const {
  if (frame <= 0 || FrameCount == 0) return 0;
  if (frame >= FrameCount) return ColumnCount - 1;
  // For example, with 1000 frames and 100 columns, frame 437 lies in column 437 * 100 / 1000 = 43.
  return int(frame * ColumnCount / FrameCount);
}

qint64 TColumnEnvelope::NextColumnStart(int column) const {
  // This is the ceiling of (column + 1) * frames / columns. With 3 frames and 10 columns, columns
  // 0 to 2 all give 1, so only column 0 holds frame 0 and frame 1 opens column 3.
  return (qint64(column + 1) * FrameCount + ColumnCount - 1) / ColumnCount;
}

void TColumnEnvelope::Add(const float* values, qint64 frames) {
  // Frames past FrameCount are dropped, and a zero or negative count skips the loop.
  frames = std::min(frames, FrameCount - Fed);
  const TAccumulate accumulate =
      ChannelCount < int(std::size(AccumulateFor)) ? AccumulateFor[ChannelCount] : nullptr;
  while (frames > 0) {
    const int column = Column(Fed);
    // The run ends at the next column's first frame. Because Column(Fed) is the floor, that start
    // lies beyond Fed, so each run is at least one frame long.
    const qint64 run = std::min(frames, NextColumnStart(column) - Fed);
    float* lows = Lows.data() + Index(column, 0);
    float* highs = Highs.data() + Index(column, 0);
    if (accumulate)
      accumulate(values, run, lows, highs);
    else
      AccumulateAny(ChannelCount, values, run, lows, highs);
    values += run * ChannelCount;
    Fed += run;
    frames -= run;
  }
}

void TColumnEnvelope::Finish() {
  if (Fed == 0) return;
  // A whole recording reaches the last column; one cut short ends with its last frame.
  const int last = Fed == FrameCount ? ColumnCount - 1 : Column(Fed - 1);
  for (int column = 1; column <= last; ++column) {
    const qint64 first = NextColumnStart(column - 1);
    // Columns are visited in ascending order, so a run of frameless columns copies forward from
    // the last column that owned a frame.
    if (first < NextColumnStart(column)) continue;  // a frame of its own
    std::copy_n(Lows.begin() + qsizetype(Index(column - 1, 0)), ChannelCount,
                Lows.begin() + qsizetype(Index(column, 0)));
    std::copy_n(Highs.begin() + qsizetype(Index(column - 1, 0)), ChannelCount,
                Highs.begin() + qsizetype(Index(column, 0)));
  }
}
