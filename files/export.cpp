#include "files/export.h"

#include <edflib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "support/run_limits.h"

namespace {

constexpr const char* Incomplete = THourFileConverter::IncompleteSuffix;
// What the library keeps of the recording field's free text and of an annotation.
constexpr int MaxRecordingAdditional = 39;
constexpr int MaxAnnotationBytes = 40;

struct TAnnotation {
  qint64 Onset = 0;  // units of 100 microseconds, as the library counts
  QString Text;
  qint64 Duration = -1;  // likewise; -1: none
};

struct TSource {
  QString Path;
  int Channels = 0;
  double Rate = 0;
  qint64 Frames = 0;
  std::optional<TRunRecord> Record;
  QStringList Lines;  // header lines, "&" single
  QDateTime Start;
  QStringList Comments;
  QList<double> Ranges;
  QList<int> Unranged;  // channels whose range the run record does not tell
  bool Millivolts = false;
};

class TExporter {
public:
  TExporter(const TExportRequest& request, const TExportProgress& progress, const TExportLog& log)
      : Request(request), Progress(progress), LogLine(log) {}

  TExportResult Run();

private:
  void Log(const QString& line) const {
    if (LogLine) LogLine(line);
  }
  bool Prepare();
  // Gives each unranged channel the smallest run range that holds its values.
  void ChooseRanges();
  void ExportEdf();
  void ExportText();
  QList<TAnnotation> Annotations() const;
  // Claims an output name: the file is written under name + ".incomplete".
  QString Claim(const QString& finalPath);
  void Publish(const QString& finalPath);
  void RemoveOutputs();
  // done: frames of the current pass.
  void Advance(qint64 done) {
    if (Progress && !Progress(PassesDone * Source.Frames + done, Passes * Source.Frames))
      throw TError("The export was cancelled.");
  }

