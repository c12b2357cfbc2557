#pragma once
// Whether an open file is still the one its path names: a data file deleted
// (or its folder removed, or replaced) during a run goes on taking writes that
// nobody will ever find.

#include <QFile>

// True while file (open) still has a name and path leads to it.
bool IsStillAtPath(const QFile& file, const QString& path);
