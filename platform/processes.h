#pragma once
// Processes of this machine: /proc on Linux.

#include "platform/seams.h"

// The name of the process whose /proc folder is procDir: its comm, or where
// the kernel cut that short, its executable's file name. Empty when unreadable.
QString ExeNameOf(const QString& procDir);

// The processes other than this one that have node open: those with a link
// in <procRoot>/<pid>/fd whose canonical target is node's canonical path, so
// a link in the ports folder and the tty it names are one port. What cannot
// be read is skipped; a tree larger than any machine's is read only so far.
QList<TProcessEntry> ProcessesHolding(const QString& node,
                                      const QString& procRoot = QStringLiteral("/proc"));

class TSystemProcesses : public TProcesses {
public:
  QList<TProcessEntry> List() override;
  QList<TProcessEntry> PortHolders(const QString& node) override { return ProcessesHolding(node); }
  bool Terminate(qint64 pid) override;
  // High is nice -10; real time is the lowest nice value this user may set.
  // The niceness the process started with is restored by Normal.
  bool SetPriority(TPriorityClass priority, QString* error) override;

private:
  std::optional<int> StartNice;
};
