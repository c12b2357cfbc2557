#include "platform/file_identity.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool IsStillAtPath(const QFile& file, const QString& path) {
  if (!file.isOpen()) return false;
#ifdef Q_OS_UNIX
  struct stat open {
  }, named{};
  if (::fstat(file.handle(), &open) != 0) return false;
  if (open.st_nlink == 0) return false;
  if (::stat(QFile::encodeName(path).constData(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
  // Windows refuses to delete a file that is open for writing.
  return QFileInfo::exists(path);
#endif
}
