#include "files/hour_converter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

#include "files/data_file.h"
#include "platform/errors.h"
#include "support/kvutil.h"
#include "support/locale_format.h"

QString HourFileName(const QString& intermediatePath, int channelIndex, int hour) {
  const QString fileName = QFileInfo(intermediatePath).fileName();
  const QString folder = intermediatePath.left(intermediatePath.size() - fileName.size());
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString name = dot >= 0 ? fileName.left(dot) : fileName;
  return folder + name +
         QStringLiteral("-ch%1.D%2").arg(channelIndex + 1).arg(hour, 2, 10, QLatin1Char('0'));
}

bool IsHourFileOf(const QString& intermediatePath, const QString& fileName) {
  const QString name = QFileInfo(intermediatePath).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QRegularExpression pattern(
      QStringLiteral("^%1-ch[0-9]+\\.D[0-9]{2,}(%2)?$")
          .arg(QRegularExpression::escape(dot >= 0 ? name.left(dot) : name),
               QRegularExpression::escape(QLatin1String(THourFileConverter::IncompleteSuffix))));
  return pattern.match(fileName).hasMatch();
}

namespace {

// A buffered write that stops part-way leaves no reason behind; tried once
// more, the rest fails again with the system's reason (or goes through).
// Nothing of a refused write is kept, so the retry writes it once only.
void WriteOrThrow(QFile& file, const char* data, qint64 bytes) {
  if (file.write(data, bytes) == bytes || file.write(data, bytes) == bytes) return;
  throw TError(file.errorString());
}

}  // namespace

qint64 SamplesPerHour(double rate) {
  const double dt = 1.0 / rate;
  const auto reachesHour = [dt](qint64 n) {
    const double t = double(n) * dt;
    return t >= 3600.0;
  };
  // The quotient is off by at most a step or two from the first index whose
  // rounded product reaches the hour; the product grows with n, so walk there.
  constexpr double LastExact = 9007199254740992.0;  // 2^53: counts beyond no longer step by one
  if (!(dt > 0.0)) return qint64(LastExact);        // time never reaches the hour
  const double estimate = std::ceil(3600.0 / dt);
  if (!(estimate < LastExact)) return qint64(LastExact);
  qint64 n = std::max<qint64>(1, qint64(estimate));
  while (n > 1 && reachesHour(n - 1)) --n;
  while (!reachesHour(n)) ++n;
  return n;
}

void THourFileConverter::Log(const QString& line) {
  if (OnLog) OnLog(line);
}

void THourFileConverter::Fail(const QString& text) {
  FailureTexts << text;
  if (OnFailure) OnFailure(text);
}

bool THourFileConverter::Convert(const QString& intermediatePath, int channelCount,
                                 const QStringList& headerLines, double rate) {
  return Run(nullptr, intermediatePath, channelCount, headerLines, rate);
}

bool THourFileConverter::Convert(QIODevice& data, const QString& intermediatePath, int channelCount,
                                 const QStringList& headerLines, double rate) {
  return Run(&data, intermediatePath, channelCount, headerLines, rate);
}

bool THourFileConverter::Run(QIODevice* data, const QString& intermediatePath, int channelCount,
                             const QStringList& headerLines, double rate) {
  CloseAll();
  Path = intermediatePath;
  Lines = headerLines.mid(0, 3);
  Channels = 0;
  Hour = 0;
  Fill = 0;
  Created.fill(false);
  Incomplete.clear();
  Written.clear();
  FailureTexts.clear();
  TSampleAreaReader reader;
  try {
    // A rate of 0 would begin a new hour at every frame: a flood of files.
    if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(1.0 / rate))
      throw TError(QStringLiteral("Invalid sample rate: %1").arg(NumberLocale().toString(rate)));
    if (data)
      reader.Open(*data);
    else
      reader.Open(Path);
    const QStringList& stored = reader.StoredHeaderLines();
    for (qsizetype i = 0; i < Lines.size() && i < stored.size(); ++i)
      if (Lines[i] == QLatin1String("-") && stored[i].isEmpty()) Lines[i].clear();
    reader.Start(channelCount);
    Channels = channelCount;
    const qint64 total = reader.SampleCount(Channels);
    const QString first = reader.HeaderLines().value(0).replace(QStringLiteral("&&"), "&");
    if (!IsRunDescriptionLine(first))
      Log(QStringLiteral("Warning: the first line is not a run description: \"%1\"")
              .arg(first.size() > 80 ? first.left(80) + "..." : first));
    if (const QString ignored = reader.IgnoredBytesText(Channels); !ignored.isEmpty())
      Log(QStringLiteral("Warning: ") + ignored);
    // Header-only hour files would pass for a recording.
    if (total == 0) throw TError(QStringLiteral("No samples in the file: nothing to convert."));
    const qint64 perHour = SamplesPerHour(rate);
    if (OnProgress) OnProgress(0, total);
    Hour = 1;
    Log(QString::asprintf("-- Hour %d", Hour));
    CreateHourFiles();

    qint64 inHour = 0;
    qint64 done = 0;
    const float* frame = nullptr;
    qint64 frames = 0;
    while (reader.NextBlock(frame, frames)) {
      while (frames > 0) {
        if (inHour >= perHour) {
          FinishHour();
          inHour = 0;
          ++Hour;
          Log(QString::asprintf("-- Hour %d", Hour));
          CreateHourFiles();
        }
        const qint64 run = std::min(frames, perHour - inHour);
        AddFrames(frame, run);
        frame += run * Channels;
        frames -= run;
        inHour += run;
        done += run;
      }
      if (OnProgress) OnProgress(done, total);
    }
    FinishHour();
    reader.Close();
    Log(QStringLiteral("Conversion done"));
    return true;
  } catch (const std::exception& e) {
    CloseAll();
    reader.Close();
    MarkIncomplete();
    Fail(QStringLiteral("Error during conversion: %1").arg(ErrorMessage(e)));
    return false;
  }
}

