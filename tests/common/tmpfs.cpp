/*
 * Mounts a size-limited tmpfs on a temporary folder so that tests can run a disk full. When
 * mounting fails, Why holds the reason and IsMounted stays false. Fill writes zero-filled filler
 * files until about `free` bytes remain, and Unfill removes every filler made so far. The
 * destructor detaches the mount.
 */
#include "common/tmpfs.h"

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
const char* const FillerPattern = ".filler%1";
}

TTmpfs::TTmpfs(qint64 bytes) {
  if (!Folder.isValid()) {
    Why = "no temporary folder to mount a tmpfs on: " + Folder.errorString().toStdString();
    return;
  }
  const QByteArray target = QFile::encodeName(Folder.path());
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    // errno is saved before strerror and the string building can change it.
    const int error = errno;
    Why = "a tmpfs cannot be mounted on " + target.toStdString() + " (" + std::strerror(error) +
          (error == EPERM ? "; mounting needs root" : "") + ")";
    return;
  }
  IsMounted = true;
}

TTmpfs::~TTmpfs() {
  // Detached even while a test still holds a file open in it; the folder is
  // then empty and goes with Folder.
  if (IsMounted) ::umount2(QFile::encodeName(Folder.path()).constData(), MNT_DETACH);
}

qint64 TTmpfs::Available() const {
  return QStorageInfo(Folder.path()).bytesAvailable();
}

qint64 TTmpfs::Fill(qint64 free) {
  // Without a mount nothing is written, and the current free space is returned.
  if (!IsMounted) return Available();
  // The floor of 1 keeps the division below from dividing by zero.
  const qint64 block = std::max(1, QStorageInfo(Folder.path()).blockSize());
  QFile filler(filePath(QString::fromLatin1(FillerPattern).arg(Fillers++)));
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Available();
  const QByteArray chunk(64 * 1024, '\0');
  for (;;) {
    const qint64 excess = Available() - free;
    // Whole blocks only, so that no more than asked is taken.
    const qint64 bytes = std::min<qint64>(chunk.size(), excess / block * block);
    // A short write means the filesystem is full, so the loop ends there.
    if (bytes <= 0 || filler.write(chunk.constData(), bytes) != bytes) break;
  }
  return Available();
}

void TTmpfs::Unfill() {
  // Fillers is never reset, so a later Fill keeps counting and its file is still removed here.
  for (int i = 0; i < Fillers; ++i)
    QFile::remove(filePath(QString::fromLatin1(FillerPattern).arg(i)));
}
