/*
 * Looks for each file of the run that has lost its name and writes it back from what the run still
 * holds. It checks the lock first, then the data file, then the marks file, then the run record.
 * Whether the lock could be restored decides where the data go: back to their own name, or to a
 * fresh "_kept" name that the marks and the run record then follow. The outcome collects one line
 * for each file written again, plus a failure text when the data could not be kept under their own
 * name.
 */
#include "app/run_file_keeper.h"

#include <QDir>
#include <QFileInfo>

#include "app/run_journal.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "platform/run_lock.h"

TRunFileKeeper::TOutcome TRunFileKeeper::Keep() {
  TOutcome out;
  // The lock first: once it is back, no other run can take the name while
  // the rest is written again.
  bool nameIsOurs = true;
  // Only a lock that this run took and that has since vanished is made again.
  if (Lock.Holds() && !Lock.StillHeld()) {
    QString why;
    // A lock that cannot be restored leaves the name to someone else, and nameIsOurs turns false
    // for every later step.
    nameIsOurs = Lock.Restore(&why);
    if (nameIsOurs)
      out.Restored << QStringLiteral("The lock file was deleted; it has been made again.");
    else
      out.Failure = why;
  }
  if (Data.IsOpen() && !Data.StillAtPath()) {
    const QString path = Data.FilePath();
    try {
      if (nameIsOurs) {
        Data.RestoreAtPath();
        out.Restored << QStringLiteral(
                            "The data file was deleted during the recording; it has been written "
                            "again from the open file and the recording goes on: %1")
                            .arg(QDir::toNativeSeparators(path));
      } else {
        // Nothing of the other run's may be touched: every file of ours follows the data.
        const QString kept = KeptPath(path);
        Data.RestoreAtPath(kept);
        out.Failure = QStringLiteral(
                          "Another run has taken the name of this recording while its files were "
                          "gone. The data recorded so far are kept in %1.\r%2")
                          .arg(QDir::toNativeSeparators(kept), out.Failure);
        try {
          // The marks move with the data; a failure here is only reported, because the data are
          // already safe.
          if (Marks.IsOpen()) Marks.RestoreAtPath(MarksPath(kept));
        } catch (const std::exception& e) {
          out.Restored << QStringLiteral("The marks could not be written again: ") +
                              ErrorMessage(e);
        }
        Journal.MoveTo(RunRecordPath(kept), QFileInfo(kept).fileName());
      }
    } catch (const std::exception& e) {
      // Replaces any failure text set before, the lock's included.
      out.Failure = QStringLiteral(
                        "The data file was deleted during the recording and could not be written "
                        "again: %1")
                        .arg(ErrorMessage(e));
    }
  }
  if (Marks.IsOpen() && !Marks.StillAtPath()) {
    try {
      Marks.RestoreAtPath();
      out.Restored << QStringLiteral("The marks file was deleted; it has been written again: %1")
                          .arg(QDir::toNativeSeparators(Marks.Path()));
    } catch (const std::exception& e) {
      out.Restored << QStringLiteral(
                          "The marks file was deleted and could not be written again: %1")
                          .arg(ErrorMessage(e));
    }
  }
  // When the name is not ours, the record is left alone: MoveTo has already written it beside the
  // kept data, if the data moved.
  if (nameIsOurs && Journal.KeepAtPath())
    out.Restored << QStringLiteral("The run record was deleted; it has been written again: %1")
                        .arg(QDir::toNativeSeparators(Journal.RecordPath()));
  return out;
}

QString TRunFileKeeper::KeptPath(const QString& path) {
  const QFileInfo info(path);
  // Only the last suffix counts as the extension: "a.b.aq8" becomes "a.b_kept.aq8", and a name
  // without a suffix becomes "run_kept".
  const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral("_kept"));
  QString kept = stem + ext;
  // Counts from 2 while the name is taken: "run_kept.aq8", then "run_kept2.aq8", "run_kept3.aq8".
  for (int n = 2; QFileInfo::exists(kept); ++n) kept = stem + QString::number(n) + ext;
  return kept;
}
