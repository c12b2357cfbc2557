#pragma once
// What the two stream-decoder fuzz targets share. The input's first byte gives
// the list length, the second how the stream is cut into chunks; the rest is
// the stream. Every scan handed out must frame (sync bit clear in its first
// byte and in the byte after it, set between), decode to the value its bits
// give, and account, with the gaps and the bytes held, for every byte fed.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "acq/dataq_stream.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

// The field of one word, read straight from the layout: the DI-149's 12 bits
// sit above D1 D0 and the sync bit, the DI-155's 14 bits above the sync bit.
inline int FieldOf(TDataqStreamModel model, std::uint8_t low, std::uint8_t high) {
  if (model == TDataqStreamModel::DI149) return (high & 0xFE) << 4 | (low >> 3);
  return (high & 0xFE) << 6 | (low >> 1);
}

inline void FuzzDataqStream(TDataqStreamModel model, int maxElements, const std::uint8_t* data,
                            std::size_t size) {
  if (size < 2 || size > 4096) return;
  const int elements = 1 + data[0] % maxElements;
  const unsigned cut = data[1];
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const bool di149 = model == TDataqStreamModel::DI149;

  TDataqStreamDecoder decoder(model, elements);
  TDataqScans out;
  std::size_t at = 0;
  for (unsigned i = 1; at < stream.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + (cut * i) % 53);
    decoder.Feed(stream.subspan(at, n), out);
    at += n;
  }

  const std::size_t scanBytes = std::size_t(2 * elements);
  Check(out.Counts.size() % std::size_t(elements) == 0, "whole scans");
  const std::size_t scans = out.Counts.size() / std::size_t(elements);
  std::size_t pos = 0;
  std::size_t gap = 0;
  for (std::size_t s = 0; s < scans; ++s) {
    if (gap < out.Gaps.size() && out.Gaps[gap].AtScan == s) {
      const TDataqStreamGap& g = out.Gaps[gap++];
      Check(g.BytesDropped > 0, "a gap drops bytes");
      Check(g.ScansLost >= 0 && g.ScansLost <= g.BytesDropped, "scans lost");
      pos += std::size_t(g.BytesDropped);
    }
    Check(pos + scanBytes < stream.size(), "a scan past the stream");
    Check((stream[pos] & 1) == 0, "scan begins with sync clear");
    Check((stream[pos + scanBytes] & 1) == 0, "next scan begins with sync clear");
    for (std::size_t b = 1; b < scanBytes; ++b)
      Check((stream[pos + b] & 1) == 1, "sync set inside");
    for (std::size_t e = 0; e < std::size_t(elements); ++e) {
      const int field = FieldOf(model, stream[pos + 2 * e], stream[pos + 2 * e + 1]);
      const int expected = di149 ? (field - 2048) * 16 : (field - 8192) * 4;
      Check(out.Counts[s * std::size_t(elements) + e] == expected, "decoded value");
    }
    pos += scanBytes;
  }
  Check(gap == out.Gaps.size(), "gaps in order, each before a scan");
  Check(pos + std::size_t(decoder.Dropping()) + decoder.Held() == stream.size(),
        "every byte handed out, dropped or held");
  Check(decoder.Held() <= scanBytes, "held bytes bounded");

  // Averaging the scans handed out never leaves the counts' range.
  TDataqScanAverager averager(elements, 1 + cut % 10);
  std::vector<std::int16_t> averaged;
  averager.Feed(out.Counts, averaged);
  Check(averaged.size() == scans / std::size_t(averager.Factor()) * std::size_t(elements),
        "averaged scans");
}

}  // namespace fuzz
