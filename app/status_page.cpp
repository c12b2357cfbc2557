/*
 * Renders a TRunStatus as an HTML page that reloads itself: a facts table, the last values, a
 * strip picture, the gaps and the latest marks. Text taken from the status is escaped before it
 * goes into the HTML. Non-finite numbers show as "?", and an unknown disk size shows as "unknown".
 */
#include "app/status_page.h"

#include <QStringList>
#include <cmath>

#include "support/kvutil.h"
#include "support/locale_format.h"

namespace {
// A long run may carry many marks; the page shows the latest, the JSON all.
constexpr qsizetype ShownMarks = 50;

QString Escaped(const QString& text) {
  return text.toHtmlEscaped();
}

QString Seconds(double seconds) {
  // Seconds are floored before formatting, so 59.9 shows as 59 seconds.
  return std::isfinite(seconds) ? SecondsToHMS(static_cast<qint64>(std::floor(seconds))) : "?";
}

QString Number(double value, int decimals) {
  return std::isfinite(value) ? FormatFixed(value, decimals) : "?";
}

QString DiskText(qint64 bytes) {
  if (bytes < 0) return "unknown";
  // Sizes are in decimal gigabytes: 2500000000 bytes gives 2.50 GB where the decimal mark is a
  // point.
  return FormatFixed(static_cast<double>(bytes) / 1e9, 2) + " GB";
}

// Both the label and the value are escaped here, so callers pass plain text.
QString Row(const QString& label, const QString& value) {
  return "<tr><th>" + Escaped(label) + "</th><td>" + Escaped(value) + "</td></tr>\n";
}

QString Facts(const TRunStatus& s) {
  QString html = "<table class=\"facts\">\n";
  html += Row("Device", s.Device);
  html += Row("State", RunStateText(s.State));
  html += Row("Started", s.StartedAt.isValid() ? DateTimeText(s.StartedAt) : "-");
  html += Row("Elapsed", Seconds(s.ElapsedSeconds));
  html += Row("Remaining", Seconds(s.RemainingSeconds));
  html +=
      Row("Points", QString::number(s.PointsStored) + " of " + QString::number(s.PointsRequested));
  html += Row("Rate",
              Number(s.MeasuredRateHz, 2) + " Hz measured, " + Number(s.SetRateHz, 2) + " Hz set");
  html += Row("Disk left", DiskText(s.DiskBytesLeft));
  html += Row("Channels", QString::number(s.ChannelCount));
  return html + "</table>\n";
}

QString LastValues(const TRunStatus& s) {
  if (s.LastVolts.isEmpty()) return {};
  QString html = "<h2>Last values</h2>\n<table>\n<tr>";
  // The channel headings count from 1, so the first value is under ch1.
  for (qsizetype k = 0; k < s.LastVolts.size(); ++k) html += QString("<th>ch%1</th>").arg(k + 1);
  html += "</tr>\n<tr>";
  for (const double v : s.LastVolts) html += "<td>" + Escaped(Number(v, 4)) + " V</td>";
  return html + "</tr>\n</table>\n";
}

QString Gaps(const TRunStatus& s) {
  // An empty list still gets its heading and "None", so the section is always on the page.
  if (s.Gaps.isEmpty()) return "<h2>Gaps</h2>\n<p>None.</p>\n";
  QString html =
      "<h2>Gaps</h2>\n<table>\n<tr><th>At</th><th>Length</th><th>Scans</th><th>Cause</th>"
      "<th>Filled</th></tr>\n";
  for (const TStatusGap& gap : s.Gaps) {
    html += "<tr><td>" + Escaped(Seconds(gap.StartSeconds)) + "</td><td>" +
            Escaped(Number(gap.DurationSeconds, 3)) + " s</td><td>" + QString::number(gap.Scans) +
            "</td><td>" + Escaped(gap.Cause) + "</td><td>" + (gap.Filled ? "yes" : "no") +
            "</td></tr>\n";
  }
  return html + "</table>\n";
}

QString Marks(const TRunStatus& s) {
  if (s.Marks.isEmpty()) return "<h2>Marks</h2>\n<p>None.</p>\n";
  QString html = "<h2>Marks</h2>\n";
  // Only the last ShownMarks marks are listed. With 120 marks, first is 70, marks 70 to 119 are
  // shown and a note is added; with 50 or fewer, first is 0 and there is no note.
  const qsizetype first = qMax<qsizetype>(0, s.Marks.size() - ShownMarks);
  if (first > 0) html += QString("<p>The last %1 of %2.</p>\n").arg(ShownMarks).arg(s.Marks.size());
  html += "<table>\n<tr><th>At</th><th>Label</th></tr>\n";
  for (qsizetype i = first; i < s.Marks.size(); ++i) {
    html += "<tr><td>" + Escaped(Seconds(s.Marks[i].Seconds)) + "</td><td>" +
            Escaped(s.Marks[i].Label) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

const char* const Style =
    "body{font-family:sans-serif;margin:1em;color:#111;background:#fff}"
    "table{border-collapse:collapse;margin-bottom:1em}"
    "th,td{border:1px solid #ccc;padding:2px 8px;text-align:left}"
    "table.facts th{background:#f0f0f0}"
    "img{max-width:100%;border:1px solid #ccc}";
}  // namespace

QByteArray StatusPageHtml(const TRunStatus& status, const QString& tokenQuery) {
  // A run without a name takes the program's fixed title.
  const QString title = status.Name.isEmpty() ? QString("Tavrin+d") : status.Name;
  QString html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The meta refresh reloads the page every StatusPageRefreshSeconds, so it follows the run
  // without any script.
  html += QString("<meta http-equiv=\"refresh\" content=\"%1\">\n").arg(StatusPageRefreshSeconds);
  html += "<title>" + Escaped(title) + " - Tavrin+d</title>\n";
  html += QString("<style>") + Style + "</style>\n</head>\n<body>\n";
  html += "<h1>" + Escaped(title) + "</h1>\n";
  html += Facts(status);
  html += LastValues(status);
  // tokenQuery is appended to the picture's address, so the image request carries the same query
  // text as the page; it is escaped because it sits inside an attribute.
  html += "<h2>Channels</h2>\n<p><img src=\"/strips.png" + Escaped(tokenQuery) +
          "\" alt=\"The last minutes of every channel\"></p>\n";
  html += Gaps(status);
  html += Marks(status);
  html += "</body>\n</html>\n";
  return html.toUtf8();
}
