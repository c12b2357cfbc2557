#include "platform/run_lock.h"

#include <QDir>

bool TRunLock::Acquire(const QString& dataPath, QString* why) {
  const QString path = QDir::cleanPath(QDir().absoluteFilePath(dataPath));
  if (Lock && Held == path) return true;
  Release();
  auto lock = std::make_unique<QLockFile>(LockPath(path));
  // A recording may last a day: the lock is never stale by age, only when its owner is gone.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) {
    Lock = std::move(lock);
    Held = path;
    return true;
  }
  if (why) {
    qint64 pid = 0;
    QString host, program;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &program))
      *why = QStringLiteral(
                 "The file %1 is being recorded by another run (process %2 on %3).\r"
                 "Choose another file name or wait until that run has ended.")
                 .arg(QDir::toNativeSeparators(path))
                 .arg(pid)
                 .arg(host.isEmpty() ? QStringLiteral("this computer") : host);
    else
      *why = QStringLiteral(
                 "The lock file %1 cannot be created, so the recording cannot be "
                 "protected against a second run on the same file.")
                 .arg(QDir::toNativeSeparators(LockPath(path)));
  }
  return false;
}

void TRunLock::Release() {
  if (Lock) Lock->unlock();
  Lock.reset();
  Held.clear();
}
