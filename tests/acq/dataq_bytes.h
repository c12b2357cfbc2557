#pragma once
// DI-149 and DI-155 stream bytes written out for tests, independently of the decoder.
#include <cstdint>
#include <vector>

#include "acq/dataq_stream.h"

using Bytes = std::vector<std::uint8_t>;

// The units' own bit layouts, written out independently of the decoder: a
// value in two's complement with its top bit inverted, spread over the upper
// bits of two bytes, low byte first; bit 0 is the sync bit, clear only in a
// scan's first byte. The DI-149 keeps D1 D0 in bits 2 and 1 of its low byte.
inline void Encode(TDataqStreamModel model, int value, bool first, int d0, int d1, Bytes& out) {
  const std::uint8_t sync = first ? 0 : 1;
  if (model == TDataqStreamModel::DI149) {
    const unsigned raw = (unsigned(value) & 0xFFFu) ^ 0x800u;
    out.push_back(
        std::uint8_t(((raw & 0x1Fu) << 3) | unsigned(d1 << 2) | unsigned(d0 << 1) | sync));
    out.push_back(std::uint8_t(((raw >> 5) << 1) | 1u));
  } else {
    const unsigned raw = (unsigned(value) & 0x3FFFu) ^ 0x2000u;
    out.push_back(std::uint8_t(((raw & 0x7Fu) << 1) | sync));
    out.push_back(std::uint8_t(((raw >> 7) << 1) | 1u));
  }
}
