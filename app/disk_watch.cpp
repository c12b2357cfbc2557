/*
 * Start records the run's frame size, requested frames and reserve, and Check is then called
 * throughout the run. Each look compares the free bytes with two limits: below the stored bytes
 * plus the reserve, the run ends; below that plus the rest of the run, a single warning is given.
 */
#include "app/disk_watch.h"

#include "support/kvutil.h"
#include "support/locale_format.h"

void TDiskWatch::Start(const QString& path, qint64 frameBytes, qint64 framesRequested, double rate,
                       qint64 realMs) {
  Path = path;
  FrameBytes = frameBytes;
  Requested = framesRequested;
  Reserve = ReserveBytes(frameBytes, rate);
  LastMs = 0;
  LastRealMs = realMs;
  Warned = false;
  Message.clear();
}

TDiskWatch::TVerdict TDiskWatch::Check(quint32 runMs, qint64 realMs, qint64 framesStored) {
  // An empty path means Start was not given one, and the disk is then never looked at.
  if (Path.isEmpty() || runMs - LastMs < CheckEveryMs || realMs - LastRealMs < CheckEveryMs)
    return TVerdict::Fine;
  LastMs = runMs;
  LastRealMs = realMs;
  const qint64 free = GetDiskFreeBytes(Path);
  if (free < 0) return TVerdict::Fine;  // nothing known: the write itself will tell
  const qint64 stored = framesStored * FrameBytes;
  const qint64 mb = 1024 * 1024;
  // Converting what is there needs as much again; beyond that the run cannot go on.
  if (free < stored + Reserve) {
    Message = Format(
        "The disk is almost full (%d MB free): the recording is ended now so "
        "that the %d MB recorded can still be converted.",
        {free / mb, stored / mb});
    return TVerdict::End;
  }
  // Example: 1000 frames of 16 bytes with 400 stored need 600·16 + 1000·16 = 25600 bytes plus the
  // reserve.
  const qint64 needed = (Requested - framesStored) * FrameBytes + Requested * FrameBytes + Reserve;
  // Warned keeps Low to one verdict: later looks give Fine until End.
  if (!Warned && free < needed) {
    Warned = true;
    Message = Format(
        "Disk space is low: %d MB free, the rest of the recording and its "
        "conversion need %d MB. Free some space, or the recording will be ended "
        "early.",
        {free / mb, needed / mb});
    return TVerdict::Low;
  }
  return TVerdict::Fine;
}
