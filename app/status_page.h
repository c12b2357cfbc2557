#pragma once
// The status page as a browser shows it: one HTML document with its style
// inline and no script, which the browser reloads by itself. Its only other
// address is the strips picture of the same server.

#include <QByteArray>
#include <QString>

#include "app/run_status.h"

inline constexpr int StatusPageRefreshSeconds = 5;

// tokenQuery: "" or "?token=..." for the picture's address, as the page itself
// was reached.
QByteArray StatusPageHtml(const TRunStatus& status, const QString& tokenQuery);