  const TExportRequest& Request;
  const TExportProgress& Progress;
  const TExportLog& LogLine;
  TSampleAreaReader Reader;
  TSource Source;
  QString OutDir;
  QStringList Written;  // final names already published
  QStringList Claimed;  // temporary names being written
  qint64 Clipped = 0;   // values outside the digital range
  int Passes = 1;       // reads of the sample area
  int PassesDone = 0;
};

QString RecordingDescription(const QStringList& comments) {
  QStringList kept;
  for (const QString& c : comments)
    if (!c.trimmed().isEmpty() && c.trimmed() != "-") kept << c.trimmed();
  // EDF headers hold printable US-ASCII only: accents are dropped, the rest becomes "?".
  QString text = kept.join(" / ").normalized(QString::NormalizationForm_KD);
  QString ascii;
  for (QChar ch : text) {
    if (ch.category() == QChar::Mark_NonSpacing) continue;
    ascii += ch.unicode() >= 32 && ch.unicode() < 127 ? ch : QChar('?');
  }
  return ascii.left(MaxRecordingAdditional);
}

QDateTime HeaderStart(const QString& line1) {
  static const QRegularExpression re(
      QStringLiteral(R"(^ZQR:\s*(\d{1,2})-(\d{1,2})-(\d{4})\s+(\d{1,2})\D(\d{1,2})\D(\d{1,2}))"));
  const QRegularExpressionMatch m = re.match(line1);
  if (!m.hasMatch()) return {};
  const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

QString GapText(const TRunGap& gap) {
  // "~": reckoned from the run clock. Short: an annotation holds 40 bytes.
  const QString count = gap.Count >= 0
                            ? (gap.Estimated ? "~" : "") + QString::number(gap.Count) + " samples"
                            : "samples";
  return "gap: " + count + " lost" + (gap.Cause.isEmpty() ? QString() : " (" + gap.Cause + ")");
}

// Seconds of frame index / rate with a decimal point: exact where the rate
// divides a power of ten (every rate of 10^d / n, such as 100 Hz), else six decimals.
class TSecondsText {
public:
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
    if (!Exact) {
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(i) / Rate,
                                   std::chars_format::fixed, 6);
      out.append(buffer, r.ptr);
      return;
    }
    const qint64 units = i * Factor;
    qint64 p = 1;
    for (int d = 0; d < Decimals; ++d) p *= 10;
    auto r = std::to_chars(buffer, buffer + sizeof buffer, units / p);
    out.append(buffer, r.ptr);
    if (Decimals == 0) return;
    out += '.';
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

std::optional<TExportFormat> ExportFormatFromText(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t == "edf") return TExportFormat::Edf;
  if (t == "bdf") return TExportFormat::Bdf;
  if (t == "csv") return TExportFormat::Csv;
  return std::nullopt;
}

QString ExportFormatText(TExportFormat format) {
  switch (format) {
    case TExportFormat::Edf:
      return QStringLiteral("EDF+");
    case TExportFormat::Bdf:
      return QStringLiteral("BDF+");
    case TExportFormat::Csv:
      break;
  }
  return QStringLiteral("time;volts text");
}

TExportScale ExportScale(TExportFormat format, double rangeVolts, bool millivolts) {
  const bool wide = format == TExportFormat::Bdf;
  TExportScale s;
  if (millivolts) {
    // Symmetric, so that the header's ranges are short exact decimals.
    const double step = wide ? 1e-6 : 1e-3;
    s.DigitalMax =
        int(std::min<double>(wide ? 8388607 : 32767, std::ceil(rangeVolts / step - 1e-6)));
    s.DigitalMin = -s.DigitalMax;
    s.PhysicalMax = s.DigitalMax * step;
    s.PhysicalMin = -s.PhysicalMax;
    return s;
  }
  s.DigitalMax = wide ? 8388607 : 32767;
  s.DigitalMin = wide ? -8388607 : -32768;
  s.PhysicalMin = -rangeVolts;
  s.PhysicalMax = wide ? rangeVolts : rangeVolts * 32767 / 32768;
  return s;
}

QString ExportEdfPath(const QString& intermediatePath, const QString& outDir,
                      TExportFormat format) {
  const QFileInfo info(intermediatePath);
  const QDir dir(outDir.isEmpty() ? info.absolutePath() : outDir);
  return dir.filePath(info.completeBaseName() + (format == TExportFormat::Bdf
                                                     ? QStringLiteral(".bdf")
                                                     : QStringLiteral(".edf")));
}

QString ExportTextPath(const QString& intermediatePath, const QString& outDir, int channelIndex,
                       int hour) {
  const QFileInfo info(intermediatePath);
  const QDir dir(outDir.isEmpty() ? info.absolutePath() : outDir);
  return dir.filePath(QFileInfo(HourFileName(intermediatePath, channelIndex, hour)).fileName() +
                      ".txt");
}

TExportResult ExportRecording(const TExportRequest& request, const TExportProgress& progress,
                              const TExportLog& log) {
  return TExporter(request, progress, log).Run();
}

TExportResult TExporter::Run() {
  TExportResult result;
  try {
    if (!Prepare()) throw TError("Nothing was exported.");
    if (Request.Format == TExportFormat::Csv)
      ExportText();
    else
      ExportEdf();
    if (Clipped > 0)
      Log(QString("%1 %2 outside the range and %3 set to its nearest end.")
              .arg(Clipped)
              .arg(Clipped == 1 ? "value lay" : "values lay", Clipped == 1 ? "was" : "were"));
    result.Done = true;
    result.Files = Written;
    result.Message = QString("Exported %1 frames of %2 channels as %3: %4 file(s) in %5")
                         .arg(Source.Frames)
                         .arg(Source.Channels)
                         .arg(ExportFormatText(Request.Format))
                         .arg(Written.size())
                         .arg(QDir::toNativeSeparators(OutDir));
  } catch (const std::exception& e) {
    Reader.Close();
    RemoveOutputs();
    result.Message = ErrorMessage(e);
  }
  return result;
}

bool TExporter::Prepare() {
  TSource& s = Source;
  s.Path = QFileInfo(Request.Path).absoluteFilePath();
  if (!QFileInfo(s.Path).isFile()) throw TError("No such file: " + Request.Path);
  if (Request.Channels > 0)
    s.Channels = Request.Channels;
  else if (IsOldStyleDataFile(s.Path))
    throw TError("An old-style .acq file does not tell its channel count: give it.");
  else
    s.Channels = ChannelsFromFileExt(s.Path);
  if (s.Channels < 1 || s.Channels > TSampleAreaReader::MaxChannels)
    throw TError("The channel count must be 1 to 8.");

  Reader.Open(s.Path);
  s.Lines = Reader.HeaderLines();
  for (QString& line : s.Lines) line.replace("&&", "&");
  s.Frames = Reader.SampleCount(s.Channels);
  if (const QString ignored = Reader.IgnoredBytesText(s.Channels); !ignored.isEmpty()) Log(ignored);

  const QString recordPath = RunRecordPath(s.Path);
  if (QFileInfo(recordPath).isFile()) {
    try {
      s.Record = LoadRunRecord(recordPath);
    } catch (const std::exception& e) {
      Log("The run record is not used: " + ErrorMessage(e));
    }
  }
  if (s.Record && s.Record->State == QLatin1String("recording"))
    Log("The run record says the run is still going on (tavrin --recover finishes a run that "
        "never ended); the samples stored so far are exported.");
  if (s.Record && s.Record->Channels > 0 && s.Record->Channels != s.Channels)
    Log(QString("The run record tells %1 channels; the file's %2 are exported.")
            .arg(s.Record->Channels)
            .arg(s.Channels));

  if (Request.Rate > 0) {
    s.Rate = Request.Rate;
  } else {
    QString source;
    const std::optional<double> rate = RecordedRate(s.Path, s.Lines.value(0), &source);
    if (!rate || *rate <= 0) throw TError("The file tells no sample rate: give it.");
    s.Rate = *rate;
    Log(QString("Rate: %1 Hz, %2").arg(s.Rate).arg(source));
  }
  if (Request.Format != TExportFormat::Csv &&
      (s.Rate != std::round(s.Rate) || s.Rate < 1 || s.Rate > 100000))
    throw TError(QString("EDF+ and BDF+ data records of one second need a rate of whole hertz, "
                         "not %1 Hz.")
                     .arg(s.Rate));

  s.Start = s.Record && s.Record->Start.isValid() ? s.Record->Start : HeaderStart(s.Lines.value(0));
  if (!s.Start.isValid()) Log("The start time is not known; 1 January 1985 is written instead.");
  s.Comments = s.Record ? s.Record->Comments : s.Lines.mid(1, 2);

  s.Millivolts = s.Record && s.Record->DeviceModel.contains(QLatin1String("ORCA8X"));
  for (int c = 0; c < s.Channels; ++c) {
    const double range = s.Record ? s.Record->RangeVolts.value(c, 0) : 0;
    if (!(range > 0)) s.Unranged << c;
    s.Ranges << (range > 0 ? range : std::end(RunRangesVolts)[-1]);
  }
  // Text needs no range; the binary formats read the values once more to find one.
  if (Request.Format == TExportFormat::Csv) s.Unranged.clear();
  if (!s.Unranged.isEmpty()) Passes = 2;

  OutDir = Request.OutDir.isEmpty() ? QFileInfo(s.Path).absolutePath()
                                    : QDir(Request.OutDir).absolutePath();
  if (!QDir().mkpath(OutDir)) throw TError("The folder cannot be made: " + OutDir);
  if (s.Frames == 0) throw TError("The recording holds no whole frame to export.");
  return true;
}

QList<TAnnotation> TExporter::Annotations() const {
  QList<TAnnotation> list;
  const double rate = Source.Rate;
  auto onset = [rate](qint64 sample) {
    return qint64(std::llround(double(sample) * 10000 / rate));
  };
  for (const TMark& m : TMarksFile::Read(MarksPath(Source.Path))) {
    if (m.Sample < 0) continue;
    QString text = m.Text.trimmed();
    if (text.isEmpty()) text = "mark " + m.Key;
    list << TAnnotation{onset(m.Sample), text};
  }
  if (Source.Record)
    for (const TRunGap& g : Source.Record->Gaps)
      list << TAnnotation{onset(g.Sample), GapText(g), g.Count >= 0 ? onset(g.Count) : -1};
  std::stable_sort(list.begin(), list.end(),
                   [](const TAnnotation& a, const TAnnotation& b) { return a.Onset < b.Onset; });
  // Cut here, on a character boundary: the library would cut inside a UTF-8 sequence.
  for (TAnnotation& a : list) {
    if (a.Text.toUtf8().size() <= MaxAnnotationBytes) continue;
    Log(QString("Annotations hold %1 bytes of text: \"%2\" is cut.")
            .arg(MaxAnnotationBytes)
            .arg(a.Text));
    while (a.Text.toUtf8().size() > MaxAnnotationBytes) a.Text.chop(1);
    if (!a.Text.isEmpty() && a.Text.back().isHighSurrogate()) a.Text.chop(1);
  }
  return list;
}

QString TExporter::Claim(const QString& finalPath) {
  const QString temporary = finalPath + Incomplete;
  QFile::remove(temporary);
  Claimed << temporary;
  return temporary;
}

void TExporter::Publish(const QString& finalPath) {
  const QString temporary = finalPath + Incomplete;
  if (QFileInfo::exists(finalPath) && !QFile::remove(finalPath))
    throw TError("The old file cannot be replaced: " + QDir::toNativeSeparators(finalPath));
  if (!QFile::rename(temporary, finalPath))
    throw TError("The file cannot be renamed: " + QDir::toNativeSeparators(temporary));
  Claimed.removeAll(temporary);
  Written << finalPath;
}

void TExporter::RemoveOutputs() {
  for (const QString& path : Claimed + Written) QFile::remove(path);
  Claimed.clear();
  Written.clear();
}

namespace {
// The library's handle, closed on every way out.
class TEdfHandle {
public:
  explicit TEdfHandle(int handle) : Handle(handle) {}
  ~TEdfHandle() { Close(); }
  TEdfHandle(const TEdfHandle&) = delete;
  TEdfHandle& operator=(const TEdfHandle&) = delete;
  int Get() const { return Handle; }
  int Close() {
    const int r = Handle >= 0 ? edfclose_file(Handle) : 0;
    Handle = -1;
    return r;
  }

private:
  int Handle;
};

// volts -> digital: volts * Inverse + Bias, rounded, outside the range clipped.
class TDigitalMap {
public:
  explicit TDigitalMap(const TExportScale& s)
      : Inverse(1 / s.Step()),
        Bias(s.DigitalMin - s.PhysicalMin / s.Step()),
        Low(s.DigitalMin),
        High(s.DigitalMax) {}

