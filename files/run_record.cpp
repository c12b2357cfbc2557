/*
 * Turns a run's record into JSON and back, and keeps its list of files in step with the files on
 * disk. ToJson writes every field. FromJson reads them through TFieldReader, which range-checks
 * each number, time and file name; it keeps the first objection, and the record is then refused as
 * a whole. SaveRunRecord and LoadRunRecord wrap these in an atomic write and a size-limited read,
 * and both refuse a path FileOfRunProblem objects to. DescribeFile takes size and SHA-256 with
 * OpenSSL; VerifyRunFiles compares them with the record, and the two Refresh functions load the
 * record, update its list and save it again.
 */
#include "files/run_record.h"

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <climits>
#include <cmath>
#include <memory>

#include "files/hour_converter.h"
#include "platform/errors.h"

namespace {

QJsonValue DateValue(const QDateTime& t) {
  // An invalid time is stored as JSON null. DateFrom reads that back as an invalid QDateTime, and
  // TFieldReader::Time treats it as absent.
  return t.isValid() ? QJsonValue(IsoTimeWithOffset(t)) : QJsonValue(QJsonValue::Null);
}

QDateTime DateFrom(const QJsonValue& v) {
  return v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODate) : QDateTime();
}

// The record is a small file; anything far bigger is not one.
constexpr qint64 MaxRecordBytes = 16 * 1024 * 1024;

}  // namespace

QJsonObject TRunRecord::ToJson() const {
  QJsonObject device{{"model", DeviceModel},
                     {"variant", DeviceVariant},
                     {"serial", DeviceSerial},
                     {"port", DevicePort}};
  QJsonArray ranges;
  for (double r : RangeVolts) ranges << r;
  device["range_volts"] = ranges;
  QJsonArray gaps;
  for (const TRunGap& g : Gaps) {
    QJsonObject gap{{"sample", g.Sample},
                    {"count", g.Count >= 0 ? QJsonValue(g.Count) : QJsonValue()},
                    {"cause", g.Cause},
                    {"seconds", g.Seconds}};
    // The flags are written only for a known count, so a gap of unknown size never carries them.
    if (g.Estimated && g.Count >= 0) gap["estimated"] = true;
    // Written only when true: a record without it reads as before.
    if (g.Filled && g.Count >= 0) gap["filled"] = true;
    gaps << gap;
  }
  QJsonArray files;
  for (const TRunFile& f : Files)
    files << QJsonObject{{"name", f.Name}, {"bytes", f.Bytes}, {"sha256", f.Sha256}};
  return QJsonObject{
      {"format", Format},
      {"program", Program},
      {"version", Version},
      {"data_file", DataFile},
      {"channels", Channels},
      {"nominal_rate_hz", NominalRateHz},
      {"measured_rate_hz", MeasuredRateHz ? QJsonValue(*MeasuredRateHz) : QJsonValue()},
      {"requested_hours", RequestedHours},
      {"start", DateValue(Start)},
      {"end", DateValue(End)},
      {"state", State},
      {"device", device},
      {"comments", QJsonArray::fromStringList(Comments)},
      {"points_recorded", PointsRecorded},
      {"overruns", Overruns},
      {"gaps", gaps},
      {"files", files},
  };
}

namespace {

// Reads the fields of a record, keeping the first one that no run of ours can
// have written: a record may come from anywhere, and its numbers become file
// positions, hour counts and header lines.
class TFieldReader {
public:
  // The first objection raised. It is empty while every field read so far was acceptable, and
  // later refusals never overwrite it.
  QString Problem;

  // Beyond 2^53 a JSON number no longer counts one by one.
  static constexpr qint64 MaxWhole = qint64(1) << 53;

  // absent: the value of a missing (or null) field; none when it must be there.
  qint64 Whole(const QJsonValue& v, const QString& field, qint64 low, qint64 high,
               std::optional<qint64> absent = 0) {
    // A missing or null value takes the absent default, or is refused when none is allowed. A
    // present value must be a JSON number inside [low, high] with no fraction, so 2.5, the string
    // "3" and 1e300 are all refused. After a refusal it returns low, so callers still get a value
    // inside the range.
    if (v.isUndefined() || v.isNull()) return Absent(field, absent);
    const double d = v.toDouble();
    // When the value is not a whole number that fits qint64, toInteger falls back to low - 1,
    // which is below the range, so the n >= low test rejects it as well.
    const qint64 n = v.toInteger(low - 1);
    if (v.isDouble() && d >= double(low) && d <= double(high) && std::trunc(d) == d && n >= low &&
        n <= high)
      return n;
    Refuse(QStringLiteral("%1 %2 is not a whole number from %3 to %4")
               .arg(field, Shown(v))
               .arg(low)
               .arg(high));
    return low;
  }

