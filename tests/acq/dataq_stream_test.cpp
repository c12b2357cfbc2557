/*
 * Tests the stream-mode pieces without a unit. Ramps are encoded into the units' byte format with
 * Encode, cut at every possible point and fed to TDataqStreamDecoder, whose counts must equal the
 * field values stretched to 16 bits. The same ramps with bytes dropped or inserted check that the
 * decoder reports one gap whose position and lost-scan count account for every byte and scan.
 * TDataqScanAverager is tested for exact means, rounding and Reset. Di149Rate and Di155Rate are
 * tested for the divisor, averaging factor and rate in effect, and the DI-155 gain codes against
 * the program's ranges.
 */
#include "acq/dataq_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "acq/models.h"
#include "dataq_bytes.h"

namespace {

// The field is 12 bits wide for the DI-149 and 14 for any other model.
int FieldBits(TDataqStreamModel model) {
  return model == TDataqStreamModel::DI149 ? 12 : 14;
}

// A ramp through every code of the field, each element at its own phase.
int RampValue(TDataqStreamModel model, int scan, int element) {
  // Each scan moves seven codes, each element sits an eighth of the field further on, and the
  // result is centred to signed. Seven is odd, so `codes` consecutive scans visit every code once.
  // For the DI-149 at scan 0, element 0 is 5 − 2048 = −2043 and element 1 is 517 − 2048 = −1531.
  const int codes = 1 << FieldBits(model);
  return (scan * 7 + element * (codes / 8) + 5) % codes - codes / 2;
}

// The program's counts: the field's range stretched to 65536.
std::int16_t ProgramCounts(TDataqStreamModel model, int value) {
  // The multiplier is 16 for 12 bits and 4 for 14, so −2048 becomes −32768 and 2047 becomes 32752.
  return std::int16_t(value * (65536 >> FieldBits(model)));
}

struct TRamp {
  Bytes Stream;
  std::vector<std::vector<std::int16_t>> Scans;  // expected counts per scan
};

// Builds the stream and its expected counts side by side; Encode is told which word begins a scan
// through e == 0.
TRamp MakeRamp(TDataqStreamModel model, int elements, int scans) {
  TRamp ramp;
  for (int s = 0; s < scans; ++s) {
    std::vector<std::int16_t> scan;
    for (int e = 0; e < elements; ++e) {
      const int value = RampValue(model, s, e);
      // D0/D1 change from word to word; they must not reach the counts.
      Encode(model, value, e == 0, (s + e) & 1, ((s + e) >> 1) & 1, ramp.Stream);
      scan.push_back(ProgramCounts(model, value));
    }
    ramp.Scans.push_back(scan);
  }
  return ramp;
}

// Lays the first `count` scans end to end, scan by scan, which is the layout of the decoder's
// Counts.
std::vector<std::int16_t> Flatten(const std::vector<std::vector<std::int16_t>>& scans,
                                  std::size_t count) {
  std::vector<std::int16_t> flat;
  for (std::size_t s = 0; s < count; ++s) flat.insert(flat.end(), scans[s].begin(), scans[s].end());
  return flat;
}

const char* Name(TDataqStreamModel model) {
  return model == TDataqStreamModel::DI149 ? "DI-149" : "DI-155";
}

struct TListCase {
  TDataqStreamModel Model;
  int Elements;
};

// List lengths go up to 8 on the DI-149 and 7 on the DI-155; the rate test below shows Di155Rate
// refusing 8.
const std::vector<TListCase> ListCases = {
    {TDataqStreamModel::DI149, 1}, {TDataqStreamModel::DI149, 2}, {TDataqStreamModel::DI149, 4},
    {TDataqStreamModel::DI149, 8}, {TDataqStreamModel::DI155, 1}, {TDataqStreamModel::DI155, 2},
    {TDataqStreamModel::DI155, 4}, {TDataqStreamModel::DI155, 7},
};

TEST(DataqStreamDecoder, DecodesTheRampExactlyWhereverTheChunksAreCut) {
  for (const TListCase& c : ListCases) {
    const int scans = 6;
    const TRamp ramp = MakeRamp(c.Model, c.Elements, scans);
    // The last scan waits for a next one that never comes.
    const std::vector<std::int16_t> expected = Flatten(ramp.Scans, scans - 1);
    // The splits run from nothing in the first feed to everything in it, so every byte boundary is
    // a chunk edge once.
    for (std::size_t split = 0; split <= ramp.Stream.size(); ++split) {
      TDataqStreamDecoder decoder(c.Model, c.Elements);
      TDataqScans out;
      decoder.Feed(std::span(ramp.Stream).first(split), out);
      decoder.Feed(std::span(ramp.Stream).subspan(split), out);
      ASSERT_EQ(out.Counts, expected) << Name(c.Model) << " n=" << c.Elements << " split " << split;
      EXPECT_TRUE(out.Gaps.empty());
      // The bytes still held are two per element, the last scan's.
      EXPECT_EQ(decoder.Held(), std::size_t(2 * c.Elements));
    }
    TDataqStreamDecoder decoder(c.Model, c.Elements);
    TDataqScans out;
    // Feeding one byte per call is the finest possible cut.
    for (const std::uint8_t byte : ramp.Stream) decoder.Feed(std::span(&byte, 1), out);
    EXPECT_EQ(out.Counts, expected) << Name(c.Model) << " n=" << c.Elements << " byte by byte";
  }
}

TEST(DataqStreamDecoder, DeliversEveryCodeOfTheField) {
  for (const TDataqStreamModel model : {TDataqStreamModel::DI149, TDataqStreamModel::DI155}) {
    const int codes = 1 << FieldBits(model);
    // The ramp is codes + 1 scans long because the last is held back; the first `codes` scans
    // cover every code once.
    const TRamp ramp = MakeRamp(model, 1, codes + 1);
    TDataqStreamDecoder decoder(model, 1);
    TDataqScans out;
    decoder.Feed(ramp.Stream, out);
    EXPECT_EQ(out.Counts, Flatten(ramp.Scans, std::size_t(codes))) << Name(model);
  }
}

TEST(DataqStreamDecoder, RemoteEventAndStartStopBitsDoNotChangeTheValue) {
  for (const int value : {-2048, -1, 0, 1, 2047}) {
    for (int bits = 0; bits < 4; ++bits) {
      Bytes stream;
      // Both extreme values and zero's neighbours are tried with each of the four D1D0 settings;
      // the zero scan after them releases the first.
      Encode(TDataqStreamModel::DI149, value, true, bits & 1, bits >> 1, stream);
      Encode(TDataqStreamModel::DI149, 0, true, 0, 0, stream);
      TDataqStreamDecoder decoder(TDataqStreamModel::DI149, 1);
      TDataqScans out;
      decoder.Feed(stream, out);
      ASSERT_EQ(out.Counts.size(), 1u);
      EXPECT_EQ(out.Counts[0], value * 16) << "value " << value << " D1D0 " << bits;
    }
  }
}

// The ideal coding tables of the two units, through the program's conversion.
TEST(DataqStreamDecoder, CountsGiveTheDocumentedVolts) {
  struct TCase {
    TDataqStreamModel Model;
    int Value;
    int RangeCode;
    double Volts;
  };
  // The expected volts put the DI-149 field at ±10 V on range code 0, so four codes are 4 × 20 /
  // 4096 ≈ 0.01953 V, and the DI-155 at ±50 V on range code 100. From 4096 → 3.125 and −8192 →
  // −2.5, codes 104 and 106 come out as ±6.25 V and ±2.5 V.
  const std::vector<TCase> cases = {
      {TDataqStreamModel::DI149, 2047, 0, 9.995},    {TDataqStreamModel::DI149, 4, 0, 0.01953},
      {TDataqStreamModel::DI149, -2048, 0, -10.0},   {TDataqStreamModel::DI149, 0, 0, 0.0},
      {TDataqStreamModel::DI155, 8191, 100, 49.994}, {TDataqStreamModel::DI155, -8192, 100, -50.0},
      {TDataqStreamModel::DI155, 4096, 104, 3.125},  {TDataqStreamModel::DI155, -8192, 106, -2.5},
  };
  for (const TCase& c : cases) {
    Bytes stream;
    // D1 and D0 are set on the value, and the zero scan after it releases the value.
    Encode(c.Model, c.Value, true, 1, 1, stream);
    Encode(c.Model, 0, true, 0, 0, stream);
    TDataqStreamDecoder decoder(c.Model, 1);
    TDataqScans out;
    decoder.Feed(stream, out);
    ASSERT_EQ(out.Counts.size(), 1u);
    EXPECT_NEAR(
        CountsToVolts(out.Counts[0], RangeHigh(c.RangeCode, false), RangeLow(c.RangeCode, false)),
        c.Volts, 0.0005)
        << Name(c.Model) << " " << c.Value;
  }
}

TEST(DataqStreamDecoder, HoldsAScanUntilTheNextScanBeginsWithItsSyncBitClear) {
  const TRamp ramp = MakeRamp(TDataqStreamModel::DI149, 2, 2);
  TDataqStreamDecoder decoder(TDataqStreamModel::DI149, 2);
  TDataqScans out;
  // The first four bytes are all of scan 0 with two elements, yet nothing comes out.
  decoder.Feed(std::span(ramp.Stream).first(4), out);
  EXPECT_TRUE(out.Counts.empty());
  // A byte with the sync bit set where a scan should begin: the scan was not 4 bytes.
  const std::uint8_t stray = 0x01;
  TDataqStreamDecoder strayed(TDataqStreamModel::DI149, 2);
  TDataqScans strayedOut;
  strayed.Feed(std::span(ramp.Stream).first(4), strayedOut);
  // With the stray byte where scan 1 should begin, scan 0 is still not handed out.
  strayed.Feed(std::span(&stray, 1), strayedOut);
  EXPECT_TRUE(strayedOut.Counts.empty());
  // One real byte, the first of scan 1, is enough to release scan 0.
  decoder.Feed(std::span(ramp.Stream).subspan(4, 1), out);
  EXPECT_EQ(out.Counts, Flatten(ramp.Scans, 1));
}

// Bytes going missing or coming in extra at one place, fewer than half a
// scan's (or half exactly, missing): every scan handed out is the one the
// unit sent at that place in time, once the reported losses are counted in.
// (A whole scan gone leaves the framing intact; only the rate shows it.)
TEST(DataqStreamDecoder, ResynchronisesAndCountsTheScansLost) {
  struct TCase {
    TDataqStreamModel Model;
    int Elements;
    int At;  // byte offset in the stream
    int Drop;
    Bytes Insert;
  };
  const int scans = 12;
  // Scan 5 begins at byte 10 n.
  const std::vector<TCase> cases = {
      {TDataqStreamModel::DI149, 1, 10, 1, {}},  // a scan's first byte
      {TDataqStreamModel::DI149, 1, 11, 1, {}},  // its second
      {TDataqStreamModel::DI155, 1, 10, 1, {}},
      {TDataqStreamModel::DI149, 2, 21, 1, {}},      // inside a scan
      {TDataqStreamModel::DI149, 2, 23, 2, {}},      // across a scan boundary
      {TDataqStreamModel::DI155, 2, 20, 2, {}},      // a scan's first word
      {TDataqStreamModel::DI149, 2, 21, 0, {0xFF}},  // an extra byte inside a scan
      {TDataqStreamModel::DI155, 2, 20, 0, {0x00}},  // an extra scan start at a boundary
      {TDataqStreamModel::DI149, 2, 20, 0, {0x03}},  // an extra byte at a boundary
      {TDataqStreamModel::DI149, 4, 43, 3, {}},
      {TDataqStreamModel::DI155, 4, 40, 4, {}},
      {TDataqStreamModel::DI149, 4, 41, 0, {0xFE, 0x11}},
      {TDataqStreamModel::DI149, 4, 0, 0, {0x01, 0xFF}},  // before the first scan
      {TDataqStreamModel::DI149, 8, 85, 8, {}},
      {TDataqStreamModel::DI149, 8, 88, 0, Bytes(7, 0xFF)},
      {TDataqStreamModel::DI155, 7, 77, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {TDataqStreamModel::DI155, 7, 71, 7, {}},
  };
  for (const TCase& c : cases) {
    const TRamp ramp = MakeRamp(c.Model, c.Elements, scans);
    // Builds the stream as sent with the fault: bytes up to At, then the insert, then the rest
    // after skipping Drop bytes.
    Bytes stream(ramp.Stream.begin(), ramp.Stream.begin() + c.At);
    stream.insert(stream.end(), c.Insert.begin(), c.Insert.end());
    stream.insert(stream.end(), ramp.Stream.begin() + c.At + c.Drop, ramp.Stream.end());
    // Every chunk cut is tried again, so resynchronisation is checked wherever a Feed call ends.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
      TDataqStreamDecoder decoder(c.Model, c.Elements);
      TDataqScans out;
      decoder.Feed(std::span(stream).first(split), out);
      decoder.Feed(std::span(stream).subspan(split), out);
      const auto where = ::testing::Message()
                         << Name(c.Model) << " n=" << c.Elements << " at " << c.At << " drop "
                         << c.Drop << " insert " << c.Insert.size() << " split " << split;
      ASSERT_EQ(out.Gaps.size(), 1u) << where;
      const std::size_t delivered = out.Counts.size() / std::size_t(c.Elements);
      // Each byte is handed out, dropped or held.
      EXPECT_EQ(delivered * std::size_t(2 * c.Elements) + std::size_t(out.Gaps[0].BytesDropped) +
                    decoder.Held(),
                stream.size())
          << where;
      ASSERT_LE(out.Gaps[0].AtScan, delivered) << where;
      // Every scan but the held last one is either handed out or counted lost.
      EXPECT_EQ(std::int64_t(delivered) + out.Gaps[0].ScansLost, scans - 1) << where;
      for (std::size_t d = 0; d < delivered; ++d) {
        // Scans before the gap keep their index, and those after it shift by the scans lost: with
        // a gap at 5 losing 1, handed-out scan 5 is sent scan 6.
        const std::size_t sent =
            d < out.Gaps[0].AtScan ? d : d + std::size_t(out.Gaps[0].ScansLost);
        ASSERT_LT(sent, ramp.Scans.size()) << where;
        const std::vector<std::int16_t> got(
            out.Counts.begin() + std::ptrdiff_t(d * c.Elements),
            out.Counts.begin() + std::ptrdiff_t((d + 1) * c.Elements));
        ASSERT_EQ(got, ramp.Scans[sent]) << where << " scan " << d;
      }
    }
  }
}

TEST(DataqStreamDecoder, NeverHandsOutAScanThatDoesNotFrame) {
  // Words whose sync bits break the pattern in every way a scan of two can.
  for (int pattern = 0; pattern < 32; ++pattern) {
    Bytes stream;
    // Every byte gets 0x40, and byte i takes bit i of the pattern as bit 0. A scan of two DI-155
    // elements is four bytes, so the fifth is the next scan's first.
    for (int i = 0; i < 5; ++i) stream.push_back(std::uint8_t(0x40 | ((pattern >> i) & 1)));
    TDataqStreamDecoder decoder(TDataqStreamModel::DI155, 2);
    TDataqScans out;
    decoder.Feed(stream, out);
    // Only 0b01110 frames: bit 0 is clear on byte 0 and on byte 4, where the next scan starts, and
    // set on bytes 1 to 3. The decoder and DataqScanFramed must agree on all 32 patterns.
    const bool framed = pattern == 0b01110;
    EXPECT_EQ(out.Counts.size(), framed ? 2u : 0u) << "pattern " << pattern;
    EXPECT_EQ(DataqScanFramed(stream, 2), framed) << "pattern " << pattern;
  }
}

TEST(DataqScanAverager, AveragesRunsOfScansExactlyForTheRamp) {
  struct TCase {
    int Elements;
    int Factor;
  };
  for (const TCase c : std::vector<TCase>{{1, 1}, {1, 2}, {2, 2}, {4, 5}, {8, 10}, {3, 7}}) {
    const int runs = 9;
    std::vector<std::int16_t> scans;
    for (int s = 0; s < runs * c.Factor; ++s)
      for (int e = 0; e < c.Elements; ++e)
        scans.push_back(std::int16_t(-30000 + 16 * s + 4000 * e));
    std::vector<std::int16_t> expected;
    for (int r = 0; r < runs; ++r) {
      for (int e = 0; e < c.Elements; ++e) {
        double sum = 0;
        for (int i = 0; i < c.Factor; ++i)
          sum += scans[std::size_t((r * c.Factor + i) * c.Elements + e)];
        // Truncation is exact here: the mean of a run with a step of 16 is its first value plus 8
        // × (Factor − 1), a whole number.
        expected.push_back(std::int16_t(sum / c.Factor));
      }
    }
    // Uneven pieces, so that runs straddle calls.
    TDataqScanAverager averager(c.Elements, c.Factor);
    std::vector<std::int16_t> got;
    std::size_t at = 0;
    // Pieces grow 1, 2, 3 … scans long, and the last is cut short to what is left.
    for (int piece = 1; at < scans.size(); ++piece) {
      const std::size_t n = std::min(scans.size() - at, std::size_t(piece * c.Elements));
      averager.Feed(std::span(scans).subspan(at, n), got);
      at += n;
    }
    EXPECT_EQ(got, expected) << c.Elements << " elements, factor " << c.Factor;
  }
}

TEST(DataqScanAverager, RoundsToTheNearestAndForgetsAPartialRunOnReset) {
  struct TCase {
    std::vector<std::int16_t> Scans;
    std::int16_t Mean;
  };
  // Halves round toward positive, so 1.5 → 2 and −1.5 → −1. Thirds go to the nearest whole value,
  // and the int16 ends come back unchanged.
  const std::vector<TCase> cases = {
      {{1, 2}, 2},
      {{-1, -2}, -1},
      {{0, 0, 1}, 0},
      {{0, 1, 1}, 1},
      {{-32768, -32768}, -32768},
      {{32767, 32767, 32767}, 32767},
      {{-3, 0, 0}, -1},
  };
  for (const TCase& c : cases) {
    TDataqScanAverager averager(1, int(c.Scans.size()));
    std::vector<std::int16_t> got;
    averager.Feed(c.Scans, got);
    EXPECT_EQ(got, std::vector<std::int16_t>{c.Mean});
  }
  TDataqScanAverager averager(1, 2);
  std::vector<std::int16_t> got;
  averager.Feed(std::vector<std::int16_t>{1000}, got);
  // Reset forgets the pending 1000, so 10 and 20 average to 15.
  averager.Reset();
  averager.Feed(std::vector<std::int16_t>{10, 20}, got);
  EXPECT_EQ(got, std::vector<std::int16_t>{15});
}

TEST(DataqRate, ChoosesTheDivisorAndTheAveragingAndReadsBackTheRateInEffect) {
  struct TCase {
    TDataqStreamModel Model;
    double Rate;
    int Elements;
    int Srate;
    int Factor;
    double InEffect;
  };
  const auto di149 = TDataqStreamModel::DI149;
  const auto di155 = TDataqStreamModel::DI155;
  // A DI-149 divisor is 750000 over the scan rate, e.g. 7500 at 100 Hz. At 11.5 Hz, 65217 is taken
  // alone. At 11.44 Hz, 750000 / 11.44 ≈ 65559, and the expected result averages two scans at
  // 32780 each, 750000 / 65560 in effect. The DI-155 also divides over the list: 750000 / (200 ×
  // 4) = 937.5 gives 938, about 199.9 Hz in effect.
  const std::vector<TCase> cases = {
      // Per list element: the same divisor for any list.
      {di149, 10, 1, 37500, 2, 10},
      {di149, 10, 8, 37500, 2, 10},
      {di149, 100, 1, 7500, 1, 100},
      {di149, 100, 4, 7500, 1, 100},
      {di149, 300, 2, 2500, 1, 300},
      {di149, 300, 8, 2500, 1, 300},
      {di149, 11.5, 1, 65217, 1, 750000.0 / 65217},
      {di149, 11.44, 1, 32780, 2, 750000.0 / 65560},
      {di149, 7000, 1, 107, 1, 750000.0 / 107},
      // Faster than the unit goes: its fastest, 10000 samples a second in all.
      {di149, 5000, 8, 600, 1, 1250},
      // Total throughput: the divisor shrinks with the list.
      {di155, 10, 1, 37500, 2, 10},
      {di155, 10, 2, 37500, 1, 10},
      {di155, 10, 4, 18750, 1, 10},
      {di155, 100, 1, 7500, 1, 100},
      {di155, 100, 2, 3750, 1, 100},
      {di155, 100, 4, 1875, 1, 100},
      {di155, 300, 1, 2500, 1, 300},
      {di155, 300, 2, 1250, 1, 300},
      {di155, 300, 4, 625, 1, 300},
      {di155, 200, 4, 938, 1, 750000.0 / 938 / 4},
      {di155, 10000, 2, 75, 1, 5000},
  };
  for (const TCase& c : cases) {
    const std::optional<TDataqRate> rate =
        c.Model == di149 ? Di149Rate(c.Rate, c.Elements) : Di155Rate(c.Rate, c.Elements);
    ASSERT_TRUE(rate) << Name(c.Model) << " " << c.Rate << " Hz n=" << c.Elements;
    EXPECT_EQ(rate->Srate, c.Srate) << Name(c.Model) << " " << c.Rate << " Hz n=" << c.Elements;
    EXPECT_EQ(rate->Factor, c.Factor) << Name(c.Model) << " " << c.Rate << " Hz n=" << c.Elements;
    EXPECT_NEAR(rate->ScanRate, c.InEffect, 1e-9) << Name(c.Model) << " " << c.Rate << " Hz";
  }
  // Zero, negative and NaN rates are refused, as are an empty list, 12 DI-149 elements and 8
  // DI-155 elements.
  for (const double bad : {0.0, -10.0, std::nan("")}) {
    EXPECT_FALSE(Di149Rate(bad, 1));
    EXPECT_FALSE(Di155Rate(bad, 1));
  }
  EXPECT_FALSE(Di149Rate(100, 0));
  EXPECT_FALSE(Di149Rate(100, 12));
  EXPECT_FALSE(Di155Rate(100, 8));
}

TEST(Di155Gain, EveryRangeOfTheProgramGetsTheGainWithItsFullScale) {
  // The unit's gain factors by code; ±50 V at factor 1.
  const std::array<double, 8> factors = {1, 2, 4, 5, 8, 10, 16, 20};
  for (int position = 0; position <= 6; ++position) {
    const double fullScale = RangeHigh(100 + position, false);
    const int code = Di155GainCode(position);
    ASSERT_GE(code, 0) << position;
    ASSERT_LT(code, 8) << position;
    // Position p is range code 100 + p, and its full scale must be 50 V over the gain factor of
    // the chosen code; a code with factor 10, for example, means ±5 V.
    EXPECT_DOUBLE_EQ(50.0 / factors[std::size_t(code)], fullScale)
        << "range code " << 100 + position;
    EXPECT_DOUBLE_EQ(Di155FullScale(code), fullScale) << "range code " << 100 + position;
    // The top code at that gain reads the same through the unit's table and the program's.
    for (const int value : {8191, -8192, 1}) {
      Bytes stream;
      Encode(TDataqStreamModel::DI155, value, true, 0, 0, stream);
      Encode(TDataqStreamModel::DI155, 0, true, 0, 0, stream);
      TDataqStreamDecoder decoder(TDataqStreamModel::DI155, 1);
      TDataqScans out;
      decoder.Feed(stream, out);
      ASSERT_EQ(out.Counts.size(), 1u);
      // Through the unit's own table, 8191 at factor 1 is 50 × 8191 / 8192 ≈ 49.994 V.
      const double volts = 50.0 / factors[std::size_t(code)] * value / 8192;
      EXPECT_DOUBLE_EQ(Di155Volts(out.Counts[0], code), volts) << position << " " << value;
      EXPECT_DOUBLE_EQ(CountsToVolts(out.Counts[0], fullScale, -fullScale), volts)
          << position << " " << value;
    }
  }
  // Positions outside 0–6 get −1, and a gain code past the table gets full scale 0.
  EXPECT_EQ(Di155GainCode(-1), -1);
  EXPECT_EQ(Di155GainCode(7), -1);
  EXPECT_EQ(Di155FullScale(5), 5.0);
  EXPECT_EQ(Di155FullScale(8), 0.0);
}

}  // namespace
