#pragma once
// The files of one run: its lock, the data file being appended to, the run
// record, the marks file, and the watches that keep them under their names
// and the disk from filling up. Set up before the start, closed and settled
// after the run and its conversion; what the last closed run left stays
// known, for a mark typed while that run ended.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/disk_watch.h"
#include "app/run_file_keeper.h"
#include "app/run_journal.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "platform/run_lock.h"

class TRunFiles {
public:
  // Lines to show and log: what was written again, a record or mark that failed.
  std::function<void(const QString&)> Say;

  // The data file of the run is ours alone from the set-up to the end of its
  // conversion. False with the text that names the owner.
  bool Lock(const QString& dataPath, QString* owner) { return RunLock.Acquire(dataPath, owner); }
  // Said once the lock is taken (a stale lock replaced); empty when nothing.
  const QString& LockNote() const { return RunLock.Note(); }
  void Unlock() { RunLock.Release(); }

  // The data file with its header, then opened for appending. TError each,
  // so that the caller can say which step failed.
  void CreateData(const QString& path, const QStringList& header);
  void OpenDataForAppend();
  // Appends one block (values laid out frame by frame); the bytes written. TError.
  qint64 Append(const float* values, int count);
  // The data file takes samples (from the start until the stop).
  bool Appending() const { return AppendingData; }
  bool DataOpen() const { return Data.IsOpen(); }
  // The data file's path: it may change during the run (kept under another name).
  const QString& DataFileName() const { return DataName; }
  void SetDataFileName(const QString& path) { DataName = path; }
  qint64 BytesWritten() const { return Bytes; }
  // The stop: no more samples (the file stays open for the conversion). The
  // reason when the data could not be kept under their name.
  QString StopAppending(quint32 ms);
  // The header with its final lines; the error, if any. The data stay as they are.
  QString RewriteHeader(const QStringList& header);
  void CloseData();

  // Writes back what of the run's files lost its name; the reason when the
  // data could not be kept under their name.
  QString Keep(quint32 ms);

  // Between blocks: the disk and the file names.
  enum class TGuard { Fine, DiskLow, DiskFull, FilesLost };
  struct TGuardResult {
    TGuard Verdict = TGuard::Fine;
    QString Text;
  };
  void StartWatch(const QString& path, qint64 frameBytes, qint64 framesRequested, double rate);
  TGuardResult Guard(quint32 ms, qint64 framesStored);

  // The run record and the marks file, begun when the run has started.
  // The problem with the marks file, if any.
  QString BeginRecord(const QString& recordPath, const TRunRecord& record,
                      const QString& marksPath);
  bool RecordActive() const { return Journal.Active(); }
  const TRunRecord& Record() const { return Journal.Record(); }
  void AddGap(const TRunGap& gap) { Journal.AddGap(gap); }
  // TError with the system's message.
  void AppendMark(const TMark& mark) { Marks.Append(mark); }

  // The files of the run: data, log, marks and every hour file found.
  QStringList RunFiles(const QString& logFile, int channelCount) const;

  // The run and its conversion are over: the end mark, the record completed,
  // the lock released. Problems go to the log.
  struct TClosing {
    QString State;
    QDateTime End;
    qint64 EndSample = 0;
    double EndSeconds = 0;
    std::optional<double> MeasuredRate;
    qint64 Points = 0;
    int Overruns = 0;
    QString LogFile;
    int ChannelCount = 0;
  };
  QStringList Close(quint32 ms, const TClosing& closing);
  const QString& ClosedMarksPath() const { return LastMarks; }
  const QString& ClosedRecordPath() const { return LastRecord; }

private:
  TRunLock RunLock;
  TDataFileWriter Data;
  TMarksFile Marks;
  TRunJournal Journal;
  TRunFileKeeper Keeper{RunLock, Data, Marks, Journal};
  TDiskWatch DiskWatch;
  QString DataName;
  bool AppendingData = false;
  qint64 Bytes = 0;
  quint32 LastFileCheckMs = 0;
  qint64 LastFileCheckRealMs = 0;
  QString LastMarks;
  QString LastRecord;
};
