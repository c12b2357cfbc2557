/*
 * Owns the files of one run and the order they are used in. The lock comes first; the data file is
 * created and opened for appending; StartWatch and BeginRecord follow; Append and Guard run for
 * each block; StopAppending and RewriteHeader come at the stop; Close ends it all. The keeper
 * works on the same lock, data, marks and journal objects that are held here, so a file it writes
 * again is the one this object goes on using. Guard checks only while AppendingData is set,
 * between OpenDataForAppend and the stop.
 */
#include "app/run_files.h"

#include <QFileInfo>

#include "display/run_overview.h"
#include "files/hour_converter.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace {
// Run time between two looks at whether the data file still has its name.
constexpr quint32 FileCheckEveryMs = 2000;
}  // namespace

void TRunFiles::CreateData(const QString& path, const QStringList& header) {
  Data.CreateWithHeader(path, header);
}

// Bytes starts again at zero for each run, and DataName is taken from the writer's path.
void TRunFiles::OpenDataForAppend() {
  Data.OpenForAppend();
  AppendingData = true;
  DataName = Data.FilePath();
  Bytes = 0;
}

qint64 TRunFiles::Append(const float* values, int count) {
  const qint64 bytes = Data.AppendBlock(values, count);
  Bytes += bytes;
  return bytes;
}

// Appending ends first, so that Guard stops checking from now on.
QString TRunFiles::StopAppending(quint32 ms) {
  AppendingData = false;
  // A deletion since the last look would take the whole recording with the close.
  return Keep(ms);
}

QString TRunFiles::RewriteHeader(const QStringList& header) {
  try {
    Data.RewriteHeader(header);
  } catch (const std::exception& e) {
    return ErrorMessage(e);
  }
  return {};
}

void TRunFiles::CloseData() {
  AppendingData = false;
  Data.Close();
}

QString TRunFiles::Keep(quint32 ms) {
  const TRunFileKeeper::TOutcome outcome = Keeper.Keep();
  if (Say)
    for (const QString& line : outcome.Restored) Say(Format("%8d: %s", {ms, line}));
  // Kept under another name when a run took ours: the conversion follows the data.
  if (Data.IsOpen()) DataName = Data.FilePath();
  return outcome.Failure;
}

void TRunFiles::StartWatch(const QString& path, qint64 frameBytes, qint64 framesRequested,
                           double rate) {
  const qint64 realMs = Seams().Clock->RealMilliseconds();
  DiskWatch.Start(path, frameBytes, framesRequested, rate, realMs);
  // Run time starts at zero here, so the first file check comes once 2000 ms have passed on both
  // clocks.
  LastFileCheckMs = 0;
  LastFileCheckRealMs = realMs;
}

TRunFiles::TGuardResult TRunFiles::Guard(quint32 ms, qint64 framesStored) {
  if (!AppendingData) return {};
  // Paced by real time too: a sped-up run need not look thousands of times.
  const qint64 realMs = Seams().Clock->RealMilliseconds();
  // Both clocks must have moved on by 2000 ms. A run going ten times too fast passes 2000 ms of
  // run time after 200 real ms, yet still waits for the real 2000. The quint32 subtraction stays
  // right across a wrap of ms.
  if (ms - LastFileCheckMs >= FileCheckEveryMs &&
      realMs - LastFileCheckRealMs >= FileCheckEveryMs) {
    LastFileCheckMs = ms;
    LastFileCheckRealMs = realMs;
    // When the files are lost, the disk is not looked at in this call.
    if (const QString failure = Keep(ms); !failure.isEmpty()) return {TGuard::FilesLost, failure};
  }
  switch (DiskWatch.Check(ms, realMs, framesStored)) {
    case TDiskWatch::TVerdict::Fine:
      return {};
    case TDiskWatch::TVerdict::Low:
      return {TGuard::DiskLow, DiskWatch.Text()};
    case TDiskWatch::TVerdict::End:
      return {TGuard::DiskFull, DiskWatch.Text()};
  }
  // Reached only by a verdict outside the three handled above.
  return {};
}

QString TRunFiles::BeginRecord(const QString& recordPath, const TRunRecord& record,
                               const QString& marksPath) {
  // Shown, not only logged: the log of the run may already be on disk.
  Journal.OnProblem = [this](const QString& line) {
    if (Say) Say(line);
  };
  // The record is begun before the marks file, so a marks failure still leaves a record being
  // kept.
  Journal.Begin(recordPath, record);
  try {
    Marks.Create(marksPath);
  } catch (const std::exception& e) {
    return "The marks file could not be created: " + ErrorMessage(e);
  }
  return {};
}

QStringList TRunFiles::RunFiles(const QString& logFile, int channelCount) const {
  QStringList files{DataName, logFile, Marks.Path()};
  if (const QString picture = RunOverviewPath(DataName); QFileInfo(picture).isFile())
    files << picture;
  // Counts hours from 1 and stops at the first hour for which no channel has a file, either
  // complete or marked incomplete: with hours 1 and 2 on disk and none for 3, an hour 4 would not
  // be listed.
  for (int hour = 1;; ++hour) {
    bool any = false;
    for (int c = 0; c < channelCount; ++c)
      for (const QString& name :
           {HourFileName(DataName, c, hour),
            HourFileName(DataName, c, hour) + THourFileConverter::IncompleteSuffix})
        if (QFileInfo(name).isFile()) {
          files << name;
          any = true;
        }
    if (!any) break;
  }
  return files;
}

QStringList TRunFiles::Close(quint32 ms, const TClosing& closing) {
  QStringList problems;
  if (Data.IsOpen()) {
    // Kept before the close: a file deleted after the close could not be written again from the
    // open file.
    if (const QString failure = Keep(ms); !failure.isEmpty()) problems << failure;
    CloseData();
  }
  if (Marks.IsOpen()) {
    TMark end;
    end.Sample = closing.EndSample;
    end.Seconds = closing.EndSeconds;
    end.Time = closing.End;
    end.Text = QStringLiteral("end of recording");
    try {
      Marks.Append(end);
    } catch (const std::exception& e) {
      problems << "The end of the recording could not be marked: " + ErrorMessage(e);
    }
    Marks.Close();
  }
  // The picture of the whole run, from the closed file, before the record lists it.
  if (!DataName.isEmpty() && QFileInfo(DataName).isFile()) {
    QString error;
    if (!WriteRunOverview(DataName, RunOverviewPath(DataName), &error)) problems << error;
  }
  LastMarks = Marks.Path();
  // Taken before Finish, which clears the journal's path.
  LastRecord = Journal.Active() ? Journal.RecordPath() : QString();
  if (Journal.Active())
    Journal.Finish(closing.State, closing.End, closing.MeasuredRate, closing.Points,
                   closing.Overruns, RunFiles(closing.LogFile, closing.ChannelCount));
  // The lock goes last, after every file of the run has been settled.
  RunLock.Release();
  return problems;
}
