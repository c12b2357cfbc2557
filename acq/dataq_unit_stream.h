#pragma once
// A running unit's bytes as the run sees them: framed, averaged where the
// rate needs it, every loss placed and counted in the scans handed out; and
// the watch on the rate the unit really keeps. Pure: bytes and times in.

#include <cstdint>
#include <span>
#include <vector>

#include "acq/dataq_stream.h"

// Scans lost before the scan at AtScan (an index into the scans of the same batch).
struct TDataqUnitLoss {
  std::int64_t AtScan = 0;
  std::int64_t Scans = 0;
};

class TDataqUnitStream {
public:
  TDataqUnitStream(TDataqStreamModel model, int elements, int factor);

  // Appends the scans the bytes complete to counts, and the losses before
  // them to losses (AtScan counted from the first scan in counts).
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& counts,
            std::vector<TDataqUnitLoss>& losses);
  // The unit's scans so far, the lost ones included.
  std::int64_t RawScans() const { return Raw; }

private:
  void Lose(std::int64_t rawScans, const std::vector<std::int16_t>& counts,
            std::vector<TDataqUnitLoss>& losses);

  int ElementCount;
  TDataqStreamDecoder Decoder;
  TDataqScanAverager Averager;
  TDataqScans Scans;
  std::int64_t Raw = 0;
  // Unit scans still to leave out so that averaging restarts on the unit's
  // own grid of factor scans: an averaged scan never straddles a gap, and
  // every scan after a gap keeps its place in time.
  std::int64_t Skip = 0;
};

// Compares the scans arriving with the rate set. With a list of two or more
// elements it first decides, after ListLengthMs, whether srate is read per
// element or per scan by this unit (the run holds its scans until then);
// then, from RateCheckMs on, whether the rate is within 2 %. A miss is looked
// at once more after twice as long before it counts.
class TDataqRateCheck {
public:
  enum class TVerdict {
    Wait,        // nothing decided yet
    Release,     // the list length is ruled out: hand out what was held
    PerElement,  // scans come list-length times too fast: srate paces each element
    PerScan,     // list-length times too slow: srate paces whole scans
    Good,        // within tolerance: no more checks
    Wrong,       // off otherwise
  };
  static constexpr std::int64_t ListLengthMs = 1000;
  static constexpr std::int64_t RateCheckMs = 5000;
  static constexpr std::int64_t MinScans = 200;
  static constexpr double Tolerance = 0.02;
  static constexpr double ListLengthTolerance = 0.2;

  TDataqRateCheck(double expectedScanRate, int elements);
  // nowMs: a monotonic clock; rawScans: the unit's scans so far, lost ones included.
  TVerdict Look(std::int64_t nowMs, std::int64_t rawScans);
  bool Holding() const { return Phase == TPhase::ListLength; }
  double Measured() const { return MeasuredRate; }
  double Seconds() const { return MeasuredSeconds; }

private:
  enum class TPhase { ListLength, Rate, Done };
  double Expected;
  int Elements;
  TPhase Phase;
  bool Started = false;
  std::int64_t OriginMs = 0;
  std::int64_t OriginScans = 0;
  int Misses = 0;
  double MeasuredRate = 0;
  double MeasuredSeconds = 0;
};
