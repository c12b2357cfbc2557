// The text output of an export: one "time;volts" file per channel and hour.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "files/data_file.h"
#include "files/export_job.h"
#include "files/hour_converter.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "support/run_limits.h"

namespace {

// Seconds of frame index / rate with a decimal point: exact where the rate
// divides a power of ten (every rate of 10^d / n, such as 100 Hz), else six decimals.
class TSecondsText {
public:
  // Exact only for a whole positive rate; it takes the smallest d with rate dividing 10^d. At 250
  // Hz: 1, 10 and 100 fail, 1000 passes, so Decimals = 3 and Factor = 4.
  explicit TSecondsText(double rate) {
    const double whole = std::round(rate);
    if (whole == rate && whole > 0)
      for (int d = 0, p = 1; d <= 6; ++d, p *= 10)
        if (p % int(whole) == 0) {
          Decimals = d;
          Factor = p / int(whole);
          Exact = true;
          break;
        }
    Rate = rate;
  }
  // Appends the text of frame index i.
  void Append(std::string& out, qint64 i) const {
    char buffer[40];
    // Otherwise the quotient is printed with six fixed decimals: at 3 Hz, frame 1 gives
    // "0.333333".
    if (!Exact) {
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(i) / Rate,
                                   std::chars_format::fixed, 6);
      out.append(buffer, r.ptr);
      return;
    }
    // Units of 10^-Decimals seconds: at 250 Hz, frame 7 gives 28, printed as 0 and fraction 28.
    const qint64 units = i * Factor;
    qint64 p = 1;
    for (int d = 0; d < Decimals; ++d) p *= 10;
    auto r = std::to_chars(buffer, buffer + sizeof buffer, units / p);
    out.append(buffer, r.ptr);
    if (Decimals == 0) return;
    out += '.';
    // 28 % 1000 + 1000 = 1028; dropping its first character leaves "028", so the text reads
    // "0.028".
    r = std::to_chars(buffer, buffer + sizeof buffer, units % p + p);  // leading "1" keeps zeros
    out.append(buffer + 1, r.ptr);
  }

private:
  double Rate = 1;
  bool Exact = false;
  int Decimals = 6;
  qint64 Factor = 1;
};
}  // namespace

namespace ExportJob {

void TExporter::ExportText() {
  const TSource& s = Source;
  // A new set of hour files begins at every index that is a multiple of this count.
  const qint64 perHour = SamplesPerHour(s.Rate);
  const TSecondsText seconds(s.Rate);
  constexpr size_t FlushBytes = 1 << 20;
  std::array<QFile, TSampleAreaReader::MaxChannels> files;
  std::array<std::string, TSampleAreaReader::MaxChannels> buffers;
  int hour = 0;
  const int channels = s.Channels;

  // Writes and empties one channel's buffer; a short write throws with the file's reason.
  auto flush = [&](int c) {
    std::string& b = buffers[size_t(c)];
    if (!b.empty() && files[size_t(c)].write(b.data(), qint64(b.size())) != qint64(b.size()))
      throw TError("Writing failed: " + QDir::toNativeSeparators(files[size_t(c)].fileName()) +
                   " (" + files[size_t(c)].errorString() + ")");
    b.clear();
  };
  // Each channel is flushed and checked before it closes, and is published only once it is whole.
  auto finishHour = [&] {
    for (int c = 0; c < channels; ++c) {
      flush(c);
      QFile& f = files[size_t(c)];
      const bool flushed = f.flush();
      f.close();
      if (!flushed || f.error() != QFileDevice::NoError)
        throw TError("Writing failed: " + QDir::toNativeSeparators(f.fileName()));
      Publish(ExportTextPath(s.Path, OutDir, c, hour));
    }
  };
  auto beginHour = [&] {
    // Raised first, so the first hour is 1, matching the names built by ExportTextPath.
    ++hour;
    for (int c = 0; c < channels; ++c) {
      QFile& f = files[size_t(c)];
      f.setFileName(Claim(ExportTextPath(s.Path, OutDir, c, hour)));
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TError("The file cannot be created: " + QDir::toNativeSeparators(f.fileName()) +
                     " (" + f.errorString() + ")");
    }
  };

  Reader.Start(channels);
  const float* values = nullptr;
  qint64 frames = 0;
  qint64 index = 0;
  std::string time;
  char number[64];
  while (Reader.NextBlock(values, frames)) {
    for (qint64 f = 0; f < frames; ++f, ++index) {
      // At index 0 no hour is open yet, so only beginHour runs.
      if (index % perHour == 0) {
        if (hour > 0) finishHour();
        beginHour();
      }
      time.clear();
      // The time text is built once per frame and shared by every channel's line.
      seconds.Append(time, index);
      time += ';';
      for (int c = 0; c < channels; ++c) {
        std::string& b = buffers[size_t(c)];
        b += time;
        // The shortest text that reads back as the same float.
        const auto r = std::to_chars(number, number + sizeof number, values[f * channels + c],
                                     std::chars_format::fixed);
        b.append(number, r.ptr);
        b += '\n';
        // Buffers go to disk once they reach 1 MiB, which bounds memory per channel.
        if (b.size() >= FlushBytes) flush(c);
      }
    }
    // FramesRead counts this pass so far; Advance throws when progress reports cancellation.
    Advance(Reader.FramesRead());
  }
  // Checked before the last hour is published, so a shortened read never yields published files.
  if (Reader.FramesRead() != s.Frames) throw TError("The file became shorter while it was read.");
  // With no frames, no hour was begun and nothing is published.
  if (hour > 0) finishHour();
}

}  // namespace ExportJob
