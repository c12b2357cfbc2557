#include "files/run_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

#include "platform/errors.h"

namespace {

QJsonValue DateValue(const QDateTime& t) {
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
  for (const TRunGap& g : Gaps)
    gaps << QJsonObject{{"sample", g.Sample},
                        {"count", g.Count >= 0 ? QJsonValue(g.Count) : QJsonValue()},
                        {"cause", g.Cause},
                        {"seconds", g.Seconds}};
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

std::optional<TRunRecord> TRunRecord::FromJson(const QJsonObject& o) {
  if (o.value("format").toString() != QLatin1String(Format)) return std::nullopt;
  TRunRecord r;
  r.Program = o.value("program").toString();
  r.Version = o.value("version").toString();
  r.DataFile = o.value("data_file").toString();
  r.Channels = o.value("channels").toInt();
  r.NominalRateHz = o.value("nominal_rate_hz").toDouble();
  if (o.value("measured_rate_hz").isDouble())
    r.MeasuredRateHz = o.value("measured_rate_hz").toDouble();
  r.RequestedHours = o.value("requested_hours").toDouble();
  r.Start = DateFrom(o.value("start"));
  r.End = DateFrom(o.value("end"));
  r.State = o.value("state").toString();
  const QJsonObject device = o.value("device").toObject();
  r.DeviceModel = device.value("model").toString();
  r.DeviceVariant = device.value("variant").toString();
  r.DeviceSerial = device.value("serial").toString();
  r.DevicePort = device.value("port").toString();
  for (const QJsonValue& v : device.value("range_volts").toArray()) r.RangeVolts << v.toDouble();
  for (const QJsonValue& v : o.value("comments").toArray()) r.Comments << v.toString();
  r.PointsRecorded = qint64(o.value("points_recorded").toDouble());
  r.Overruns = o.value("overruns").toInt();
  for (const QJsonValue& v : o.value("gaps").toArray()) {
    const QJsonObject g = v.toObject();
    r.Gaps << TRunGap{qint64(g.value("sample").toDouble()),
                      g.value("count").isDouble() ? qint64(g.value("count").toDouble()) : -1,
                      g.value("cause").toString(), g.value("seconds").toDouble()};
  }
  for (const QJsonValue& v : o.value("files").toArray()) {
    const QJsonObject f = v.toObject();
    r.Files << TRunFile{f.value("name").toString(), qint64(f.value("bytes").toDouble()),
                        f.value("sha256").toString()};
  }
  // A record names files beside itself only, with a rate a device can have.
  if (r.Channels < 1 || r.Channels > 8 || !(r.NominalRateHz > 0) || r.NominalRateHz > 1e5 ||
      QFileInfo(r.DataFile).fileName() != r.DataFile)
    return std::nullopt;
  for (const TRunFile& f : r.Files)
    if (QFileInfo(f.Name).fileName() != f.Name || f.Name.isEmpty()) return std::nullopt;
  return r;
}

QString IsoTimeWithOffset(const QDateTime& time) {
  if (!time.isValid()) return QString();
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
  return info.dir().filePath(info.completeBaseName() + "_run.json");
}

void SaveRunRecord(const QString& path, const TRunRecord& record) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw TError(file.errorString());
  const QByteArray json = QJsonDocument(record.ToJson()).toJson(QJsonDocument::Indented);
  if (file.write(json) != json.size() || !file.commit()) throw TError(file.errorString());
}

TRunRecord LoadRunRecord(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile()) throw TError(QStringLiteral("Not a file: ") + path);
  if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString());
  if (file.size() > MaxRecordBytes) throw TError(QStringLiteral("Not a run record: ") + path);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxRecordBytes), &error);
  if (error.error != QJsonParseError::NoError)
    throw TError(QStringLiteral("Not a run record (%1): %2").arg(error.errorString(), path));
  const std::optional<TRunRecord> record = TRunRecord::FromJson(doc.object());
  if (!record) throw TError(QStringLiteral("Not a run record: ") + path);
  return *record;
}

TRunFile DescribeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) throw TError(file.errorString());
  return TRunFile{QFileInfo(path).fileName(), file.size(),
                  QString::fromLatin1(hash.result().toHex())};
}

QStringList VerifyRunFiles(const QString& recordPath, const TRunRecord& record) {
  QStringList problems;
  const QDir folder = QFileInfo(recordPath).dir();
  for (const TRunFile& expected : record.Files) {
    const QString path = folder.filePath(expected.Name);
    if (!QFileInfo(path).isFile()) {
      problems << QStringLiteral("%1: missing").arg(expected.Name);
      continue;
    }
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

std::optional<double> HeaderLineRate(const QString& line) {
  const QLatin1String key("smpl.frq=");
  const qsizetype at = line.indexOf(key);
  if (at < 0) return std::nullopt;
  QString text = line.mid(at + key.size());
  const qsizetype hz = text.indexOf(QLatin1String("Hz"));
  if (hz < 0) return std::nullopt;
  text = text.left(hz).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double rate = text.toDouble(&ok);
  if (!ok || !std::isfinite(rate) || rate <= 0) return std::nullopt;
  return rate;
}

std::optional<double> RecordedRate(const QString& intermediatePath, const QString& headerLine1,
                                   QString* source) {
  const QString recordPath = RunRecordPath(intermediatePath);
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
  return std::max(1.0, std::round(*header));
}
