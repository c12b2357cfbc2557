#pragma once
// The run record "NAME_run.json" beside a recording: how the run went, at
// which rate, where data are missing, which files it produced and their
// checksums. Written when the run starts and rewritten atomically whenever it
// changes, so that after a crash it still tells what was going on.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/run_limits.h"

// Samples the program knows it lost.
struct TRunGap {
  // Index of the first sample stored after the gap; of a filled gap, its
  // first filled sample (the filled ones keep later samples at their true time).
  qint64 Sample = 0;
  qint64 Count = -1;       // samples per channel lost; -1 when not known
  QString Cause;           // "handler busy", "device overrun", "write failed", ...
  double Seconds = 0;      // run time when it happened
  bool Estimated = false;  // Count is reckoned from the run clock, not told by the device
  bool Filled = false;     // Count samples holding each channel's last value stand in the file
};

struct TRunFile {
  QString Name;  // file name, beside the record
  qint64 Bytes = 0;
  QString Sha256;  // lower-case hex
};

struct TRunRecord {
  static constexpr const char* Format = "tavrin-run/1";

  QString Program;
  QString Version;
  QString DataFile;  // file name of the intermediate file
  int Channels = 0;
  double NominalRateHz = 0;
  std::optional<double> MeasuredRateHz;
  double RequestedHours = 0;
  QDateTime Start;
  QDateTime End;  // invalid while recording
  QString State;  // "recording", "completed", "stopped", "aborted", "recovered"
  QString DeviceModel;
  QString DeviceVariant;
  QString DeviceSerial;
  QString DevicePort;
  QList<double> RangeVolts;  // per channel: the symmetric range's upper bound
  QStringList Comments;      // lines 2 and 3
  qint64 PointsRecorded = 0;
  int Overruns = 0;
  QList<TRunGap> Gaps;
  QList<TRunFile> Files;

  // An hour file and its incomplete sibling per channel and hour of the
  // longest run (and two hours more for a fast device), and a few others.
  static constexpr int MaxFiles = MaxRunChannels * (MaxRunHours + 2) * 2 + 16;

  QJsonObject ToJson() const;
  // Empty when the object is not a run record of a known format or holds
  // what no run of this program can have written; *why then names the field.
  static std::optional<TRunRecord> FromJson(const QJsonObject& object, QString* why = nullptr);
};

// "2026-12-12T18:00:01+01:00": ISO 8601 with the UTC offset spelt out, also for UTC.
QString IsoTimeWithOffset(const QDateTime& time);

// "NAME_run.json" beside the intermediate file.
QString RunRecordPath(const QString& intermediatePath);

// Writes the record atomically (a temporary file renamed over the old one);
// when any step fails the old record stays as it was. TError with the
// system's message.
void SaveRunRecord(const QString& path, const TRunRecord& record);
// The record in path; TError when it cannot be read or is not a run record.
TRunRecord LoadRunRecord(const QString& path);

// Why a file of a run may not be read or written where it is ("a symbolic
// link; ..."): a link may lead anywhere, and so may a path whose folder is not
// what it seems. Empty when it is fine, also when it does not exist.
QString FileOfRunProblem(const QString& path);

// Size and SHA-256 of a file; TError when it cannot be read.
TRunFile DescribeFile(const QString& path);

// The files of a record that are missing or no longer match it, one sentence
// each; empty when every file is as recorded. The data file the record names
// must be there even when the list leaves it out.
QStringList VerifyRunFiles(const QString& recordPath, const TRunRecord& record);

// After a recording was cut into hour files again (a stored file converted
// once more): the run record beside it lists hourFiles, with their sizes and
// checksums, in place of the hour files it listed. Everything else stays,
// the entries of the other files too, so that a data file changed since the
// run is still found. A record whose run is still recording is that run's
// (or recovery's) to write, and one of another data file is not this one's:
// both are left alone. Returns a sentence for the log, empty when there is no
// record or no hour file was written. TError when the record cannot be read
// or written.
QString RefreshRunRecordFiles(const QString& intermediatePath, const QStringList& hourFiles);
// The run record at recordPath lists filePath (a file beside it) as it is now:
// its entry is replaced, or added. TError when either cannot be read or written.
void RefreshRunRecordEntry(const QString& recordPath, const QString& filePath);

// The rate in a run description line ("...smpl.frq= 100.000Hz"), either
// decimal separator; none when the line holds no rate.
std::optional<double> HeaderLineRate(const QString& line);

// The rate to cut a recording at when none is given: the nominal rate of its
// run record, else its header's rate rounded to whole hertz (nominal rates are
// whole hertz; the header holds the rate measured by the PC clock). *source
// says which, for the user. None when neither is there.
std::optional<double> RecordedRate(const QString& intermediatePath, const QString& headerLine1,
                                   QString* source);
