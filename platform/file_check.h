#pragma once
// A file the program reads must be a regular file of a sane size: opening a
// FIFO blocks until some writer appears, and a link to a device such as
// /dev/zero never ends.

#include <QString>

// Empty when path (links followed) names a regular file of at most maxBytes;
// otherwise the sentence the user reads.
QString CheckReadableRegularFile(const QString& path, qint64 maxBytes);
