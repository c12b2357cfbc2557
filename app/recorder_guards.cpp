// What the run logic does between blocks to keep a recording safe from what
// happens around it: the disk filling up, the data file deleted.
#include <QCoreApplication>

#include "app/recorder.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"

namespace {
// Run time between two looks at whether the data file still has its name.
constexpr quint32 FileCheckEveryMs = 2000;
}  // namespace

bool TRecorder::GuardRunFiles(quint32 ms) {
  if (!DataFileOpen || Sampler->Running != 1) return true;
  // Paced by real time too: a sped-up run need not look thousands of times.
  const qint64 realMs = Seams().Clock->RealMilliseconds();
  if (ms - LastFileCheckMs >= FileCheckEveryMs &&
      realMs - LastFileCheckRealMs >= FileCheckEveryMs) {
    LastFileCheckMs = ms;
    LastFileCheckRealMs = realMs;
    if (const QString failure = KeepRunFiles(ms); !failure.isEmpty()) {
      WriteFailed(failure);
      return false;
    }
  }
  switch (DiskWatch.Check(ms, realMs, PointsStored)) {
    case TDiskWatch::TVerdict::Fine:
      return true;
    case TDiskWatch::TVerdict::Low:
      ShowStatusTimed(DiskWatch.Text(), true);
      return true;
    case TDiskWatch::TVerdict::End:
      EndForFullDisk(DiskWatch.Text());
      return false;
  }
  return true;
}

QString TRecorder::KeepRunFiles(quint32 ms) {
  const TRunFileKeeper::TOutcome outcome = Keeper.Keep();
  for (const QString& line : outcome.Restored) ShowStatusTimed(Format("%8d: %s", {ms, line}), true);
  // Kept under another name when a run took ours: the conversion follows the data.
  if (DataFile.IsOpen()) DataFileName = DataFile.FilePath();
  return outcome.Failure;
}

void TRecorder::EndForFullDisk(const QString& reason) {
  ShowStatusTimed(reason, true);
  // Ended for the conversion's sake: converted without asking.
  EndRun({TRunEnd::DiskFull, std::nullopt, std::nullopt,
          "The recording was ended early because the disk is almost full.\r" + reason});
}
