/*
 * Reads the Linux process tree to list processes, find those holding a serial port open, stop a
 * process and change this process's priority. ProcessesHolding scans each numeric folder's fd
 * links and names each holder through ExeNameOf. SetPriority records the niceness it sees on its
 * first call so that Normal can return to it.
 */
#include "platform/processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {
// The kernel keeps only the first 15 bytes of a name in comm.
constexpr int CommLength = 15;
// More processes and open files than a machine has: bound what a corrupt or
// hostile tree can make us read.
constexpr int MaxProcessEntries = 1 << 16;
constexpr int MaxOpenFiles = 1 << 20;
}  // namespace

QString ExeNameOf(const QString& procDir) {
  QFile comm(procDir + QStringLiteral("/comm"));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
  // A name shorter than 15 characters was not cut, so it is complete.
  if (name.size() < CommLength) return name;
  // A cut name: the executable's own file name, or else the first argument's.
  const QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
  if (!exe.isEmpty()) return QFileInfo(exe).fileName();
  QFile cmdline(procDir + QStringLiteral("/cmdline"));
  if (cmdline.open(QIODevice::ReadOnly)) {
    const QByteArray arg0 = cmdline.readAll().split('\0').value(0);
    if (!arg0.isEmpty()) return QFileInfo(QString::fromLocal8Bit(arg0)).fileName();
  }
  return name;
}

QList<TProcessEntry> ProcessesHolding(const QString& node, const QString& procRoot) {
  QList<TProcessEntry> holders;
  // Comparing canonical paths makes a link and its target count as one file. A node that does not
  // resolve has no holders.
  const QString target = QFileInfo(node).canonicalFilePath();
  if (target.isEmpty()) return holders;
  const qint64 self = QCoreApplication::applicationPid();
  int entries = 0;
  int files = 0;
  QDirIterator processes(procRoot, QDir::Dirs | QDir::NoDotAndDotDot);
  // entries counts process folders and files counts fd entries across all processes, so both caps
  // hold for the whole scan.
  while (processes.hasNext() && entries++ < MaxProcessEntries && files < MaxOpenFiles) {
    const QString dir = processes.next();
    bool isPid = false;
    const qint64 pid = processes.fileName().toLongLong(&isPid);
    if (!isPid || pid <= 0 || pid == self) continue;
    QDirIterator fds(dir + QStringLiteral("/fd"),
                     QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    while (fds.hasNext() && files++ < MaxOpenFiles) {
      if (QFileInfo(fds.next()).canonicalFilePath() != target) continue;
      holders.append({pid, ExeNameOf(dir)});
      // One match is enough: the break lists each process once, however many handles it has on the
      // node.
      break;
    }
  }
  return holders;
}

QList<TProcessEntry> TSystemProcesses::List() {
  QList<TProcessEntry> list;
#ifdef Q_OS_LINUX
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid) continue;
    const QString name = ExeNameOf(proc.filePath(entry));
    if (!name.isEmpty()) list.append({pid, name});
  }
#endif
  return list;
}

bool TSystemProcesses::Terminate(qint64 pid) {
#ifdef Q_OS_UNIX
  // The pid must be positive, because kill with 0 or a negative pid signals a whole process group.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
#else
  Q_UNUSED(pid);
  return false;
#endif
}

bool TSystemProcesses::SetPriority(TPriorityClass priority, QString* error) {
#ifdef Q_OS_UNIX
  // getpriority can return -1 as a real value, so only errno tells a failure apart. errno is
  // therefore cleared before the call.
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, 0);
  if (!StartNice && errno == 0) StartNice = current;
  const int start = StartNice.value_or(0);
  int failure = 0;
  const auto set = [&failure](int nice) {
    if (::setpriority(PRIO_PROCESS, 0, nice) == 0) return true;
    failure = errno;
    return false;
  };
  switch (priority) {
    case TPriorityClass::Normal:
      if (set(start)) return true;
      break;
    case TPriorityClass::High:
      if (set(-10)) return true;
      break;
    case TPriorityClass::RealTime: {
      if (set(-20)) return true;
      // Without privilege RLIMIT_NICE allows nice values down to 20 - limit.
      rlimit limit{};
      if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const int lowest = 20 - static_cast<int>(limit.rlim_cur);
        if (lowest < start && set(lowest)) return true;
      }
      break;
    }
  }
  // failure holds the errno of the last setpriority call that failed.
  if (error) *error = QString::fromLocal8Bit(std::strerror(failure));
  return false;
#else
  Q_UNUSED(priority);
  if (error) *error = QStringLiteral("not supported");
  return false;
#endif
}
