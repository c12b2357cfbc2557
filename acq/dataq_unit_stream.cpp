/*
 * Decodes a unit's bytes, averages them into scans, places every loss, and judges the rate the
 * unit keeps. Feed walks each decoded batch in order, applies its gaps through Lose, and feeds the
 * averager once Skip has run out; Raw and Skip carry across batches.
 */
#include "acq/dataq_unit_stream.h"

#include <algorithm>
#include <cmath>

TDataqUnitStream::TDataqUnitStream(TDataqStreamModel model, int elements, int factor)
    : ElementCount(elements), Decoder(model, elements), Averager(elements, factor) {}

void TDataqUnitStream::Lose(std::int64_t rawScans, const std::vector<std::int16_t>& counts,
                            std::vector<TDataqUnitLoss>& losses) {
  const std::int64_t f = Averager.Factor();
  // The group of f unit scans being filled starts here (on the grid) ...
  const std::int64_t groupStart = Skip > 0 ? Raw + Skip : Raw - Averager.Pending();
  Averager.Reset();
  Raw += rawScans;
  // ... and averaging resumes at the next point of the grid.
  const std::int64_t resume = (Raw + f - 1) / f * f;
  Skip = resume - Raw;
  const std::int64_t lost = (resume - groupStart) / f;
  if (lost <= 0) return;
  // The loss sits before the next averaged scan to be appended, and gaps before the same scan
  // merge into one entry.
  const std::int64_t at = std::int64_t(counts.size()) / ElementCount;
  if (!losses.empty() && losses.back().AtScan == at)
    losses.back().Scans += lost;
  else
    losses.push_back({at, lost});
}

void TDataqUnitStream::Feed(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& counts,
                            std::vector<TDataqUnitLoss>& losses) {
  Scans.Clear();
  Decoder.Feed(bytes, Scans);
  const std::size_t n = std::size_t(ElementCount);
  const std::size_t total = Scans.Counts.size() / n;
  std::size_t gap = 0;
  for (std::size_t i = 0; i < total; ++i) {
    // A gap at scan i is applied before scan i is counted, so Raw stays the unit's own scan
    // number.
    for (; gap < Scans.Gaps.size() && Scans.Gaps[gap].AtScan == i; ++gap)
      Lose(Scans.Gaps[gap].ScansLost, counts, losses);
    ++Raw;
    if (Skip > 0) {
      --Skip;
      continue;
    }
    Averager.Feed(std::span(Scans.Counts).subspan(i * n, n), counts);
  }
}

TDataqRateCheck::TDataqRateCheck(double expectedScanRate, int elements)
    : Expected(expectedScanRate),
      Elements(elements),
      Phase(elements >= 2 ? TPhase::ListLength : TPhase::Rate) {}

TDataqRateCheck::TVerdict TDataqRateCheck::Look(std::int64_t nowMs, std::int64_t rawScans) {
  if (Phase == TPhase::Done || !(Expected > 0)) return TVerdict::Wait;
  // Timing starts with the first scans that arrive, not with the start command.
  if (!Started) {
    if (rawScans <= 0) return TVerdict::Wait;
    Started = true;
    OriginMs = nowMs;
    OriginScans = rawScans;
    return TVerdict::Wait;
  }
  const std::int64_t elapsed = nowMs - OriginMs;
  const std::int64_t scans = rawScans - OriginScans;
  auto measure = [&] {
    MeasuredSeconds = double(elapsed) / 1000;
    MeasuredRate = MeasuredSeconds > 0 ? double(scans) / MeasuredSeconds : 0;
    return MeasuredRate / Expected;
  };

  if (Phase == TPhase::ListLength) {
    if (elapsed < ListLengthMs) return TVerdict::Wait;
    const double ratio = measure();
    const double n = Elements;
    Phase = TPhase::Rate;
    // Example, 4 elements and 100 scans/s expected: 400 measured is within 0.8 of ratio 4, so
    // PerElement; 25 is within 0.05 of 0.25, so PerScan.
    if (std::abs(ratio - 1) <= ListLengthTolerance) return TVerdict::Release;
    Phase = TPhase::Done;
    if (std::abs(ratio - n) <= ListLengthTolerance * n) return TVerdict::PerElement;
    if (std::abs(ratio - 1 / n) <= ListLengthTolerance / n) return TVerdict::PerScan;
    return TVerdict::Wrong;
  }

  // Time and scans both count from the origin, so after one miss the next look needs 10 s and 400
  // scans.
  const std::int64_t wait = RateCheckMs * (Misses + 1);
  if (elapsed < wait || scans < MinScans * (Misses + 1)) return TVerdict::Wait;
  if (std::abs(measure() - 1) <= Tolerance) {
    Phase = TPhase::Done;
    return TVerdict::Good;
  }
  if (++Misses < 2) return TVerdict::Wait;
  Phase = TPhase::Done;
  return TVerdict::Wrong;
}
