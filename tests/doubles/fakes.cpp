/*
 * Fakes for the process table and disk queries: each call records its argument before answering
 * from the settable fields.
 */
#include "doubles/fakes.h"

bool TFakeProcesses::Terminate(qint64 pid) {
  Terminated << pid;
  for (int i = 0; i < Table.size(); ++i) {
    if (Table[i].Pid != pid) continue;
    // A listed survivor stays in the table and the call fails, though its pid is still recorded as
    // asked to end.
    if (Survivors.contains(Table[i].ExeName)) return false;
    Table.removeAt(i);
    return true;
  }
  return false;
}

QList<TProcessEntry> TFakeProcesses::PortHolders(const QString& node) {
  HolderQueries << node;
  return Holders.value(node);
}

bool TFakeProcesses::SetPriority(TPriorityClass priority, QString* error) {
  Priorities << priority;
  if (RefusePriority && error) *error = "Permission denied";
  return !RefusePriority;
}

qint64 TFixedSystemFacts::FreeDiskBytes(const QString& path) {
  ++FreeDiskQueries;
  // The first key in map order that prefixes the path wins; with none, FreeBytes answers.
  for (auto it = FreeBytesByPath.cbegin(); it != FreeBytesByPath.cend(); ++it)
    if (path.startsWith(it.key())) return it.value();
  return FreeBytes;
}
