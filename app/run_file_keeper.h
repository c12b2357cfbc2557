#pragma once
// Keeps the files of a recording under their names while the run and its
// conversion go on: a data file, marks file, run record or lock deleted (one
// by one, or with their whole folder) is written again from what the run
// still holds. The samples are reachable through the open data file until it
// is closed, so nothing is lost as long as this looks before the close.

#include <QString>
#include <QStringList>

class TDataFileWriter;
class TMarksFile;
class TRunJournal;
class TRunLock;

class TRunFileKeeper {
public:
  TRunFileKeeper(TRunLock& lock, TDataFileWriter& data, TMarksFile& marks, TRunJournal& journal)
      : Lock(lock), Data(data), Marks(marks), Journal(journal) {}

  struct TOutcome {
    // What was written again, one sentence each, for the log.
    QStringList Restored;
    // The data could not be kept under its name: the run cannot go on.
    QString Failure;
  };
  TOutcome Keep();

private:
  // Beside the taken name: "NAME_kept.aqN", numbered when that exists too.
  static QString KeptPath(const QString& path);

  TRunLock& Lock;
  TDataFileWriter& Data;
  TMarksFile& Marks;
  TRunJournal& Journal;
};
