#pragma once
// A run at a glance, for a window seen from across the room: the title names
// the file and what the run is doing, a status pane the time left and the
// room left on the disk.

#include <QString>

#include "app/run_status.h"

// "NAME - recording - PROGRAM"; the program's name alone when no run was made.
QString RunWindowTitle(const QString& dataFile, TRunState state);
// "Left 0:12:34, disk 12.3 GB free"; the disk part left out when unknown.
QString RunLeftText(qint64 secondsLeft, qint64 diskBytesFree);