  double Number(const QJsonValue& v, const QString& field, double low, double high,
                std::optional<double> absent = 0, const QString& unit = QString()) {
    if (v.isUndefined() || v.isNull()) return Absent(field, absent);
    const double d = v.toDouble();
    // Unlike Whole, fractions are accepted here; unit is only appended to the message.
    if (v.isDouble() && d >= low && d <= high) return d;
    Refuse(QStringLiteral("%1 %2 is not a number from %3 to %4%5")
               .arg(field, Shown(v), QString::number(low), QString::number(high), unit));
    return low;
  }

  QDateTime Time(const QJsonValue& v, const QString& field, bool required) {
    if (v.isUndefined() || v.isNull()) {
      if (required) Refuse(field + QStringLiteral(" is missing"));
      return QDateTime();
    }
    const QDateTime t = DateFrom(v);
    // A present value that is not a string, or not an ISO date and time, is refused and comes back
    // invalid.
    if (!t.isValid()) Refuse(QStringLiteral("%1 %2 is not a date and time").arg(field, Shown(v)));
    return t;
  }

  // A name of a file beside the record.
  QString Name(const QJsonValue& v, const QString& field, bool required) {
    const QString name = v.toString();
    // A name must be bare: QFileInfo(name).fileName() equals name only when there is no folder
    // part, so "a/b.dat" (which yields "b.dat") is refused, and "." and ".." are refused on their
    // own. An empty name passes unless required, and a value that is not a string reads as empty.
    if ((name.isEmpty() && required) ||
        (!name.isEmpty() && (QFileInfo(name).fileName() != name || name == QLatin1String(".") ||
                             name == QLatin1String(".."))))
      Refuse(
          QStringLiteral("%1 %2 is not the name of a file beside the record").arg(field, Shown(v)));
    return name;
  }

  void Refuse(const QString& why) {
    if (Problem.isEmpty()) Problem = why;
  }

private:
  template <typename T>
  T Absent(const QString& field, std::optional<T> absent) {
    // An empty absent means the field is required; the refusal is recorded and the type's zero is
    // returned.
    if (!absent) Refuse(field + QStringLiteral(" is missing"));
    return absent.value_or(T());
  }

  static QString Shown(const QJsonValue& v) {
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // A string is cut to 40 characters so that a long value cannot swamp the message.
    if (v.isString()) return u'"' + v.toString().left(40) + u'"';
    if (v.isNull() || v.isUndefined()) return QStringLiteral("(none)");
    return QStringLiteral("(not a number)");
  }
};

}  // namespace

