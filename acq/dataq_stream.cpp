#include "acq/dataq_stream.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::uint8_t SyncBit = 0x01;

int MaxElements(TDataqStreamModel model) {
  // The DI-155 leaves lists longer than 7 undefined.
  return model == TDataqStreamModel::DI155 ? 7 : DataqMaxListElements;
}

// The smallest averaging factor that brings the divisor for throughput
// (samples per second across the list) within 16 bits, and the divisor.
std::optional<TDataqRate> RateFor(double throughput, int minSrate, int samplesPerScan) {
  if (!(throughput > 0) || !std::isfinite(throughput)) return std::nullopt;
  const double lowest = double(DataqRateDividend) / (DataqMaxSrate + 0.5);
  const double factor = std::max(1.0, std::ceil(lowest / throughput));
  if (factor > DataqMaxSrate) return std::nullopt;
  TDataqRate rate;
  rate.Factor = int(factor);
  for (;; ++rate.Factor) {
    const double srate = std::round(DataqRateDividend / (throughput * rate.Factor));
    if (srate <= DataqMaxSrate) {
      rate.Srate = std::max(int(srate), minSrate);
      break;
    }
  }
  rate.ScanRate = double(DataqRateDividend) / rate.Srate / samplesPerScan / rate.Factor;
  return rate;
}

}  // namespace

std::int16_t DecodeDi149Word(std::uint8_t low, std::uint8_t high) {
  // A11..A5 in the high byte's upper seven bits, A4..A0 in the low byte's upper
  // five; D1 D0 and the sync bit below them. Offset binary: the same as
  // inverting A11 and reading two's complement.
  const int field = ((high >> 1) << 5) | (low >> 3);
  return std::int16_t((field - 2048) * 16);
}

std::int16_t DecodeDi155Word(std::uint8_t low, std::uint8_t high) {
  const int field = ((high >> 1) << 7) | (low >> 1);
  return std::int16_t((field - 8192) * 4);
}

bool DataqScanFramed(std::span<const std::uint8_t> window, int elements) {
  const std::size_t scanBytes = std::size_t(2 * elements);
  if (elements < 1 || window.size() < scanBytes + 1) return false;
  if ((window[0] & SyncBit) != 0 || (window[scanBytes] & SyncBit) != 0) return false;
  for (std::size_t i = 1; i < scanBytes; ++i)
    if ((window[i] & SyncBit) == 0) return false;
  return true;
}

std::int64_t DataqScansLost(std::int64_t bytesDropped, int elements) {
  // Dropped bytes cannot say whether bytes went missing or came in extra: k
  // missing leave 2n - k, k extra leave 2n + k. Take the smaller fault, so
  // that the count is exact whenever fewer than half a scan's bytes went
  // astray at one place; exactly half counts as missing, the likelier fault
  // of a host that read too late.
  if (bytesDropped <= 0 || elements < 1) return 0;
  return (bytesDropped + elements) / (2 * std::int64_t(elements));
}

TDataqStreamDecoder::TDataqStreamDecoder(TDataqStreamModel model, int elements)
    : Model(model), ElementCount(std::clamp(elements, 1, MaxElements(model))) {}

void TDataqStreamDecoder::Feed(std::span<const std::uint8_t> bytes, TDataqScans& out) {
  Pending.insert(Pending.end(), bytes.begin(), bytes.end());
  const std::size_t scanBytes = std::size_t(ScanBytes());
  const std::uint8_t* data = Pending.data();
  const std::size_t size = Pending.size();
  const bool di149 = Model == TDataqStreamModel::DI149;
  std::size_t pos = 0;
  while (pos + scanBytes < size) {
    if (!DataqScanFramed(std::span(data + pos, scanBytes + 1), ElementCount)) {
      ++pos;
      ++Dropped;
      continue;
    }
    if (Dropped > 0) {
      out.Gaps.push_back({out.Counts.size() / std::size_t(ElementCount), Dropped,
                          DataqScansLost(Dropped, ElementCount)});
      Dropped = 0;
    }
    for (std::size_t i = 0; i < scanBytes; i += 2)
      out.Counts.push_back(di149 ? DecodeDi149Word(data[pos + i], data[pos + i + 1])
                                 : DecodeDi155Word(data[pos + i], data[pos + i + 1]));
    pos += scanBytes;
  }
  Pending.erase(Pending.begin(), Pending.begin() + std::ptrdiff_t(pos));
}

TDataqScanAverager::TDataqScanAverager(int elements, int factor)
    : ElementCount(std::clamp(elements, 1, DataqMaxListElements)),
      RunLength(std::max(factor, 1)),
      Sums(std::size_t(ElementCount), 0) {}

void TDataqScanAverager::Feed(std::span<const std::int16_t> scans, std::vector<std::int16_t>& out) {
  const std::size_t n = std::size_t(ElementCount);
  for (std::size_t at = 0; at + n <= scans.size(); at += n) {
    for (std::size_t e = 0; e < n; ++e) Sums[e] += scans[at + e];
    if (++Taken < RunLength) continue;
    for (std::size_t e = 0; e < n; ++e) {
      // Nearest, halves upwards: floor((2 * sum + k) / 2k).
      const std::int64_t twice = 2 * Sums[e] + RunLength;
      const std::int64_t div = 2 * std::int64_t(RunLength);
      std::int64_t q = twice / div;
      if (twice % div != 0 && twice < 0) --q;
      out.push_back(std::int16_t(q));
    }
    Reset();
  }
}

void TDataqScanAverager::Reset() {
  Taken = 0;
  std::fill(Sums.begin(), Sums.end(), 0);
}

std::optional<TDataqRate> Di149Rate(double scanRate, int elements) {
  // The divisor paces each list element: a scan of n elements takes n ticks
  // at 750000 / srate, so srate has to stay at or above 75 n.
  if (elements < 1 || elements > MaxElements(TDataqStreamModel::DI149)) return std::nullopt;
  return RateFor(scanRate, 75 * elements, 1);
}

std::optional<TDataqRate> Di155Rate(double scanRate, int elements) {
  // The divisor paces the total throughput, the list's elements together;
  // the document gives its bounds as "75 to 65,535" and, on the same page,
  // as strict: both ends are taken as allowed.
  if (elements < 1 || elements > MaxElements(TDataqStreamModel::DI155)) return std::nullopt;
  return RateFor(scanRate * elements, 75, elements);
}

int Di155GainCode(int rangePosition) {
  // The program's list has no ±5 V, the unit's code 5: positions 5 and 6
  // (3.125 and 2.5 V) are the unit's codes 6 and 7.
  static constexpr std::array<int, 7> codes = {0, 1, 2, 3, 4, 6, 7};
  if (rangePosition < 0 || rangePosition >= int(codes.size())) return -1;
  return codes[std::size_t(rangePosition)];
}

double Di155FullScale(int gainCode) {
  static constexpr std::array<int, 8> gains = {1, 2, 4, 5, 8, 10, 16, 20};
  if (gainCode < 0 || gainCode >= int(gains.size())) return 0;
  return 50.0 / gains[std::size_t(gainCode)];
}

double Di155Volts(int counts, int gainCode) {
  return Di155FullScale(gainCode) * counts / 32768.0;
}
