#include "platform/run_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <vector>

#include "platform/file_identity.h"

namespace {
// A lock file is written right after it is made; one still empty (or garbled)
// after this long was left by a power loss or a full disk, not by a run starting now.
constexpr qint64 UnreadableStaleAfterMs = 2000;

// Locks whose file another run took over while ours was gone: unlocking them
// would delete that run's lock, so they are kept, never unlocked, until exit.
std::vector<std::unique_ptr<QLockFile>>& Abandoned() {
  static auto* locks = new std::vector<std::unique_ptr<QLockFile>>;
  return *locks;
}

QString Shown(const QString& path) {
  return QDir::toNativeSeparators(path);
}
}  // namespace

TRunLock::~TRunLock() {
  Release();
}

QString TRunLock::LockPath(const QString& dataPath) {
  const QFileInfo info(dataPath);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return info.path() + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name) +
         QStringLiteral(".lock");
}

bool TRunLock::Acquire(const QString& dataPath, QString* why, const QString& advice) {
  const QString path = LockPath(QDir::cleanPath(QDir().absoluteFilePath(dataPath)));
  TakeOverNote.clear();
  if (Lock && Held == path) return true;
  Release();
  return Take(path, why, advice);
}

bool TRunLock::Take(const QString& lockPath, QString* why, const QString& advice) {
  OwnedElsewhere = false;
  auto lock = std::make_unique<QLockFile>(lockPath);
  // A recording may last a day: the lock is never stale by age, only when its owner is gone.
  lock->setStaleLockTime(0);
  bool locked = lock->tryLock(0);
  qint64 pid = 0;
  QString host, program;
  if (!locked && lock->error() == QLockFile::LockFailedError &&
      !lock->getLockInfo(&pid, &host, &program)) {
    const QFileInfo file(lockPath);
    const qint64 age = file.lastModified().msecsTo(QDateTime::currentDateTime());
    if (file.isFile() && age >= UnreadableStaleAfterMs && lock->removeStaleLockFile()) {
      locked = lock->tryLock(0);
      if (locked)
        TakeOverNote = QStringLiteral(
                           "The lock file %1 was empty or damaged (left by a power loss or a "
                           "full disk) and has been taken over.")
                           .arg(Shown(lockPath));
    }
  }
  if (locked) {
    Lock = std::move(lock);
    Held = lockPath;
#ifdef Q_OS_UNIX
    Watch.setFileName(lockPath);
    Watch.open(QIODevice::ReadOnly);
#endif
    return true;
  }
  OwnedElsewhere =
      lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &program);
  if (why) {
    if (OwnedElsewhere)
      *why = QStringLiteral("The recording %1 is being recorded by another run (process %2 on %3).")
                 .arg(Shown(lockPath.chopped(int(sizeof ".lock") - 1)))
                 .arg(pid)
                 .arg(host.isEmpty() ? QStringLiteral("this computer") : host);
    else
      *why = QStringLiteral(
                 "The lock file %1 cannot be created, so the recording cannot be "
                 "protected against a second run on the same name.")
                 .arg(Shown(lockPath));
    if (!advice.isEmpty()) *why += QLatin1Char('\r') + advice;
  }
  return false;
}

bool TRunLock::StillHeld() const {
  if (!Lock) return false;
#ifdef Q_OS_UNIX
  return IsStillAtPath(Watch, Held);
#else
  return QFileInfo::exists(Held);
#endif
}

bool TRunLock::Restore(QString* why) {
  if (!Lock || StillHeld()) return Lock != nullptr;
  const QString path = Held;
  Watch.close();
  if (!QDir().mkpath(QFileInfo(path).path())) {
    if (why) *why = QStringLiteral("Cannot create the folder ") + Shown(QFileInfo(path).path());
    return false;
  }
  // Our lock object removes whatever file has its name when it lets go: give it
  // one of its own to remove, made only if the name is still free.
  QFile placeholder(path);
  if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    Abandoned().push_back(std::move(Lock));
    Held.clear();
    return Take(path, why, QString());
  }
  placeholder.close();
  Lock.reset();
  Held.clear();
  return Take(path, why, QString());
}

void TRunLock::Release() {
  Watch.close();
  if (Lock) Lock->unlock();
  Lock.reset();
  Held.clear();
}
