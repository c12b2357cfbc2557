// The signal, the rates and the byte layout of the DI-149 / DI-155 stream.
#include <algorithm>
#include <cmath>

#include "tools/dataq_unit_emulator.h"

namespace {
// Indexed by the gain code 0..7. GainFactor clamps the code first, so a code outside that range
// reads the nearest end of this table.
constexpr int GainFactors[] = {1, 2, 4, 5, 8, 10, 16, 20};
constexpr double SrateDividend = 750000;
constexpr quint16 DigitalWord = 0x0008;
constexpr quint16 CounterWord = 0x000A;
constexpr quint16 RateLowByte = 0x09;
constexpr int FourteenBits = 16384;

// Only the low byte is compared, so a word counts as a rate input whatever its high byte holds.
bool IsRateWord(quint16 word) {
  return (word & 0xFF) == RateLowByte;
}

// A 14-bit field placed like the DI-155 analog word: bits 6..0 in bits 7..1 of
// the first byte, bits 13..7 in bits 7..1 of the second.
void Place14(int field, quint8& first, quint8& second) {
  // Bit 0 of both bytes is left clear here so that ScanBytes can OR in the sync bit. For example,
  // field 5000 has low seven bits 8 and high part 39, which gives a first byte of 0x10 and a
  // second byte of 0x4E.
  first = quint8((field & 0x7F) << 1);
  second = quint8(((field >> 7) & 0x7F) << 1);
}
}  // namespace

int TDataqUnitEmulator::Di149Counts(qint64 scan, int element) {
  // For a scan and element of 0 or more, the remainder is 0..4095, so the result lies in
  // -2048..2047. For example, scan 1 at element 2 gives 7 + 1000 = 1007, and 1007 - 2048 = -1041.
  return int((scan * 7 + qint64(element) * 500) % 4096) - 2048;
}

double TDataqUnitEmulator::Di155Volts(qint64 scan, int channel) {
  // For example, scan 0 on channel 1 gives 1201 - 2400 = -1199, which is -1.199 V.
  return double((scan * 37 + qint64(channel) * 1201) % 4801 - 2400) / 1000.0;
}

int TDataqUnitEmulator::GainFactor(int gainCode) {
  return GainFactors[std::clamp(gainCode, 0, 7)];
}

int TDataqUnitEmulator::Di155Counts(qint64 scan, int channel, int gainCode) {
  // The volts stay within ±2.4 and the largest factor is 20, so the rounded count stays within
  // ±7864 and the clamp only guards. For example, -1.199 V at gain code 2 (factor 4) gives
  // -785.78, which rounds to -786.
  const long counts = std::lround(Di155Volts(scan, channel) * GainFactor(gainCode) * 8192 / 50);
  return int(std::clamp(counts, -8192L, 8191L));
}

int TDataqUnitEmulator::DigitalInputs(qint64 scan) {
  // Scan 0 gives 3, so D1 and D0 are set and D3 and D2 are clear.
  return int((scan + 3) % 16);
}

int TDataqUnitEmulator::RateCounts(qint64 scan) {
  // Scan 0 gives 5000, and the value wraps at 16384 to stay within 14 bits.
  return int((scan * 11 + 5000) % FourteenBits);
}

double TDataqUnitEmulator::ScanRate(TDataqUnitModel model, int srate, int elements,
                                    bool perElement) {
  // A zero or negative srate, or an empty list, yields 0 scans a second instead of a division by
  // zero.
  if (srate <= 0 || elements <= 0) return 0;
  // At srate 7500, the DI149 model gets 100 scans a second. The DI155 model with 4 elements gets
  // 25 scans a second, unless perElement is set.
  if (model == TDataqUnitModel::DI149 || perElement) return SrateDividend / srate;
  return SrateDividend / srate / elements;
}

QByteArray TDataqUnitEmulator::ScanBytes(TDataqUnitModel model, const QList<quint16>& words,
                                         qint64 scan, qint64 counter) {
  const bool di149 = model == TDataqUnitModel::DI149;
  const int inputs = DigitalInputs(scan);
  QByteArray bytes;
  bytes.reserve(2 * words.size());
  for (int e = 0; e < words.size(); ++e) {
    const quint16 word = words[e];
    quint8 first = 0;
    quint8 second = 0;
    if (word == DigitalWord) {
      // On the DI149 model, D0 goes to bit 7 of the first byte and D3..D1 go to bits 3..1 of the
      // second. The DI155 model puts D3..D0 in bits 4..1 of the second byte.
      if (di149) {
        first = quint8((inputs & 1) << 7);
        second = quint8(((inputs >> 1) & 7) << 1);
      } else {
        second = quint8((inputs & 0xF) << 1);
      }
    } else if (word == CounterWord) {
      // The count is taken mod 16384 so that it fits the 14-bit field, wrapping after 16383.
      Place14(int(counter % FourteenBits), first, second);
    } else if (IsRateWord(word)) {
      Place14(RateCounts(scan), first, second);
    } else if (di149) {
      // A4..A0 over D1 D0, then A11..A5; offset binary is "A11 inverted, two's complement".
      const int field = Di149Counts(scan, e) + 2048;
      first = quint8(((field & 0x1F) << 3) | (((inputs >> 1) & 1) << 2) | ((inputs & 1) << 1));
      second = quint8(((field >> 5) & 0x7F) << 1);
    } else {
      // The low nibble of the word selects the channel and bits 10..8 give the gain code, so word
      // 0x0201 reads channel 1 at gain code 2. Adding 8192 turns -8192..8191 into 0..16383.
      Place14(Di155Counts(scan, word & 0xF, (word >> 8) & 7) + 8192, first, second);
    }
    // Only the first byte of element 0 keeps bit 0 clear, and every other byte has it set, so a
    // reader can find where each scan begins.
    bytes += char(first | (e == 0 ? 0 : 1));
    bytes += char(second | 1);
  }
  return bytes;
}
