/*
 * Detects that an open data file has lost its name and puts its content back under that name. On
 * Unix, IsStillAtPath compares the open handle with whatever the path leads to now. RestoreAtPath
 * copies the bytes into a new file at the path and reopens the QFile there, so later writes land
 * in the named file.
 */
#include "platform/file_identity.h"

#include <QDir>
#include <QFileInfo>

#include "platform/errors.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool IsStillAtPath(const QFile& file, const QString& path) {
  if (!file.isOpen()) return false;
#ifdef Q_OS_UNIX
  struct stat open {
  }, named{};
  if (::fstat(file.handle(), &open) != 0) return false;
  // A link count of zero means every name of the open file is gone, whatever the path now leads
  // to.
  if (open.st_nlink == 0) return false;
  if (::stat(QFile::encodeName(path).constData(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
  // Windows refuses to delete a file that is open for writing.
  return QFileInfo::exists(path);
#endif
}

void RestoreAtPath(QFile& file, const QString& path) {
  if (!file.isOpen()) throw TError(QStringLiteral("The file is not open."));
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) throw TError(QStringLiteral("Cannot create the folder ") + folder);
  QFile copy(path);
  // NewOnly makes the open fail when any file already has the name, so an existing file is never
  // overwritten.
  if (!copy.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
    throw TError(QFileInfo::exists(path) ? QStringLiteral("Another file has taken the name ") +
                                               QDir::toNativeSeparators(path)
                                         : copy.errorString());
  // Only the bytes before the current position are copied. At position 3,000,000 that is two full
  // 1 MiB chunks and one chunk of 902,848 bytes.
  const qint64 end = file.pos();
  try {
    if (!file.seek(0)) throw TError(file.errorString());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < end;) {
      const qint64 got = file.read(chunk.data(), qMin<qint64>(chunk.size(), end - done));
      if (got <= 0)
        throw TError(got < 0 ? file.errorString() : QStringLiteral("Unexpected end of file"));
      for (qint64 put = 0; put < got;) {
        const qint64 written = copy.write(chunk.constData() + put, got - put);
        if (written <= 0) throw TError(copy.errorString());
        put += written;
      }
      done += got;
    }
  } catch (const TError&) {
    file.seek(end);
    copy.close();
    copy.remove();
    throw;
  }
  // From here on the writes go to the file that has the name.
  const QIODevice::OpenMode mode = file.openMode() & ~QIODevice::Truncate;
  copy.close();
  file.close();
  file.setFileName(path);
  if (!file.open(mode) || !file.seek(end)) throw TError(file.errorString());
}
