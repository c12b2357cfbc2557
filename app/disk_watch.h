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

  // frameBytes: bytes of one instant of all channels; reserveFrames: instants
  // that may still arrive between two looks and the end of the run.
  void Start(const QString& path, qint64 frameBytes, qint64 framesRequested, qint64 reserveFrames);
  // Fine until it is time to look again; Low once (and Fine after), End when
  // the run must end now.
  TVerdict Check(quint32 runMs, qint64 framesStored);
  // The sentence for the last Low or End verdict.
  const QString& Text() const { return Message; }

  // Bytes a whole run and its conversion need at the start (the set-up check).
  static qint64 BytesForRunAndConversion(qint64 runBytes) { return 2 * runBytes; }

private:
  QString Path;
  qint64 FrameBytes = 0;
  qint64 Requested = 0;
  qint64 Reserve = 0;
  quint32 LastMs = 0;
  bool Warned = false;
  QString Message;
};
