// What the run logic does between blocks to keep a recording safe from what
// happens around it: the disk filling up, the data file deleted.
#include <QCoreApplication>

#include "app/recorder.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"

bool TRecorder::GuardRunFiles(quint32 ms) {
  if (Sampler()->Running != 1) return true;
  const TRunFiles::TGuardResult guard = RunFiles.Guard(ms, PointsStored);
  switch (guard.Verdict) {
    case TRunFiles::TGuard::Fine:
      return true;
    case TRunFiles::TGuard::DiskLow:
      ShowStatusTimed(guard.Text, true);
      return true;
    case TRunFiles::TGuard::FilesLost:
      WriteFailed(guard.Text);
      return false;
    case TRunFiles::TGuard::DiskFull:
      EndForFullDisk(guard.Text);
      return false;
  }
  return true;
}

void TRecorder::EndForFullDisk(const QString& reason) {
  ShowStatusTimed(reason, true);
  // Ended for the conversion's sake: converted without asking.
  EndRun({TRunEnd::DiskFull, std::nullopt, std::nullopt,
          "The recording was ended early because the disk is almost full.\r" + reason});
}