void THourFileConverter::CreateHourFiles() {
  for (int c = 0; c < Channels; ++c) CreateHourFile(c);
}

// A channel whose file could not be made is reported here; the conversion
// goes on until that channel's first write fails.
void THourFileConverter::CreateHourFile(int channel) {
  const QString name = HourFileName(Path, channel, Hour);
  OpenErrors[channel].clear();
  HeaderBytes[channel] = 0;
  Created[size_t(channel)] = false;
  try {
    TDataFileWriter header;
    header.CreateWithHeader(name, Lines);
    Created[size_t(channel)] = true;
    Written << name;
    HeaderBytes[channel] = header.HeaderLength();
  } catch (const TError& e) {
    OpenErrors[channel] = e.Message();
    Fail(QStringLiteral("Error creating file (writing header): ") + e.Message());
    Log(QString());
    return;
  }
  Log(name);
  QFile& file = Files[channel];
  file.setFileName(name);
  // Unbuffered: the channel buffers are large already, and a failed write
  // surfaces at once with its reason.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    OpenErrors[channel] = file.errorString();
    Fail(QStringLiteral("Error opening file (writing data):") + OpenErrors[channel]);
  }
}

namespace {
// Frame by frame: the input is read in order, each channel's output grows in
// order; a channel count known at compile time lets the loop unroll.
template <int C>
void Deinterleave(const float* in, float* out, size_t stride, int frames) {
  for (int i = 0; i < frames; ++i, in += C)
    for (int k = 0; k < C; ++k) out[size_t(k) * stride + size_t(i)] = in[k];
}
using TDeinterleave = void (*)(const float*, float*, size_t, int);
constexpr TDeinterleave DeinterleaveFor[] = {nullptr,         Deinterleave<1>, Deinterleave<2>,
                                             Deinterleave<3>, Deinterleave<4>, Deinterleave<5>,
                                             Deinterleave<6>, Deinterleave<7>, Deinterleave<8>};
}  // namespace

void THourFileConverter::AddFrames(const float* values, qint64 frames) {
  const TDeinterleave deinterleave = DeinterleaveFor[Channels];
  while (frames > 0) {
    const int n = int(std::min<qint64>(frames, BufferValues - Fill));
    deinterleave(values, Buffers.data() + Fill, BufferValues, n);
    Fill += n;
    values += qint64(n) * Channels;
    frames -= n;
    if (Fill == BufferValues) FlushChannelBuffers();
  }
}

// A channel without a file fails here even with nothing to write, so that a
// missing hour-based file is never reported as a finished conversion.
void THourFileConverter::FlushChannelBuffers() {
  const qint64 bytes = qint64(Fill) * 4;
  for (int c = 0; c < Channels; ++c) {
    QFile& file = Files[c];
    if (!file.isOpen()) throw TError(OpenErrors[c]);
    if (bytes == 0) continue;
    const float* values = Buffers.data() + size_t(c) * BufferValues;
    const char* data = reinterpret_cast<const char*>(values);
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
      Swapped.resize(size_t(bytes));
      qToLittleEndian<float>(values, Fill, Swapped.data());
      data = Swapped.data();
    }
    WriteOrThrow(file, data, bytes);
  }
  Fill = 0;
}

void THourFileConverter::FinishHour() {
  FlushChannelBuffers();
  for (int c = 0; c < Channels; ++c) {
    QFile& file = Files[c];
    // Flushed first: close() would forget why the buffered rest could not be
    // written. The second try gives the reason after a part-way write.
    const bool flushed = file.flush() || file.flush();
    const QString reason = file.errorString();
    file.close();
    if (!flushed) throw TError(reason);
    if (file.error() != QFileDevice::NoError) throw TError(file.errorString());
  }
  for (int c = 0; c < Channels; ++c) {
    const qint64 size = GetFileSizeByName(HourFileName(Path, c, Hour));
    const qint64 header = HeaderBytes[c];
    Log(QString::asprintf("  Chan %d: Samples in file = %.0f (data=%lld-%lld=%lld bytes)", c + 1,
                          double(size - header) / 4.0, static_cast<long long>(size),
                          static_cast<long long>(header), static_cast<long long>(size - header)));
  }
}

void THourFileConverter::MarkIncomplete() {
  for (int c = 0; c < Channels && Hour > 0; ++c) {
    if (!Created[size_t(c)]) continue;
    Created[size_t(c)] = false;
    const QString name = HourFileName(Path, c, Hour);
    const QString renamed = name + IncompleteSuffix;
    QFile::remove(renamed);
    if (QFile::rename(name, renamed)) {
      Incomplete << renamed;
      if (const qsizetype at = Written.indexOf(name); at >= 0) Written[at] = renamed;
      Log(QStringLiteral("Incomplete: ") + renamed);
    } else if (QFile::remove(name)) {
      Written.removeAll(name);
      Log(QStringLiteral("Incomplete, removed: ") + name);
    } else {
      Incomplete << name;
      Log(QStringLiteral("Incomplete: ") + name);
    }
  }
}

void THourFileConverter::CloseAll() {
  for (QFile& file : Files)
    if (file.isOpen()) file.close();
}