std::optional<TRunRecord> TRunRecord::FromJson(const QJsonObject& o, QString* why) {
  // Reading goes on past a refusal, so every field outside the files list is still visited, but
  // only the first refusal reaches *why.
  TFieldReader in;
  if (o.value("format").toString() != QLatin1String(Format))
    in.Refuse(QStringLiteral("format is not %1").arg(QLatin1String(Format)));
  TRunRecord r;
  // Program, Version, State, the device strings and the comments are taken as they stand; a value
  // that is not a string becomes empty.
  r.Program = o.value("program").toString();
  r.Version = o.value("version").toString();
  r.DataFile = in.Name(o.value("data_file"), "data_file", false);
  // Channels has no absent default, so a record without it is refused.
  r.Channels = int(in.Whole(o.value("channels"), "channels", 1, MaxRunChannels, std::nullopt));
  r.NominalRateHz = in.Number(o.value("nominal_rate_hz"), "nominal_rate_hz", MinSampleRateHz,
                              MaxSampleRateHz, std::nullopt, " Hz (the rates of this program)");
  const QJsonValue measured = o.value("measured_rate_hz");
  // The measured rate is optional: it is set only when the value is present and not null, and then
  // it must lie in 0 to 1e6.
  if (!measured.isNull() && !measured.isUndefined())
    r.MeasuredRateHz = in.Number(measured, "measured_rate_hz", 0, 1e6);
  r.RequestedHours = in.Number(o.value("requested_hours"), "requested_hours", 0, MaxRunHours);
  r.Start = in.Time(o.value("start"), "start", true);
  r.End = in.Time(o.value("end"), "end", false);
  r.State = o.value("state").toString();
  const QJsonObject device = o.value("device").toObject();
  r.DeviceModel = device.value("model").toString();
  r.DeviceVariant = device.value("variant").toString();
  r.DeviceSerial = device.value("serial").toString();
  r.DevicePort = device.value("port").toString();
  const QJsonArray ranges = device.value("range_volts").toArray();
  for (int i = 0; i < ranges.size(); ++i)
    r.RangeVolts << in.Number(ranges[i], QStringLiteral("device.range_volts[%1]").arg(i), 0, 1e6);
  for (const QJsonValue& v : o.value("comments").toArray()) r.Comments << v.toString();
  r.PointsRecorded =
      in.Whole(o.value("points_recorded"), "points_recorded", 0, TFieldReader::MaxWhole);
  r.Overruns = int(in.Whole(o.value("overruns"), "overruns", 0, INT_MAX));
  const QJsonArray gaps = o.value("gaps").toArray();
  for (int i = 0; i < gaps.size(); ++i) {
    const QJsonObject g = gaps[i].toObject();
    const QString at = QStringLiteral("gaps[%1].").arg(i);
    r.Gaps << TRunGap{
        in.Whole(g.value("sample"), at + "sample", 0, TFieldReader::MaxWhole, std::nullopt),
        in.Whole(g.value("count"), at + "count", 0, TFieldReader::MaxWhole, -1),
        g.value("cause").toString(),
        in.Number(g.value("seconds"), at + "seconds", 0, 1e9),
        g.value("estimated").toBool(),
        g.value("filled").toBool()};
  }
  const QJsonArray files = o.value("files").toArray();
  // Checked before anything is read from the list: a long one costs time.
  if (files.size() > MaxFiles)
    in.Refuse(QStringLiteral("files lists %1 files; a run leaves at most %2")
                  .arg(files.size())
                  .arg(MaxFiles));
  QSet<QString> seen;
  for (int i = 0; i < files.size() && in.Problem.isEmpty(); ++i) {
    const QJsonObject f = files[i].toObject();
    const QString at = QStringLiteral("files[%1].").arg(i);
    TRunFile file{in.Name(f.value("name"), at + "name", true),
                  in.Whole(f.value("bytes"), at + "bytes", 0, TFieldReader::MaxWhole),
                  f.value("sha256").toString()};
    // A repeated name is refused, so a record read back lists each file once.
    if (seen.contains(file.Name)) in.Refuse(QStringLiteral("files names %1 twice").arg(file.Name));
    seen.insert(file.Name);
    r.Files << file;
  }
  if (!in.Problem.isEmpty()) {
    if (why) *why = in.Problem;
    return std::nullopt;
  }
  return r;
}

QString IsoTimeWithOffset(const QDateTime& time) {
  if (!time.isValid()) return QString();
  // offsetFromUtc is in seconds. For -5400 it gives 90 minutes, so the suffix is "-01:30"; UTC
  // gives "+00:00".
  const int offset = time.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString RunRecordPath(const QString& intermediatePath) {
  const QFileInfo info(intermediatePath);
  // The same naming as the marks file: "/data/run.dat" gives "/data/run_run.json".
  return info.dir().filePath(info.completeBaseName() + "_run.json");
}

void SaveRunRecord(const QString& path, const TRunRecord& record) {
  // A link would have the save write wherever it leads.
  const QString problem = FileOfRunProblem(path);
  if (!problem.isEmpty()) throw TError(path + ": " + problem);
  // The JSON is indented.
  const QByteArray json = QJsonDocument(record.ToJson()).toJson(QJsonDocument::Indented);
  QSaveFile file(path);
  // Unbuffered, so that a full disk fails the write itself, with its reason:
  // commit() misses a failure of the buffer's last flush and renames an empty
  // file over the record.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw TError(file.errorString());
  if (file.write(json) != json.size()) {
    const QString why = file.errorString();
    // cancelWriting makes QSaveFile drop its temporary file instead of committing it, so the old
    // record stays as it was.
    file.cancelWriting();
    throw TError(why);
  }
  if (!file.commit()) throw TError(file.errorString());
}

TRunRecord LoadRunRecord(const QString& path) {
  const QString problem = FileOfRunProblem(path);
  if (!problem.isEmpty()) throw TError(path + ": " + problem);
  QFile file(path);
  // A folder or a missing path is refused before opening, with a message naming the path.
  if (!QFileInfo(path).isFile()) throw TError(QStringLiteral("Not a file: ") + path);
  if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString());
  // The size is checked after opening, and the read is also capped at MaxRecordBytes, so a file
  // that grows in between still yields at most that many bytes.
  if (file.size() > MaxRecordBytes) throw TError(QStringLiteral("Not a run record: ") + path);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxRecordBytes), &error);
  if (error.error != QJsonParseError::NoError)
    throw TError(QStringLiteral("Not a run record (%1): %2").arg(error.errorString(), path));
  QString why;
  // A document that is not an object gives an empty object here, which FromJson refuses because
  // its format field does not match.
  const std::optional<TRunRecord> record = TRunRecord::FromJson(doc.object(), &why);
  if (!record) throw TError(QStringLiteral("Not a run record (%1): %2").arg(why, path));
  return *record;
}

