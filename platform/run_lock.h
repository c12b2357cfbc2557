#pragma once
// Keeps a recording's name to one run at a time, across windows, terminals
// and processes: a lock file beside the recording ("NAME.lock") that names the
// owner's process and host. The name is locked, not the data file: the hour
// files, log, marks and run record of a 4- and an 8-channel run called NAME
// would overwrite each other. The lock of a process that died is stale and
// taken over.

#include <QFile>
#include <QLockFile>
#include <QString>
#include <memory>

class TRunLock {
public:
  ~TRunLock();

  static constexpr const char* RecordAdvice =
      "Choose another file name or wait until that run has ended.";

  // True when this object now holds the lock of dataPath's name (or held it
  // already); otherwise *why says who holds it, in a sentence for the user,
  // followed by advice. A stale lock that had to be taken over is told by Note().
  bool Acquire(const QString& dataPath, QString* why, const QString& advice = RecordAdvice);
  void Release();
  bool Holds() const { return Lock != nullptr; }
  // Why the last Acquire took over a lock file, for the log; empty otherwise.
  const QString& Note() const { return TakeOverNote; }
  // The last Acquire was refused because a live run holds the name (not
  // because the lock file could not be made).
  bool HeldElsewhere() const { return OwnedElsewhere; }

  // False when the lock file was deleted (with its folder, say) while held.
  bool StillHeld() const;
  // Makes the lock file again after StillHeld() turned false. False, with the
  // holder in *why, when another run has taken the name meanwhile.
  bool Restore(QString* why);

  // "NAME.lock" beside "NAME.aqN".
  static QString LockPath(const QString& dataPath);

private:
  bool Take(const QString& lockPath, QString* why, const QString& advice);

  std::unique_ptr<QLockFile> Lock;
  QFile Watch;  // the lock file, open: tells whether it is still the one at the path
  QString Held;
  QString TakeOverNote;
  bool OwnedElsewhere = false;
};
