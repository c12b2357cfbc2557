/*
 * Decides whether a path may be read by checking that it exists, then that it is a regular file,
 * then that its size is within the bound. It returns the first failure as a sentence.
 */
#include "platform/file_check.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <QFile>
#else
#include <QFileInfo>
#endif

QString CheckReadableRegularFile(const QString& path, qint64 maxBytes) {
  const QString quoted = QLatin1Char('"') + path + QLatin1Char('"');
  bool exists = false, regular = false;
  qint64 size = 0;
#ifdef Q_OS_UNIX
  struct stat st {};
  // stat follows links, so a link to a FIFO or to /dev/zero is judged by its target. A dangling
  // link counts as missing.
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    exists = true;
    regular = S_ISREG(st.st_mode);
    size = qint64(st.st_size);
  }
#else
  const QFileInfo info(path);
  exists = info.exists();
  regular = info.isFile();
  size = info.size();
#endif
  if (!exists) return QStringLiteral("The file %1 does not exist.").arg(quoted);
  if (!regular)
    return QStringLiteral(
               "%1 is not a regular file (a folder, a device or a pipe); it is not "
               "read.")
        .arg(quoted);
  if (size > maxBytes)
    return QStringLiteral("The file %1 is too large (%2 bytes, at most %3 are read).")
        .arg(quoted)
        .arg(size)
        .arg(maxBytes);
  return QString();
}
