/*
 * Checks TColumnEnvelope, which takes interleaved frames in blocks and keeps, per column and
 * channel, the least and greatest value seen. Ramps makes frames whose values name their own
 * index. Fed pushes them through Add in blocks of a given size and then calls Finish, so each test
 * can read from a column's extremes which frames landed in it.
 */
#include "display/column_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Frame i holds i on channel 0 and -i on channel 1, so a column's extremes
// name its first and last frame.
std::vector<float> Ramps(qint64 frames) {
  std::vector<float> values;
  // Two values per frame, channel 0 then channel 1: three frames give {0, -0, 1, -1, 2, -2}.
  for (qint64 i = 0; i < frames; ++i) values.insert(values.end(), {float(i), -float(i)});
  return values;
}

TColumnEnvelope Fed(int columns, qint64 frames, qint64 blockFrames) {
  const std::vector<float> values = Ramps(frames);
  TColumnEnvelope envelope(columns, 2, frames);
  // The pointer moves two floats per frame, and the last block is cut short: 1000 frames in blocks
  // of 33 are 30 full blocks and then one of 10.
  for (qint64 at = 0; at < frames; at += blockFrames)
    envelope.Add(values.data() + at * 2, std::min(blockFrames, frames - at));
  envelope.Finish();
  return envelope;
}

}  // namespace

TEST(ColumnEnvelope, ColumnsCutTheFramesIntoEvenContiguousRunsWhateverTheBlocks) {
  struct TCase {
    int Columns;
    qint64 Frames, Block;
  };
  // The cases cover one call for everything, block sizes that do not divide the frames, a column
  // count that does not divide them, a single column, and one frame per column.
  for (const TCase& c : {TCase{10, 1000, 1000}, TCase{10, 1000, 7}, TCase{7, 1000, 33},
                         TCase{300, 86400, 1600}, TCase{1, 5, 2}, TCase{3, 3, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << c.Columns << " columns, " << c.Frames << " frames, blocks " << c.Block);
    const TColumnEnvelope e = Fed(c.Columns, c.Frames, c.Block);
    EXPECT_EQ(e.Added(), c.Frames);
    EXPECT_EQ(e.Min(0, 0), 0.0f);
    EXPECT_EQ(e.Max(c.Columns - 1, 0), float(c.Frames - 1));
    for (int col = 0; col < c.Columns; ++col) {
      ASSERT_TRUE(e.Has(col, 0));
      EXPECT_EQ(e.Min(col, 1), -e.Max(col, 0)) << "channels kept apart, column " << col;
      EXPECT_EQ(e.Max(col, 1), -e.Min(col, 0));
      // Frames per column differ by one at most, and no frame is left out or counted twice.
      const qint64 width = qint64(e.Max(col, 0) - e.Min(col, 0)) + 1;
      // Example: 7 columns over 1000 frames average 142.86 frames, so widths of 142 or 143 pass.
      EXPECT_LE(std::abs(double(width) - double(c.Frames) / c.Columns), 1.0) << col;
      if (col > 0) {
        EXPECT_EQ(e.Min(col, 0), e.Max(col - 1, 0) + 1) << col;
      }
      // Column maps a frame back to its column; the first and last frame of each column must map
      // home.
      EXPECT_EQ(e.Column(qint64(e.Min(col, 0))), col);
      EXPECT_EQ(e.Column(qint64(e.Max(col, 0))), col);
    }
  }
}

TEST(ColumnEnvelope, FewerFramesThanColumnsFillEveryColumnFromTheFrameBefore) {
  const TColumnEnvelope e = Fed(10, 4, 1);
  float previous = -1;
  for (int col = 0; col < 10; ++col) {
    ASSERT_TRUE(e.Has(col, 0)) << col;
    EXPECT_EQ(e.Min(col, 0), e.Max(col, 0)) << "one frame a column";
    EXPECT_GE(e.Min(col, 0), previous);
    previous = e.Min(col, 0);
  }
  EXPECT_EQ(e.Max(9, 0), 3.0f) << "the last frame reaches the last column";
}

TEST(ColumnEnvelope, AFileCutShortLeavesTheColumnsNeverReachedEmpty) {
  const std::vector<float> values = Ramps(50);
  // A length of 100 over 10 columns gives 10 frames each, so 50 frames reach columns 0 to 4 only.
  TColumnEnvelope e(10, 2, 100);
  e.Add(values.data(), 50);
  e.Finish();
  EXPECT_EQ(e.Added(), 50);
  EXPECT_TRUE(e.Has(4, 0));
  for (int col = 5; col < 10; ++col) EXPECT_FALSE(e.Has(col, 0)) << col;
}

TEST(ColumnEnvelope, FramesBeyondTheLengthAreLeftOut) {
  const std::vector<float> values = Ramps(20);
  TColumnEnvelope e(4, 2, 10);
  e.Add(values.data(), 20);
  EXPECT_EQ(e.Added(), 10);
  EXPECT_EQ(e.Max(3, 0), 9.0f);
}

TEST(ColumnEnvelope, NaNIsNoValueInfinityIs) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // Two columns of two frames, three channels.
  const std::vector<float> values = {nan, 1,   inf,  nan, 2,   0,  //
                                     nan, nan, -inf, 5,   nan, 0};
  // Frames run along each line in threes. Channel 0 is NaN in frames 0 to 2 and 5 in frame 3, so
  // column 0 has nothing and column 1 only 5, while the infinities on channel 2 count as values.
  TColumnEnvelope e(2, 3, 4);
  e.Add(values.data(), 4);
  e.Finish();
  EXPECT_FALSE(e.Has(0, 0)) << "NaN alone";
  EXPECT_TRUE(e.Has(1, 0));
  EXPECT_EQ(e.Min(1, 0), 5.0f);
  EXPECT_EQ(e.Min(0, 1), 1.0f);
  EXPECT_EQ(e.Max(0, 1), 2.0f);
  EXPECT_EQ(e.Max(0, 2), inf);
  EXPECT_EQ(e.Min(1, 2), -inf);
}

TEST(ColumnEnvelope, AnyChannelCountIsKeptApart) {
  for (int channels : {1, 3, 8, 11}) {
    SCOPED_TRACE(channels);
    std::vector<float> values;
    // Channel k holds 100k plus the frame, so 6 frames in 3 columns put frames 0 and 1 in column 0
    // and frames 4 and 5 in column 2.
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < channels; ++k) values.push_back(float(100 * k + i));
    TColumnEnvelope e(3, channels, 6);
    e.Add(values.data(), 6);
    e.Finish();
    for (int k = 0; k < channels; ++k) {
      EXPECT_EQ(e.Min(0, k), float(100 * k));
      EXPECT_EQ(e.Max(2, k), float(100 * k + 5));
    }
  }
}