QString FileOfRunProblem(const QString& path) {
  const QFileInfo info(path);
  // isSymLink looks at the path itself, not at what it leads to.
  if (info.isSymLink())
    return QStringLiteral("a symbolic link; the files of a run are never reached through one");
  // The folder found by resolving the file's own path must be the folder its path names once
  // resolved. A file that does not exist passes both checks and gets an empty answer.
  if (info.exists() && info.canonicalPath() != QFileInfo(info.absolutePath()).canonicalFilePath())
    return QStringLiteral("not in the folder its path names");
  return QString();
}

TRunFile DescribeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw TError(file.errorString());
  // The unique_ptr frees the digest context on every way out, throws included.
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
    throw TError(QStringLiteral("SHA-256 is not available"));
  // The file is hashed in 1 MiB chunks, so a large recording is never read into memory whole.
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  qint64 size = 0;
  // The loop ends when read returns 0 at end of file; a negative result throws. Each chunk's
  // length is added to size once it has been hashed.
  for (qint64 got; (got = file.read(chunk.data(), chunk.size())) != 0; size += got) {
    if (got < 0) throw TError(file.errorString());
    if (EVP_DigestUpdate(hash.get(), chunk.constData(), size_t(got)) != 1)
      throw TError(QStringLiteral("SHA-256 failed"));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
    throw TError(QStringLiteral("SHA-256 failed"));
  return TRunFile{
      QFileInfo(path).fileName(), size,
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex())};
}

QStringList VerifyRunFiles(const QString& recordPath, const TRunRecord& record) {
  QStringList problems;
  const QDir folder = QFileInfo(recordPath).dir();
  // Checked by name, no more: the list holds its size and checksum when it was
  // still there at the end of the run.
  bool dataFileListed = false;
  // A data file that is listed gets the full size and checksum check in the loop below. One that
  // is not listed is only checked for existence and for FileOfRunProblem.
  for (const TRunFile& file : record.Files) dataFileListed |= file.Name == record.DataFile;
  if (record.DataFile.isEmpty())
    problems << QStringLiteral("The run record names no data file.");
  else if (!dataFileListed) {
    const QString path = folder.filePath(record.DataFile);
    const QString problem = FileOfRunProblem(path);
    if (!problem.isEmpty())
      problems << QStringLiteral("%1: %2").arg(record.DataFile, problem);
    else if (!QFileInfo(path).isFile())
      problems << QStringLiteral("%1: missing (the data file of the run)").arg(record.DataFile);
  }
  for (const TRunFile& expected : record.Files) {
    const QString path = folder.filePath(expected.Name);
    const QString problem = FileOfRunProblem(path);
    if (!problem.isEmpty()) {
      problems << QStringLiteral("%1: %2").arg(expected.Name, problem);
      continue;
    }
    if (!QFileInfo(path).isFile()) {
      problems << QStringLiteral("%1: missing").arg(expected.Name);
      continue;
    }
    // A file that cannot be read becomes one problem line instead of ending the check. The size is
    // compared first, so a checksum difference is reported only for files of the recorded size.
    try {
      const TRunFile actual = DescribeFile(path);
      if (actual.Bytes != expected.Bytes)
        problems << QStringLiteral("%1: %2 bytes, the record says %3")
                        .arg(expected.Name)
                        .arg(actual.Bytes)
                        .arg(expected.Bytes);
      else if (actual.Sha256 != expected.Sha256)
        problems << QStringLiteral("%1: the checksum differs from the record").arg(expected.Name);
    } catch (const std::exception& e) {
      problems << QStringLiteral("%1: %2").arg(expected.Name, ErrorMessage(e));
    }
  }
  return problems;
}

