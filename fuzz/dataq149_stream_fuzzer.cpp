// Fuzzes the DI-149 stream decoder with arbitrary bytes cut into chunks
// anywhere: see fuzz/dataq_stream_fuzz.h.
#include "fuzz/dataq_stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzDataqStream(TDataqStreamModel::DI149, 11, data, size);
  return 0;
}
