#include "app/run_recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "display/run_overview.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "platform/run_lock.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/identity.h"
#include "windows/text_file.h"

namespace {

// The record of the recording, when it is one whose run never ended.
std::optional<TRunRecord> UnfinishedRecord(const QString& intermediatePath, QString* why) {
  const QString recordPath = RunRecordPath(intermediatePath);
  if (!QFileInfo(recordPath).isFile()) {
    if (why) *why = "There is no run record " + recordPath + ": nothing tells how the run went.";
    return std::nullopt;
  }
  // A record that cannot be read is reported through why with the exception's message instead of
  // being thrown; why may be null.
  try {
    TRunRecord record = LoadRunRecord(recordPath);
    if (record.State != QLatin1String("recording")) {
      if (why)
        *why = "The run of " + intermediatePath + " ended (" + record.State +
               "): there is nothing to recover.";
      return std::nullopt;
    }
    return record;
  } catch (const std::exception& e) {
    if (why) *why = ErrorMessage(e);
    return std::nullopt;
  }
}

}  // namespace

QStringList UnfinishedRecordings(const QString& folder) {
  QStringList found;
  const QDir dir(folder);
  // The records are visited in name order. Each data file is resolved against the folder from the
  // record's DataFile field.
  for (const QString& name : dir.entryList({"*_run.json"}, QDir::Files, QDir::Name)) {
    try {
      const TRunRecord record = LoadRunRecord(dir.filePath(name));
      if (record.State != QLatin1String("recording")) continue;
      const QString data = dir.filePath(record.DataFile);
      if (!QFileInfo(data).isFile() || !FileOfRunProblem(data).isEmpty()) continue;
      TRunLock probe;  // a live run holds it; a dead one's lock is stale
      // The probe lives only for this iteration; a lock that cannot be taken means a live run, so
      // that file is skipped.
      if (!probe.Acquire(data, nullptr)) continue;
      found << data;
    } catch (const std::exception&) {
      continue;  // not a record of ours
    }
  }
  return found;
}