QString RefreshRunRecordFiles(const QString& intermediatePath, const QStringList& hourFiles) {
  const QString recordPath = RunRecordPath(intermediatePath);
  const QString recordName = QFileInfo(recordPath).fileName();
  // An empty string means there was nothing to do. A record that exists but cannot be loaded
  // throws instead.
  if (hourFiles.isEmpty() || !QFileInfo::exists(recordPath)) return QString();
  TRunRecord record = LoadRunRecord(recordPath);
  const QString dataName = QFileInfo(intermediatePath).fileName();
  // A record still marked "recording" is left untouched, and the reason is returned for the log.
  if (record.State == QLatin1String("recording"))
    return QStringLiteral("The run record %1 is left as it is: its run has not ended.")
        .arg(recordName);
  // A record that names no data file is taken as this one's.
  if (!record.DataFile.isEmpty() && record.DataFile != dataName)
    return QStringLiteral("The run record %1 is left as it is: it is the record of %2.")
        .arg(recordName, record.DataFile);
  // Every file written again replaces its entry (the overview picture, too).
  QStringList written;
  for (const QString& path : hourFiles) written << QFileInfo(path).fileName();
  QList<TRunFile> files;
  for (const TRunFile& file : record.Files)
    if (!IsHourFileOf(intermediatePath, file.Name) && !written.contains(file.Name)) files << file;
  for (const QString& path : hourFiles) {
    const QString problem = FileOfRunProblem(path);
    // Every path is checked and described before anything is saved, so a failure here throws and
    // leaves the record on disk unchanged.
    if (!problem.isEmpty()) throw TError(path + ": " + problem);
    files << DescribeFile(path);
  }
  // A record that lists more could not be read back.
  if (files.size() > TRunRecord::MaxFiles)
    throw TError(QStringLiteral("%1 files are more than a run record lists (at most %2)")
                     .arg(files.size())
                     .arg(TRunRecord::MaxFiles));
  record.Files = files;
  SaveRunRecord(recordPath, record);
  return QStringLiteral("The run record %1 lists the %2 hour-based files now written.")
      .arg(recordName)
      .arg(hourFiles.size());
}

void RefreshRunRecordEntry(const QString& recordPath, const QString& filePath) {
  TRunRecord record = LoadRunRecord(recordPath);
  if (const QString problem = FileOfRunProblem(filePath); !problem.isEmpty())
    throw TError(filePath + ": " + problem);
  const TRunFile now = DescribeFile(filePath);
  bool replaced = false;
  // Every entry with the new name is replaced. FromJson refuses repeated names, so a loaded record
  // has at most one.
  for (TRunFile& file : record.Files)
    if (file.Name == now.Name) {
      file = now;
      replaced = true;
    }
  if (!replaced) record.Files << now;
  SaveRunRecord(recordPath, record);
}

std::optional<double> HeaderLineRate(const QString& line) {
  const QLatin1String key("smpl.frq=");
  const qsizetype at = line.indexOf(key);
  if (at < 0) return std::nullopt;
  // For "... smpl.frq= 100,000Hz" the text before "Hz" is "100,000"; trimming and the comma swap
  // give "100.000", which parses as 100.
  QString text = line.mid(at + key.size());
  const qsizetype hz = text.indexOf(QLatin1String("Hz"));
  if (hz < 0) return std::nullopt;
  text = text.left(hz).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double rate = text.toDouble(&ok);
  // A rate that is not finite, zero or negative counts as no rate.
  if (!ok || !std::isfinite(rate) || rate <= 0) return std::nullopt;
  return rate;
}

std::optional<double> RecordedRate(const QString& intermediatePath, const QString& headerLine1,
                                   QString* source) {
  const QString recordPath = RunRecordPath(intermediatePath);
  // The record's nominal rate is preferred. If loading the record throws, the rate comes from the
  // header line instead.
  if (QFileInfo(recordPath).isFile()) {
    try {
      const TRunRecord record = LoadRunRecord(recordPath);
      if (source) *source = QStringLiteral("the nominal rate of the run record");
      return record.NominalRateHz;
    } catch (const std::exception&) {
      // an unreadable record: fall back on the header
    }
  }
  const std::optional<double> header = HeaderLineRate(headerLine1);
  if (!header) return std::nullopt;
  if (source) *source = QStringLiteral("the header's rate rounded to whole hertz");
  // For example, 99.987 becomes 100. A rate under 0.5 rounds to 0 and is raised to 1.
  return std::max(1.0, std::round(*header));
}
