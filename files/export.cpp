/*
 * Turns an intermediate data file into EDF+, BDF+ or text exports: this part names the formats,
 * derives each channel's digital grid and the output paths, and drives the exporter.
 * TExporter::Run calls Prepare, which fills Source with the channel count, header lines, frame
 * count, optional run record, rate, start, comments and ranges, and then hands over to the text or
 * EDF writer. Each output is written under a temporary name taken by Claim and renamed by Publish.
 * Any exception leads to RemoveOutputs, so a failed export leaves none of its files behind.
 */
#include "files/export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

#include "files/data_file.h"
#include "files/export_job.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "support/run_limits.h"

namespace {

// Suffix that Claim and Publish append to a final path to form the temporary name written first.
constexpr const char* Incomplete = THourFileConverter::IncompleteSuffix;
// What the library keeps of an annotation.
constexpr int MaxAnnotationBytes = 40;

// Reads day, month, year, hour, minute and second from a run description line; any non-digit may
// separate the time fields, whatever the system's time separator was. Gives an invalid QDateTime
// when the line does not match or names an impossible day or time, such as day 32.
QDateTime HeaderStart(const QString& line1) {
  static const QRegularExpression re(
      QStringLiteral(R"(^ZQR:\s*(\d{1,2})-(\d{1,2})-(\d{4})\s+(\d{1,2})\D(\d{1,2})\D(\d{1,2}))"));
  const QRegularExpressionMatch m = re.match(line1);
  if (!m.hasMatch()) return {};
  const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

// Count below 0 means the loss is unknown: "gap: samples lost". Count 120 with Estimated and a
// cause gives "gap: ~120 samples lost (cause)".
QString GapText(const TRunGap& gap) {
  // "~": reckoned from the run clock. Short: an annotation holds 40 bytes.
  const QString count = gap.Count >= 0
                            ? (gap.Estimated ? "~" : "") + QString::number(gap.Count) + " samples"
                            : "samples";
  return "gap: " + count + " lost" + (gap.Cause.isEmpty() ? QString() : " (" + gap.Cause + ")");
}
}  // namespace

// Blanks and letter case are ignored, so " EDF " gives Edf.
std::optional<TExportFormat> ExportFormatFromText(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t == "edf") return TExportFormat::Edf;
  if (t == "bdf") return TExportFormat::Bdf;
  if (t == "csv") return TExportFormat::Csv;
  return std::nullopt;
}

// Csv and any value outside the switch fall through to the text description.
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

// In millivolts mode, DigitalMax is the range in steps, capped to the format's width; the 1e-6
// keeps a quotient a hair above a whole number from taking the next step. For 10 V with EDF this
// gives ±10000 digital and ±10 V; with BDF, 1e7 steps is capped to 8388607, so ±8.388607 V.
// Otherwise EDF gets a step of exactly H/32768: (H*32767/32768 + H) / 65535 = H/32768.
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

// completeBaseName drops only the last extension, so "run.1.aq4" becomes "run.1.edf"; an empty
// outDir puts the file beside the source.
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
  return ExportJob::TExporter(request, progress, log).Run();
}
namespace ExportJob {

// The catch closes the reader and removes every file claimed or already published, and the result
// keeps Done false with the error text.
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

// The steps run in order: channels come from the request, else from the extension (an .acq file
// must be given them). Then come the header, the optional run record (a failed load is only
// logged), the rate (request, else RecordedRate), the start, the comments and the ranges. The
// output folder is made before the empty-file check, so a recording without frames may still leave
// that folder created.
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
  // ReadFileHeader doubles every "&"; the exports want the text as it was stored.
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
    // A channel without a recorded range gets the last of RunRangesVolts for now and is listed in
    // Unranged; ChooseRanges replaces that range after reading the values once.
    s.Ranges << (range > 0 ? range : std::end(RunRangesVolts)[-1]);
  }
  // Text needs no range; the binary formats read the values once more to find one.
  if (Request.Format == TExportFormat::Csv) s.Unranged.clear();
  // A second pass over the file doubles the progress total.
  if (!s.Unranged.isEmpty()) Passes = 2;

  OutDir = Request.OutDir.isEmpty() ? QFileInfo(s.Path).absolutePath()
                                    : QDir(Request.OutDir).absolutePath();
  if (!QDir().mkpath(OutDir)) throw TError("The folder cannot be made: " + OutDir);
  if (s.Frames == 0) throw TError("The recording holds no whole frame to export.");
  return true;
}

// Onsets and durations are in units of 100 microseconds: sample 1000 at 250 Hz gives 1000 * 10000
// / 250 = 40000, that is 4 s. Marks with a negative sample are skipped, and a mark without text is
// named by its key. Gaps carry a duration only when their count is known. The stable sort keeps
// marks ahead of gaps at the same onset.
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
    // Chopping UTF-16 units can split a surrogate pair; a high surrogate left at the end is
    // dropped as well.
    if (!a.Text.isEmpty() && a.Text.back().isHighSurrogate()) a.Text.chop(1);
  }
  return list;
}

// A temporary file left by an earlier export is removed first; the name is recorded so that
// RemoveOutputs deletes it on failure.
QString TExporter::Claim(const QString& finalPath) {
  const QString temporary = finalPath + Incomplete;
  QFile::remove(temporary);
  Claimed << temporary;
  return temporary;
}

// QFile::rename does not overwrite an existing target, so an older export of the same name is
// removed first. The path then moves from Claimed to Written.
void TExporter::Publish(const QString& finalPath) {
  const QString temporary = finalPath + Incomplete;
  if (QFileInfo::exists(finalPath) && !QFile::remove(finalPath))
    throw TError("The old file cannot be replaced: " + QDir::toNativeSeparators(finalPath));
  if (!QFile::rename(temporary, finalPath))
    throw TError("The file cannot be renamed: " + QDir::toNativeSeparators(temporary));
  Claimed.removeAll(temporary);
  Written << finalPath;
}

// Published files are removed too, so a failure late in an export with several files also takes
// back the ones already renamed.
void TExporter::RemoveOutputs() {
  for (const QString& path : Claimed + Written) QFile::remove(path);
  Claimed.clear();
  Written.clear();
}
}  // namespace ExportJob
