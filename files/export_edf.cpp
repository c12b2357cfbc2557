// EDF+ and BDF+ outputs of an export: the ranges of channels the run record
// does not tell, the digital grid of each channel, and the file written
// through the EDF library with its annotations.
#include <edflib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "files/data_file.h"
#include "files/export_job.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "support/run_limits.h"

namespace {

// What the library keeps of the recording field's free text.
constexpr int MaxRecordingAdditional = 39;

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

namespace ExportJob {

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

}  // namespace ExportJob