  // n values stride apart into to; returns how many were clipped.
  template <typename T>
  qint64 Convert(const float* from, int stride, int n, T* to) const {
    // Lifted above every digital magnitude, truncation rounds half up without a
    // call into libm per value.
    constexpr double Lift = 1 << 24;
    qint64 clipped = 0;
    for (int k = 0; k < n; ++k) {
      const double x = double(from[size_t(k) * stride]) * Inverse + Bias;
      if (x >= Low && x <= High) {
        to[k] = T(qint64(x + (Lift + 0.5)) - qint64(Lift));
      } else {
        to[k] = T(x > High ? High : x < Low ? Low : 0);  // NaN: 0
        if (!Near(x)) ++clipped;
      }
    }
    return clipped;
  }

  // Whether volts round to a digital value of the range.
  bool Holds(double volts) const {
    const double x = volts * Inverse + Bias;
    return (x >= Low && x <= High) || Near(x);
  }

private:
  // Within half a step of the range: a full-scale sample stored as a float
  // lies a hair beyond its end.
  bool Near(double x) const { return x >= Low - 0.5 && x < High + 0.5; }

  double Inverse, Bias;
  int Low, High;
};

QString EdfOpenError(int code) {
  switch (code) {
    case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY:
      return QStringLiteral("no such folder, or no permission");
    case EDFLIB_MAXFILES_REACHED:
      return QStringLiteral("too many files open");
    case EDFLIB_FILE_ALREADY_OPENED:
      return QStringLiteral("the file is open already");
    default:
      return QString("error %1 of the EDF library").arg(code);
  }
}
}  // namespace

void TExporter::ChooseRanges() {
  TSource& s = Source;
  if (s.Unranged.isEmpty()) return;
  std::array<float, TSampleAreaReader::MaxChannels> low, high;
  low.fill(std::numeric_limits<float>::infinity());
  high.fill(-std::numeric_limits<float>::infinity());
  Reader.Start(s.Channels);
  const float* values = nullptr;
  qint64 frames = 0;
  const int channels = s.Channels;
  while (Reader.NextBlock(values, frames)) {
    for (qint64 f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        const float v = values[f * channels + c];
        // (NaN compares false and is left to the clipping count)
        if (v < low[size_t(c)]) low[size_t(c)] = v;
        if (v > high[size_t(c)]) high[size_t(c)] = v;
      }
    Advance(Reader.FramesRead());
  }
  ++PassesDone;

  QMap<double, QStringList> chosen;
  for (int c : s.Unranged) {
    double range = std::end(RunRangesVolts)[-1];
    for (double candidate : RunRangesVolts) {
      const TDigitalMap map(ExportScale(Request.Format, candidate, s.Millivolts));
      if (map.Holds(low[size_t(c)]) && map.Holds(high[size_t(c)])) {
        range = candidate;
        break;
      }
    }
    s.Ranges[c] = range;
    chosen[range] << "ch" + QString::number(c + 1);
  }
  QStringList names;
  for (int c : s.Unranged) names << "ch" + QString::number(c + 1);
  QStringList ranges;
  for (auto it = chosen.cbegin(); it != chosen.cend(); ++it)
    ranges << "+/-" + QString::number(it.key()) + " V" +
                  (chosen.size() > 1 ? " for " + it.value().join(", ") : QString());
  Log((s.Record ? "The run record tells no range for " + names.join(", ")
                : QStringLiteral("The device range is not recorded (no run record)")) +
      "; the smallest of the program's ranges that holds every value is used: " +
      ranges.join("; ") + ".");
}

void TExporter::ExportEdf() {
  ChooseRanges();
  const TSource& s = Source;
  const bool bdf = Request.Format == TExportFormat::Bdf;
  const int rate = int(s.Rate);
  const qint64 records = (s.Frames + rate - 1) / rate;
  const int padding = int(records * rate - s.Frames);

  QList<TAnnotation> notes = Annotations();
  if (padding > 0)
    notes << TAnnotation{qint64(std::llround(double(s.Frames) * 10000 / s.Rate)),
                         QString("end of data, %1 samples of padding").arg(padding)};
  // The library stores one annotation per annotation signal and data record.
  const qint64 annotSignals = std::clamp<qint64>((notes.size() + records - 1) / records, 1, 64);
  if (notes.size() > annotSignals * records) {
    Log(QString("Only %1 of %2 annotations fit into so short a recording.")
            .arg(annotSignals * records)
            .arg(notes.size()));
    notes = notes.mid(0, int(annotSignals * records));
  }
  if (padding > 0)
    Log(QString("The last data record is filled up with %1 copies of each channel's last "
                "sample; an annotation marks where.")
            .arg(padding));

  const QString finalPath = ExportEdfPath(s.Path, OutDir, Request.Format);
  const QString path = Claim(finalPath);
  TEdfHandle edf(edfopen_file_writeonly(QFile::encodeName(path).constData(),
                                        bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS,
                                        s.Channels));
  if (edf.Get() < 0)
    throw TError("The file cannot be created: " + QDir::toNativeSeparators(path) + " (" +
                 EdfOpenError(edf.Get()) + ")");

  const int h = edf.Get();
  std::vector<TExportScale> scales;
  bool set = true;
  for (int c = 0; c < s.Channels; ++c) {
    const TExportScale scale = ExportScale(Request.Format, s.Ranges[c], s.Millivolts);
    scales.push_back(scale);
    const QByteArray label = "ch" + QByteArray::number(c + 1);
    set = set && edf_set_samplefrequency(h, c, rate) == 0 &&
          edf_set_physical_maximum(h, c, scale.PhysicalMax) == 0 &&
          edf_set_physical_minimum(h, c, scale.PhysicalMin) == 0 &&
          edf_set_digital_maximum(h, c, scale.DigitalMax) == 0 &&
          edf_set_digital_minimum(h, c, scale.DigitalMin) == 0 &&
          edf_set_label(h, c, label.constData()) == 0 && edf_set_physical_dimension(h, c, "V") == 0;
  }
  QDateTime start = s.Start.isValid() ? s.Start : QDateTime(QDate(1985, 1, 1), QTime(0, 0));
  if (start.date().year() < 1985 || start.date().year() > 2084) {
    Log("The library takes start dates of 1985 to 2084 only; 1 January 1985 is written instead.");
    start = QDateTime(QDate(1985, 1, 1), QTime(0, 0));
  }
  const QDate d = start.date();
  const QTime t = start.time();
  set = set && edf_set_startdatetime(h, d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                     t.second()) == 0;
  const QString description = RecordingDescription(s.Comments);
  if (!description.isEmpty())
    set = set && edf_set_recording_additional(h, description.toLatin1().constData()) == 0;
  set = set && edf_set_number_of_annotation_signals(h, int(annotSignals)) == 0;
  if (!set) throw TError("The EDF library refused the file's parameters.");

  // One data record of every channel, channel after channel, as the library's
  // block write takes it: 16-bit values for EDF, 32-bit ones for BDF.
  std::vector<short> shorts(bdf ? 0 : size_t(rate) * s.Channels);
  std::vector<int> ints(bdf ? size_t(rate) * s.Channels : 0);
  std::vector<TDigitalMap> maps;
  for (const TExportScale& scale : scales) maps.push_back(TDigitalMap(scale));
  const QString writeError = "Writing failed: " + QDir::toNativeSeparators(path);
  int fill = 0;
  auto writeRecord = [&] {
    if ((bdf ? edf_blockwrite_digital_samples(h, ints.data())
             : edf_blockwrite_digital_short_samples(h, shorts.data())) != 0)
      throw TError(writeError);
    fill = 0;
  };

  Reader.Start(s.Channels);
  const float* values = nullptr;
  qint64 frames = 0;
  const int channels = s.Channels;
  while (Reader.NextBlock(values, frames)) {
    // Runs of frames up to the end of the record, a channel at a time.
    for (qint64 f = 0; f < frames;) {
      const int n = int(std::min<qint64>(rate - fill, frames - f));
      for (int c = 0; c < channels; ++c) {
        const float* from = values + f * channels + c;
        const size_t at = size_t(c) * rate + fill;
        Clipped += bdf ? maps[size_t(c)].Convert(from, channels, n, ints.data() + at)
                       : maps[size_t(c)].Convert(from, channels, n, shorts.data() + at);
      }
      f += n;
      if ((fill += n) == rate) writeRecord();
    }
    Advance(Reader.FramesRead());
  }
  if (Reader.FramesRead() != s.Frames) throw TError("The file became shorter while it was read.");
  if (fill > 0) {
    for (int c = 0; c < channels; ++c) {
      const size_t at = size_t(c) * rate;
      if (bdf)
        std::fill(ints.begin() + at + fill, ints.begin() + at + rate, ints[at + fill - 1]);
      else
        std::fill(shorts.begin() + at + fill, shorts.begin() + at + rate, shorts[at + fill - 1]);
    }
    writeRecord();
  }
  for (const TAnnotation& a : notes)
    if (edfwrite_annotation_utf8(h, a.Onset, a.Duration, a.Text.toUtf8().constData()) != 0)
      throw TError(writeError);
  if (edf.Close() != 0) throw TError(writeError);

  // The library finds a file cut short by a full disk on opening it again.
  edf_hdr_struct header;
  const int check = edfopen_file_readonly(QFile::encodeName(path).constData(), &header,
                                          EDFLIB_DO_NOT_READ_ANNOTATIONS);
  if (check == 0) edfclose_file(header.handle);
  if (check != 0 || header.datarecords_in_file != records || header.edfsignals != channels)
    throw TError(writeError + " (the file read back is not whole)");
  Publish(finalPath);
}

void TExporter::ExportText() {
  const TSource& s = Source;
  const qint64 perHour = SamplesPerHour(s.Rate);
  const TSecondsText seconds(s.Rate);
  constexpr size_t FlushBytes = 1 << 20;
  std::array<QFile, TSampleAreaReader::MaxChannels> files;
  std::array<std::string, TSampleAreaReader::MaxChannels> buffers;
  int hour = 0;
  const int channels = s.Channels;

  auto flush = [&](int c) {
    std::string& b = buffers[size_t(c)];
    if (!b.empty() && files[size_t(c)].write(b.data(), qint64(b.size())) != qint64(b.size()))
      throw TError("Writing failed: " + QDir::toNativeSeparators(files[size_t(c)].fileName()) +
                   " (" + files[size_t(c)].errorString() + ")");
    b.clear();
  };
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
      if (index % perHour == 0) {
        if (hour > 0) finishHour();
        beginHour();
      }
      time.clear();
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
        if (b.size() >= FlushBytes) flush(c);
      }
    }
    Advance(Reader.FramesRead());
  }
  if (Reader.FramesRead() != s.Frames) throw TError("The file became shorter while it was read.");
  if (hour > 0) finishHour();
}
