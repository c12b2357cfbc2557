#pragma once
// Whether an open file is still the one its path names: a data file deleted
// (or its folder removed, or replaced) during a run goes on taking writes that
// nobody will ever find.

#include <QFile>

// True while file (open) still has a name and path leads to it.
bool IsStillAtPath(const QFile& file, const QString& path);

// Writes the whole content of file (open for reading and writing) again under
// path, making the folder when it is gone, and reopens file there at the same
// position: what a deletion would have lost is kept. Never replaces a file
// that already has the name (another program's, or another run's). TError
// with the system's message; file stays as it was then.
void RestoreAtPath(QFile& file, const QString& path);
