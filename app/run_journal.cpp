#include "app/run_journal.h"

#include <QFileInfo>

#include "platform/errors.h"
#include "platform/seams.h"

void TRunJournal::Begin(const QString& recordPath, const TRunRecord& record) {
  Path = recordPath;
  Current = record;
  Current.State = "recording";
  Failed = false;
  Save();
}

void TRunJournal::AddGap(const TRunGap& gap) {
  if (!Active()) return;
  Current.Gaps << gap;
  Save();
}

void TRunJournal::Finish(const QString& state, std::optional<double> measuredRate, qint64 points,
                         int overruns, const QStringList& files) {
  if (!Active()) return;
  Current.State = state;
  Current.End = Seams().Clock->Now();
  Current.MeasuredRateHz = measuredRate;
  Current.PointsRecorded = points;
  Current.Overruns = overruns;
  Current.Files.clear();
  for (const QString& file : files) {
    if (!QFileInfo(file).isFile()) continue;
    try {
      Current.Files << DescribeFile(file);
    } catch (const std::exception& e) {
      if (OnProblem) OnProblem("Run record: " + file + " could not be read: " + ErrorMessage(e));
    }
  }
  Save();
  Path.clear();
}

void TRunJournal::Save() {
  try {
    SaveRunRecord(Path, Current);
  } catch (const std::exception& e) {
    if (!Failed && OnProblem) OnProblem("The run record could not be written: " + ErrorMessage(e));
    Failed = true;
  }
}
