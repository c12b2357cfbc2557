/*
 * Answers the system-facts seam from Qt's system and storage information; the executable's version
 * comes from the build's version constants.
 */
#include "platform/system_facts.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>

#include "platform/version.h"

QString TRealSystemFacts::OsName() {
  return QSysInfo::prettyProductName();
}

QString TRealSystemFacts::KernelVersion() {
  return QSysInfo::kernelVersion();
}

TFileVersion TRealSystemFacts::ExecutableVersion() {
  return {{TavrinVersionMajor, TavrinVersionMinor, TavrinVersionPatch, TavrinVersionTweak}};
}

qint64 TRealSystemFacts::FreeDiskBytes(const QString& path) {
  if (path.trimmed().isEmpty()) return -1;
  // A folder that does not exist yet will be created on the file system of its nearest parent.
  QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
  // Walks up to the nearest existing ancestor, at most 256 levels; a root is its own parent, which
  // ends the walk. With only /data present, /data/new/run measures /data.
  for (int depth = 0; depth < 256 && !info.exists(); ++depth) {
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath()) break;
    info.setFile(parent);
  }
  // -1 means unknown: a blank path, no existing ancestor, or a volume that Qt cannot query.
  if (!info.exists()) return -1;
  const QStorageInfo storage(info.absoluteFilePath());
  if (!storage.isValid() || !storage.isReady()) return -1;
  return storage.bytesAvailable();
}

QString TRealSystemFacts::HostName() {
  return QSysInfo::machineHostName();
}
