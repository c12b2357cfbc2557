#pragma once
// Keeps a recording's data file to one run at a time, across windows,
// terminals and processes: a lock file beside it ("NAME.aqN.lock") that names
// the owner's process and host. The lock of a process that died is stale and
// taken over.

#include <QLockFile>
#include <QString>
#include <memory>

class TRunLock {
public:
  // True when this object now holds the lock of dataPath (or held it already);
  // otherwise *why says who holds it, in a sentence for the user.
  bool Acquire(const QString& dataPath, QString* why);
  void Release();
  bool Holds() const { return Lock != nullptr; }

  static QString LockPath(const QString& dataPath) { return dataPath + ".lock"; }

private:
  std::unique_ptr<QLockFile> Lock;
  QString Held;
};
