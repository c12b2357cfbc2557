// A running unit's bytes as the run gets them (losses placed and counted in
// the scans handed out, averaging kept on the unit's grid), and the watch on
// the rate the unit keeps.
#include "acq/dataq_unit_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dataq_bytes.h"

namespace {

constexpr auto Model = TDataqStreamModel::DI155;

int Value(int scan, int element) {
  return scan * 10 + element;
}

// Scans 0 .. scans-1 of a two-element list; scans in `spoiled` lose their
// last `cut` bytes on the way.
Bytes Stream(int scans, std::vector<int> spoiled = {}, int cut = 1) {
  Bytes out;
  for (int s = 0; s < scans; ++s) {
    Bytes scan;
    for (int e = 0; e < 2; ++e) Encode(Model, Value(s, e), e == 0, 0, 0, scan);
    for (int bad : spoiled)
      if (bad == s) scan.resize(scan.size() - std::size_t(cut));
    out.insert(out.end(), scan.begin(), scan.end());
  }
  return out;
}

struct TOut {
  std::vector<std::int16_t> Counts;
  std::vector<TDataqUnitLoss> Losses;
};

TOut Decode(const Bytes& bytes, int factor, std::size_t chunk = 5) {
  TDataqUnitStream stream(Model, 2, factor);
  TOut out;
  for (std::size_t at = 0; at < bytes.size(); at += chunk)
    stream.Feed(std::span(bytes).subspan(at, std::min(chunk, bytes.size() - at)), out.Counts,
                out.Losses);
  return out;
}

// The counts of the averaged scan made of unit scans first .. first+factor-1.
std::vector<std::int16_t> Averaged(int first, int factor) {
  std::vector<std::int16_t> scan;
  for (int e = 0; e < 2; ++e) {
    // In the program's counts (four per DI-155 code), nearest, halves upwards.
    double sum = 0;
    for (int s = first; s < first + factor; ++s) sum += Value(s, e) * 4;
    scan.push_back(std::int16_t(std::floor(sum / factor + 0.5)));
  }
  return scan;
}

TEST(DataqUnitStream, EveryLossIsPlacedAndCountedInTheScansHandedOut) {
  struct TCase {
    const char* Name;
    int Factor;
    std::vector<int> Spoiled;  // unit scans that lose a byte
    std::vector<int> Firsts;   // first unit scan of each scan handed out
    std::vector<TDataqUnitLoss> Losses;
  };
  // The stream holds unit scans 0..11; the last one waits for the next to frame it.
  const std::vector<TCase> cases = {
      {"whole stream", 1, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
      {"one scan spoiled", 1, {4}, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10}, {{4, 1}}},
      {"two apart", 1, {2, 7}, {0, 1, 3, 4, 5, 6, 8, 9, 10}, {{2, 1}, {6, 1}}},
      {"averaged in pairs", 2, {}, {0, 2, 4, 6, 8}, {}},
      // Unit scan 5 is the second of its pair: the pair is lost, nothing else.
      {"second of a pair", 2, {5}, {0, 2, 6, 8}, {{2, 1}}},
      // Unit scan 4 is the first: 5 is left out too, so pairs stay on the grid.
      {"first of a pair", 2, {4}, {0, 2, 6, 8}, {{2, 1}}},
      {"a pair apart", 2, {4, 7}, {0, 2, 8}, {{2, 2}}},
      {"averaged by three", 3, {3}, {0, 6}, {{1, 1}}},
  };
  for (const TCase& c : cases) {
    const TOut out = Decode(Stream(12, c.Spoiled), c.Factor);
    std::vector<std::int16_t> expected;
    for (int first : c.Firsts) {
      const std::vector<std::int16_t> scan = Averaged(first, c.Factor);
      expected.insert(expected.end(), scan.begin(), scan.end());
    }
    EXPECT_EQ(out.Counts, expected) << c.Name;
    ASSERT_EQ(out.Losses.size(), c.Losses.size()) << c.Name;
    for (std::size_t i = 0; i < c.Losses.size(); ++i) {
      EXPECT_EQ(out.Losses[i].AtScan, c.Losses[i].AtScan) << c.Name << " loss " << i;
      EXPECT_EQ(out.Losses[i].Scans, c.Losses[i].Scans) << c.Name << " loss " << i;
    }
  }
}

TEST(DataqUnitStream, CountsTheUnitsScansLostOnesIncluded) {
  TDataqUnitStream stream(Model, 2, 1);
  std::vector<std::int16_t> counts;
  std::vector<TDataqUnitLoss> losses;
  const Bytes bytes = Stream(12, {3, 6});
  stream.Feed(bytes, counts, losses);
  EXPECT_EQ(stream.RawScans(), 11) << "the last scan waits for the next";
}

using TVerdict = TDataqRateCheck::TVerdict;

struct TLook {
  std::int64_t Ms;
  std::int64_t Scans;
  TVerdict Verdict;
};

void Expect(const char* name, double rate, int elements, const std::vector<TLook>& looks) {
  TDataqRateCheck check(rate, elements);
  for (const TLook& look : looks)
    EXPECT_EQ(check.Look(look.Ms, look.Scans), look.Verdict)
        << name << " at " << look.Ms << " ms, " << look.Scans << " scans";
}

TEST(DataqRateCheck, DecidesTheReadingOfSrateAndThenTheRate) {
  // Timing starts with the first scans: 10 of them at 500 ms.
  Expect("right rate, four elements", 100, 4,
         {{0, 0, TVerdict::Wait},
          {500, 10, TVerdict::Wait},
          {1400, 100, TVerdict::Wait},
          {1500, 110, TVerdict::Release},
          {5400, 500, TVerdict::Wait},
          {5500, 510, TVerdict::Good},
          {9000, 900, TVerdict::Wait}});
  Expect("paced per element", 100, 4,
         {{500, 40, TVerdict::Wait}, {1500, 440, TVerdict::PerElement}});
  Expect("paced per scan", 100, 4, {{500, 3, TVerdict::Wait}, {1500, 28, TVerdict::PerScan}});
  Expect("far off", 100, 4, {{500, 3, TVerdict::Wait}, {1500, 60, TVerdict::Wrong}});
  // One element: no list-length question, straight to the rate.
  Expect("one element 3 % slow", 100, 1,
         {{0, 1, TVerdict::Wait},
          {5000, 486, TVerdict::Wait},  // a miss is looked at again later
          {10000, 971, TVerdict::Wrong}});
  Expect("one late burst forgiven", 100, 1,
         {{0, 1, TVerdict::Wait}, {5000, 470, TVerdict::Wait}, {10000, 1000, TVerdict::Good}});
  // Slow rates wait for enough scans to tell 2 %.
  Expect("ten scans a second", 10, 1,
         {{0, 1, TVerdict::Wait}, {6000, 61, TVerdict::Wait}, {20000, 201, TVerdict::Good}});
}

}  // namespace
