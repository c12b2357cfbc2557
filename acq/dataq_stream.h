#pragma once
// The packed binary stream of a DI-149 or DI-155 turned into scans of counts
// in the program's convention (the full range spans 65536 counts centred on
// 0), the averaging that stands in for rates the unit cannot reach, the rate
// divisor and the DI-155 gains. Pure: bytes in, numbers out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class TDataqStreamModel { DI149, DI155 };

// Scan-list positions of both units.
inline constexpr int DataqMaxListElements = 11;

// Bytes thrown away before the scan at AtScan (an index into
// TDataqScans::Counts in scans), and the whole scans they stand for.
struct TDataqStreamGap {
  std::size_t AtScan = 0;
  std::int64_t BytesDropped = 0;
  std::int64_t ScansLost = 0;
};

struct TDataqScans {
  std::vector<std::int16_t> Counts;  // scan after scan, one value per list element
  std::vector<TDataqStreamGap> Gaps;
  void Clear() {
    Counts.clear();
    Gaps.clear();
  }
};

// One list element's two bytes, low byte first, as counts in the program's
// convention. The DI-149's D0/D1 bits are not part of the value.
std::int16_t DecodeDi149Word(std::uint8_t low, std::uint8_t high);
std::int16_t DecodeDi155Word(std::uint8_t low, std::uint8_t high);

// Whether the scan at the front of window (2 * elements + 1 bytes) is framed:
// bit 0 clear in its first byte and in the next scan's first byte, set in
// every byte between.
bool DataqScanFramed(std::span<const std::uint8_t> window, int elements);

// Feeds on chunks cut anywhere and hands out framed scans in order. A scan
// waits for the first byte of the one after it, which confirms its length.
// Bytes that do not frame are dropped one at a time until a scan frames
// again; the loss is reported in front of that scan.
class TDataqStreamDecoder {
public:
  // elements: the enabled list elements, 1 .. DataqMaxListElements (the DI-155
  // leaves lists longer than 7 undefined: at most 7).
  TDataqStreamDecoder(TDataqStreamModel model, int elements);

  // Appends to out; what is already in out stays.
  void Feed(std::span<const std::uint8_t> bytes, TDataqScans& out);

  int Elements() const { return ElementCount; }
  int ScanBytes() const { return 2 * ElementCount; }
  // Bytes kept for the next Feed.
  std::size_t Held() const { return Pending.size(); }
  // Bytes dropped since the last scan handed out, not yet reported.
  std::int64_t Dropping() const { return Dropped; }

private:
  TDataqStreamModel Model;
  int ElementCount;
  std::vector<std::uint8_t> Pending;
  std::int64_t Dropped = 0;
};

// Whole scans lost for bytesDropped bytes thrown away between two framed scans.
std::int64_t DataqScansLost(std::int64_t bytesDropped, int elements);

// Averages each run of factor scans into one, carrying a partial run over to
// the next call.
class TDataqScanAverager {
public:
  TDataqScanAverager(int elements, int factor);
  void Feed(std::span<const std::int16_t> scans, std::vector<std::int16_t>& out);
  // Forgets a partial run: after a gap its scans no longer sit side by side.
  void Reset();
  int Factor() const { return RunLength; }
  // Scans of the run not yet averaged.
  int Pending() const { return Taken; }

private:
  int ElementCount;
  int RunLength;
  int Taken = 0;
  std::vector<std::int64_t> Sums;
};

// A rate divisor for the unit, the averaging factor on top of it, and the
// scan rate (scans per second after averaging) that results.
struct TDataqRate {
  int Srate = 0;
  int Factor = 1;
  double ScanRate = 0;
};

inline constexpr int DataqRateDividend = 750000;
inline constexpr int DataqMaxSrate = 65535;

// The nearest reachable setting for scanRate scans per second over a list of
// elements; empty for a rate that is not positive or a list the unit cannot take.
std::optional<TDataqRate> Di149Rate(double scanRate, int elements);
std::optional<TDataqRate> Di155Rate(double scanRate, int elements);

// The DI-155's gain code for a position in the program's DI-155 range list
// (range code - 100), chosen by full-scale voltage; -1 for no position.
int Di155GainCode(int rangePosition);
// Full scale in volts of a DI-155 gain code; 0 for an unknown code.
double Di155FullScale(int gainCode);
// Volts of counts in the program's convention at a DI-155 gain code.
double Di155Volts(int counts, int gainCode);
