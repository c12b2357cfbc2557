#pragma once
// Watches the free space of the disk a recording goes to. A run needs room
// for the rest of its samples and then as much again for the hour files that
// its conversion writes; when what is left can no longer hold that, the user
// is warned once, and before the disk is full the run is ended so that what
// was recorded can still be converted.

#include <QString>

class TDiskWatch {
public:
  enum class TVerdict { Fine, Low, End };
  // Run time between two looks at the disk.
  static constexpr quint32 CheckEveryMs = 5000;
  // Room kept besides the samples: the log, the headers, the file system's own needs.
  static constexpr qint64 SpareBytes = 16LL * 1024 * 1024;

  // frameBytes: bytes of one instant of all channels, arriving rate times a second.
  void Start(const QString& path, qint64 frameBytes, qint64 framesRequested, double rate,
             qint64 realMs);
  // Fine until it is time to look again (CheckEveryMs of run time and of real
  // time: a sped-up run does not look at the disk thousands of times); Low
  // once (and Fine after), End when the run must end now.
  TVerdict Check(quint32 runMs, qint64 realMs, qint64 framesStored);
  // The sentence for the last Low or End verdict.
  const QString& Text() const { return Message; }

  // Bytes a whole run and its conversion need at the start (the set-up check):
  // the rule the watch applies during the run, so that a run the check let
  // start is not ended for want of room nobody else took.
  static qint64 BytesForRunAndConversion(qint64 frameBytes, qint64 framesRequested, double rate) {
    return 2 * framesRequested * frameBytes + ReserveBytes(frameBytes, rate);
  }
  // Kept free besides the samples: what may arrive between two looks and a
  // minute more, and the spare bytes.
  static qint64 ReserveBytes(qint64 frameBytes, double rate) {
    return qint64(rate * (CheckEveryMs / 1000.0 + 60)) * frameBytes + SpareBytes;
  }

private:
  QString Path;
  qint64 FrameBytes = 0;
  qint64 Requested = 0;
  qint64 Reserve = 0;
  quint32 LastMs = 0;
  qint64 LastRealMs = 0;
  bool Warned = false;
  QString Message;
};
