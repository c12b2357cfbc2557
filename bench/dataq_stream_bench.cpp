// Decoding a unit's binary stream, in MB/s of stream, as it comes off the
// port in reads of a few kilobytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "acq/dataq_stream.h"

namespace {

// An hour's worth is not needed: 8 channels at 300 Hz make 4.8 kB a second,
// and a block of 4 MB is decoded the same way as a long run.
std::vector<std::uint8_t> Stream(int elements) {
  std::vector<std::uint8_t> bytes;
  const std::size_t scans = (4u << 20) / std::size_t(2 * elements);
  bytes.reserve(scans * std::size_t(2 * elements));
  for (std::size_t s = 0; s < scans; ++s) {
    for (int e = 0; e < elements; ++e) {
      const unsigned value = unsigned(s * 3 + unsigned(e) * 977) & 0x3FFFu;
      bytes.push_back(std::uint8_t(((value & 0x7Fu) << 1) | (e == 0 ? 0u : 1u)));
      bytes.push_back(std::uint8_t(((value >> 7) << 1) | 1u));
    }
  }
  return bytes;
}

// Arguments: model (149 or 155), list elements.
void DecodeStream(benchmark::State& state) {
  const TDataqStreamModel model =
      state.range(0) == 149 ? TDataqStreamModel::DI149 : TDataqStreamModel::DI155;
  const int elements = int(state.range(1));
  const std::vector<std::uint8_t> bytes = Stream(elements);
  constexpr std::size_t Read = 4096;
  TDataqScans out;
  out.Counts.reserve(Read);
  for (auto _ : state) {
    TDataqStreamDecoder decoder(model, elements);
    for (std::size_t at = 0; at < bytes.size(); at += Read) {
      out.Clear();
      decoder.Feed(std::span(bytes).subspan(at, std::min(Read, bytes.size() - at)), out);
      benchmark::DoNotOptimize(out.Counts.data());
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(DecodeStream)
    ->Args({149, 1})
    ->Args({149, 8})
    ->Args({155, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace
