#pragma once
// Finishing a recording whose run never ended (a crash, a kill, a power cut):
// its run record still says "recording" and no live program holds its lock.
// Every block reached the data file whole, so what is there is kept: header
// line 1 is rewritten with the time actually recorded and the nominal rate
// (the measured rate cannot be known), a log says what happened, the file is
// cut into hour files and the record is completed as "recovered".

#include <QStringList>
#include <functional>

// Intermediate files in folder whose run records say "recording" and that no
// live program is recording now.
QStringList UnfinishedRecordings(const QString& folder);

struct TRecoveryResult {
  bool Done = false;
  QString Message;  // why not, or what was recovered
};

// log: lines for the user as they happen; progress: frames done and total.
TRecoveryResult RecoverRecording(const QString& intermediatePath,
                                 const std::function<void(const QString&)>& log,
                                 const std::function<void(qint64, qint64)>& progress);
