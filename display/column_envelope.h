#pragma once
// The minimum and maximum of every channel per pixel column of a recording
// of known length, fed frame by frame in order: drawing a day then costs
// pixels, not samples, and the samples are never held.
//
//   TColumnEnvelope envelope(columns, channels, frames);
//   while (reader.NextBlock(values, n)) envelope.Add(values, n);
//   envelope.Finish();

#include <QtGlobal>
#include <vector>

class TColumnEnvelope {
public:
  // columns and channels at least 1; frames: the recording's length.
  TColumnEnvelope(int columns, int channels, qint64 frames);

  // The next frames, their values in channel order. Frames beyond the length
  // given are left out.
  void Add(const float* values, qint64 frames);
  // Columns that no frame reached (fewer frames than columns) hold the frame
  // before them, up to the last column once every frame was fed.
  void Finish();

  int Columns() const { return ColumnCount; }
  int Channels() const { return ChannelCount; }
  qint64 Frames() const { return FrameCount; }
  qint64 Added() const { return Fed; }
  // The column of a frame: frame i lies in column i * columns / frames; a
  // frame at or past the end lies in the last column.
  int Column(qint64 frame) const;
  // False for a column no frame reached, and for a channel whose values there
  // are all NaN.
  bool Has(int column, int channel) const { return Min(column, channel) <= Max(column, channel); }
  // Infinities count as values; NaN does not.
  float Min(int column, int channel) const { return Lows[Index(column, channel)]; }
  float Max(int column, int channel) const { return Highs[Index(column, channel)]; }

private:
  size_t Index(int column, int channel) const {
    return size_t(column) * size_t(ChannelCount) + size_t(channel);
  }
  // The first frame of the column after column.
  qint64 NextColumnStart(int column) const;

  int ColumnCount;
  int ChannelCount;
  qint64 FrameCount;
  qint64 Fed = 0;
  std::vector<float> Lows;
  std::vector<float> Highs;
};
