// Fuzzes the hour converter over arbitrary intermediate files: it ends, says
// why when it fails (to its caller, never in a box), and when it succeeds every
// hour file begins with the header it was given, all channels hold the same
// whole frames, every hour but the last is full, no more frames are written
// than the file holds, and the frames are the file's own samples, in order,
// from one alignment next to the header (a re-synchronised first value may read 0).
//
// Input: byte 0 the channel count (0 and 9 are refused), byte 1 the frames per
// hour (above 239 an odd rate), byte 2 chooses the header lines (the file's
// own or three fixed ones); the rest is the file.
#include <QBuffer>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <limits>

#include "files/data_file.h"
#include "files/hour_converter.h"
#include "fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

// Hour files an input may make, so that each input stays quick.
constexpr qint64 MaxHours = 8;

double RateFor(int pick, qint64 frames) {
  static const double odd[] = {0.0,
                               -100.0,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(),
                               1e300,
                               100.0,
                               3600.0 / 7.0 / 3600.0};
  if (pick >= 240) return odd[pick % 8];
  const qint64 wanted = std::max<qint64>(1 + pick % 64, (frames + MaxHours) / MaxHours);
  return double(wanted) / 3600.0;
}

// The output's bytes, frame by frame, match the file from one offset next to
// the header; a first value before the header is the re-sync zero.
bool FromTheFile(const QByteArray& image, qint64 header, const QByteArray& frames) {
  for (qint64 at = header - 3; at <= header + 3; ++at) {
    if (at < 0 || at + frames.size() > image.size()) continue;
    qint64 from = 0;
    if (at < header && !frames.isEmpty()) {
      if (qFromLittleEndian<quint32>(frames.constData()) != 0) continue;
      from = 4;
    }
    if (frames.mid(from) == image.mid(at + from, frames.size() - from)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  static fuzz::TRecordingDialogs dialogs;
  TSeamOverride<TDialogs> dialogSeam(&TSeamSet::Dialogs, dialogs);
  dialogs.Shown.clear();

  const int channels = data[0] % 10;
  const QByteArray image(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
  QBuffer buffer;
  buffer.setData(image);
  buffer.open(QIODevice::ReadOnly);
  QStringList fileLines;
  QStringList storedLines;
  const qint64 header = ReadFileHeader(buffer, &fileLines, &storedLines);
  // A value cut short at either end may count (as the re-sync zero), never more.
  const qint64 valueSlots = (image.size() - header + 3) / 4;
  const qint64 wholeFrames = channels > 0 ? valueSlots / channels : 0;
  const double rate = RateFor(data[1], wholeFrames + 1);
  const QStringList lines =
      data[2] % 2 ? fileLines
                  : QStringList{QStringLiteral("ZQR: fuzz"), QStringLiteral("c2"), QString()};

  // The image is read from memory; the hour files go to the scratch folder
  // and are removed after each input. One converter for every input, as its
  // buffers are costly to set up anew (and must not carry anything over).
  static const QString path = fuzz::FreshFolder(QStringLiteral("convert")) + "/run.aq4";
  static THourFileConverter converter;
  struct TCleaner {
    ~TCleaner() {
      for (const QString& file : converter.WrittenFiles()) QFile::remove(file);
    }
  } cleaner;
  buffer.seek(0);
  qint64 lastDone = -1;
  qint64 progressTotal = -1;
  converter.OnProgress = [&](qint64 done, qint64 total) {
    Check(done >= lastDone && (total < 0 || done <= total), "progress");
    lastDone = done;
    progressTotal = total;
  };
  const bool finished = converter.Convert(buffer, path, channels, lines, rate);
  Check(dialogs.Shown.isEmpty(), "the converter showed a box itself");
  if (!finished) {
    Check(!converter.Failures().isEmpty() &&
              converter.Failures().last().startsWith(QLatin1String("Error during conversion: ")),
          "a failed conversion says why");
    return 0;
  }
  Check(converter.Failures().isEmpty(), "a finished conversion reported a failure");
  Check(channels >= 1 && channels <= 8, "a channel count out of range converted");
  Check(rate > 0 && std::isfinite(rate), "an invalid rate converted");

  const qint64 perHour = SamplesPerHour(rate);
  const int hours = converter.Hours();
  Check(hours >= 1 && hours <= MaxHours + 1, "hours");
  // An empty line the reader showed as "-" stays empty.
  QStringList headLines = lines.mid(0, 3);
  for (qsizetype i = 0; i < headLines.size() && i < storedLines.size(); ++i)
    if (headLines[i] == QLatin1String("-") && storedLines[i].isEmpty()) headLines[i].clear();
  const QByteArray head = ThreeLineHeader(headLines);
  qint64 written = -1;
  QByteArray interleaved;
  QList<QByteArray> channelData(channels);
  for (int h = 1; h <= hours; ++h) {
    qint64 frames = -1;
    for (int c = 0; c < channels; ++c) {
      const QByteArray bytes = fuzz::ReadFile(HourFileName(path, c, h));
      Check(bytes.startsWith(head), "hour file header");
      const qint64 values = (bytes.size() - head.size()) / 4;
      Check((bytes.size() - head.size()) % 4 == 0, "whole values");
      Check(frames < 0 || values == frames, "channels of an hour alike");
      frames = values;
      channelData[c] += bytes.mid(head.size());
    }
    Check(h == hours || frames == perHour, "full hours before the last");
    Check(frames <= perHour && (frames > 0 || hours == 1), "hour length");
  }
  Check(!QFileInfo::exists(HourFileName(path, 0, hours + 1)), "an hour file too many");
  written = channelData[0].size() / 4;
  Check(written <= wholeFrames, "more frames than the file holds");
  Check(progressTotal < 0 || lastDone == written, "progress ends at the frames written");
  for (qint64 p = 0; p < written; ++p)
    for (int c = 0; c < channels; ++c) interleaved += channelData[c].mid(p * 4, 4);
  Check(FromTheFile(image, header, interleaved), "frames are the file's samples");
  return 0;
}