TRecoveryResult RecoverRecording(const QString& intermediatePath,
                                 const std::function<void(const QString&)>& log,
                                 const std::function<void(qint64, qint64)>& progress) {
  // The path is made absolute so that the record, the lock and every derived file name point to
  // the same place whatever the working directory.
  const QString path = QFileInfo(intermediatePath).absoluteFilePath();
  QString why;
  std::optional<TRunRecord> found = UnfinishedRecord(path, &why);
  if (!found) return {false, why};
  TRunRecord record = *found;
  TRunLock lock;
  // The lock object lives until the function returns, so the lock taken here covers every later
  // step.
  if (!lock.Acquire(path, &why)) return {false, why};
  if (!lock.Note().isEmpty() && log) log(lock.Note());

  const int channels = record.Channels;
  // The extension tells the layout of the samples; a record that disagrees is not this file's.
  if (!IsOldStyleDataFile(path) && ChannelsFromFileExt(path) != channels)
    return {false, QStringLiteral("The run record %1 says %2 channels, the file name %3: "
                                  "the record does not belong to this file.")
                       .arg(RunRecordPath(path))
                       .arg(channels)
                       .arg(ChannelsFromFileExt(path))};
  // An empty DataFile in the record is accepted; only a different name is refused.
  if (!record.DataFile.isEmpty() && record.DataFile != QFileInfo(path).fileName())
    return {false, QStringLiteral("The run record %1 is the record of %2, not of %3.")
                       .arg(RunRecordPath(path), record.DataFile, QFileInfo(path).fileName())};
  // The log sits next to the data file: /data/test.bin gives /data/test_log.txt.
  const QString logPath =
      QFileInfo(path).dir().filePath(QFileInfo(path).completeBaseName() + "_log.txt");
  // The data file and its log are both checked before anything is written, and the first problem
  // ends the recovery.
  for (const QString& file : {path, logPath}) {
    const QString problem = FileOfRunProblem(file);
    if (!problem.isEmpty()) return {false, file + ": " + problem};
  }
  const double rate = record.NominalRateHz;
  qint64 frames = 0;
  qint64 headerBytes = 0;
  QStringList lines;
  try {
    TSampleAreaReader reader;
    reader.Open(path);
    frames = reader.SampleCount(channels);
    headerBytes = reader.HeaderLength();
    lines = reader.HeaderLines();
  } catch (const std::exception& e) {
    return {false, ErrorMessage(e)};
  }
  // The converter writes the hour files where their names lead.
  const qint64 perHour = SamplesPerHour(rate);
  // The hours run from 1 to the frame count divided by SamplesPerHour, rounded up, so 1.5 hours of
  // frames gives hours 1 and 2. With no frames the loop does not run.
  for (qint64 hour = 1; hour <= (frames + perHour - 1) / perHour; ++hour)
    for (int c = 0; c < channels; ++c) {
      const QString file = HourFileName(path, c, int(hour));
      const QString problem = FileOfRunProblem(file);
      if (!problem.isEmpty()) return {false, file + ": " + problem};
    }
  for (QString& line : lines) line.replace("&&", "&");
  while (lines.size() < 3) lines << QString();
  for (int i = 1; i < 3; ++i)
    if (lines[i] == QLatin1String("-")) lines[i] = record.Comments.value(i - 1);
  // This is the time the samples cover at the nominal rate: 90000 frames at 10 Hz gives 9000 s, or
  // 2.5 hours.
  const double seconds = double(frames) / rate;

  // Header line 1 as the stop would have written it, had the run ended here.
  const QStringList newLines{FormatHeaderLine(record.Start, seconds / 3600, rate), lines[1],
                             lines[2]};
  // The new header is written over the old one, so only one of exactly the same byte length may
  // replace it; a longer or shorter one would shift the samples. On a write failure the old lines
  // go to the converter.
  if (ThreeLineHeader(newLines).size() == headerBytes) {
    QFile file(path);
    try {
      if (!file.open(QIODevice::ReadWrite)) throw TError(file.errorString());
      WriteFileHeader(file, newLines);
      lines = newLines;
    } catch (const std::exception& e) {
      log("The header could not be rewritten: " + ErrorMessage(e));
    }
  } else {
    log("The header keeps its first line: the new one would not have the same length.");
  }

  const QDateTime now = Seams().Clock->Now();
  const QDateTime lastSample = record.Start.addMSecs(qint64(seconds * 1000));
  QStringList logLines;
  // Trailing empty lines of an existing log are dropped, and a line holding one space separates
  // the old text from the recovery section. A log that cannot be opened counts as empty.
  if (QFileInfo(logPath).isFile()) {
    QFile old(logPath);
    if (old.open(QIODevice::ReadOnly))
      logLines = QString::fromLatin1(old.readAll()).split(QStringLiteral("\r\n"));
    while (!logLines.isEmpty() && logLines.last().isEmpty()) logLines.removeLast();
    logLines << " ";
  }
  logLines << ProgramVersionLine()
           << Format("Recovered %s: the run started %s never ended (crash, kill or power loss).",
                     {DateTimeText(now), DateTimeText(record.Start)})
           << Format("Last sample: %.2f seconds after the start (%s), %d points/channel",
                     {seconds, DateTimeText(lastSample), frames})
           << Format("Nominal sample rate: %.2f Hz (the measured rate cannot be known)", {rate})
           << Format("Gaps known to the run: %d", {record.Gaps.size()});
  try {
    WriteTextLines(logPath, logLines);
  } catch (const std::exception& e) {
    log("The log could not be written: " + ErrorMessage(e));
  }
  // Of the lines written, only those starting with Recovered or Last sample are passed on to the
  // caller.
  for (int i = 1; i < logLines.size(); ++i)
    if (logLines[i].startsWith("Recovered") || logLines[i].startsWith("Last sample"))
      log(logLines[i]);

  THourFileConverter converter;
  converter.OnLog = log;
  converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
  converter.OnProgress = progress;
  // With no frames Convert is never called, so converted stays false.
  const bool converted = frames > 0 && converter.Convert(path, channels, lines, rate);
  if (frames == 0) log("The recording holds no sample: there is nothing to convert.");

  // A failed conversion leaves the state "recording", so UnfinishedRecordings still finds the
  // recording and it can be recovered again. The measured rate is cleared because it cannot be
  // known.
  record.State = converted ? "recovered" : "recording";
  record.End = lastSample;
  record.MeasuredRateHz.reset();
  record.PointsRecorded = frames;
  record.Files.clear();
  // Files was cleared, so the list is rebuilt from the data file, the log, the marks file, the
  // overview when one was drawn, and each hour file the converter made.
  QStringList files{path, logPath, MarksPath(path)};
  if (frames > 0) {
    QString error;
    if (WriteRunOverview(path, RunOverviewPath(path), &error))
      files << RunOverviewPath(path);
    else if (log)
      log(error);
  }
  for (int hour = 1; hour <= converter.Hours(); ++hour)
    for (int c = 0; c < channels; ++c) files << HourFileName(path, c, hour);
  try {
    for (const QString& file : files) {
      // The marks file is only read here: a link in its place is said, not followed.
      if (const QString problem = FileOfRunProblem(file); !problem.isEmpty()) {
        if (log) log(QFileInfo(file).fileName() + " is left out of the run record: " + problem);
        continue;
      }
      // A listed file that does not exist, such as an absent marks file, is left out without a
      // message.
      if (QFileInfo(file).isFile()) record.Files << DescribeFile(file);
    }
    SaveRunRecord(RunRecordPath(path), record);
  } catch (const std::exception& e) {
    return {false, "The run record could not be written: " + ErrorMessage(e)};
  }
  // The record has already been saved at this point, so a failed conversion still leaves an
  // updated record behind.
  if (!converted) return {false, "The recording could not be converted into hour-based files."};
  return {true,
          Format("Recovered %s: %d points/channel, %.2f hours", {path, frames, seconds / 3600})};
}
