/*
 * Writes the run record to its path on each change; an empty path means no run is active, and
 * every call except Begin does nothing then.
 */
#include "app/run_journal.h"

#include <QFileInfo>

#include "platform/errors.h"
#include "platform/seams.h"

void TRunJournal::Begin(const QString& recordPath, const TRunRecord& record) {
  Path = recordPath;
  Current = record;
  Current.State = "recording";
  // Cleared so that the first failure of this run is told, whatever happened in the last run.
  Failed = false;
  Save();
}

void TRunJournal::AddGap(const TRunGap& gap) {
  if (!Active()) return;
  Current.Gaps << gap;
  Save();
}

void TRunJournal::Finish(const QString& state, const QDateTime& end,
                         std::optional<double> measuredRate, qint64 points, int overruns,
                         const QStringList& files) {
  if (!Active()) return;
  Current.State = state;
  Current.End = end;
  Current.MeasuredRateHz = measuredRate;
  Current.PointsRecorded = points;
  Current.Overruns = overruns;
  Current.Files.clear();
  for (const QString& file : files) {
    // Files no longer on disk are left out of the record without a word.
    if (!QFileInfo(file).isFile()) continue;
    try {
      Current.Files << DescribeFile(file);
    } catch (const std::exception& e) {
      if (OnProblem) OnProblem("Run record: " + file + " could not be read: " + ErrorMessage(e));
    }
  }
  Failed = false;  // the last word on the run is always told
  Save();
  // Clears the path, which ends the run: later gaps, keeps and moves are ignored.
  Path.clear();
}

bool TRunJournal::KeepAtPath() {
  if (!Active() || QFileInfo::exists(Path)) return false;
  Save();
  // True only when the save really brought the file back.
  return QFileInfo::exists(Path);
}

void TRunJournal::MoveTo(const QString& recordPath, const QString& dataFileName) {
  if (!Active()) return;
  Path = recordPath;
  Current.DataFile = dataFileName;
  Save();
}

void TRunJournal::Save() {
  try {
    SaveRunRecord(Path, Current);
    Failed = false;
  } catch (const std::exception& e) {
    // Told once; later failures stay silent until a save succeeds and clears the flag.
    if (!Failed && OnProblem)
      OnProblem("The run record could not be written (the one on disk is left as it was): " +
                ErrorMessage(e));
    Failed = true;
  }
}
