#pragma once
// Keeps the run record of the recording in progress up to date: written when
// the run starts, rewritten on every gap and at the end with the files and
// their checksums. A record that cannot be written is said (once until it can
// be written again, and always at the end); the recording never stops for it.

#include <functional>

#include "files/run_record.h"

class TRunJournal {
public:
  // Where problems are told (the measurement log).
  std::function<void(const QString&)> OnProblem;

  void Begin(const QString& recordPath, const TRunRecord& record);
  void AddGap(const TRunGap& gap);
  // The run is over: its state, figures and the files it left (full paths).
  void Finish(const QString& state, const QDateTime& end, std::optional<double> measuredRate,
              qint64 points, int overruns, const QStringList& files);
  // Writes the record again when its file is gone (deleted with its folder,
  // say); true when it did so.
  bool KeepAtPath();
  // The recording goes on under another name: the record follows it.
  void MoveTo(const QString& recordPath, const QString& dataFileName);
  bool Active() const { return !Path.isEmpty(); }
  const TRunRecord& Record() const { return Current; }
  const QString& RecordPath() const { return Path; }

private:
  void Save();

  QString Path;
  TRunRecord Current;
  bool Failed = false;
};
