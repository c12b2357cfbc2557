/*
 * Turns a TRunStatus snapshot into the JSON object that the status page serves. The enum states
 * become fixed strings, non-finite numbers become null, and the start time carries its UTC offset.
 */
#include "app/run_status.h"

#include <QJsonArray>
#include <cmath>

QString RunStateText(TRunState state) {
  switch (state) {
    case TRunState::Idle:
      return "idle";
    case TRunState::Recording:
      return "recording";
    case TRunState::WaitingForDevice:
      return "waiting_for_device";
    case TRunState::Converting:
      return "converting";
    case TRunState::Done:
      return "done";
  }
  // A value outside the enum is reported as idle.
  return "idle";
}

namespace {
// JSON has no NaN or infinity; Qt would write them as null anyway, but say so here.
QJsonValue Number(double value) {
  // A NaN from a channel without a value yet, or from a rate that is not measured, reaches scripts
  // as null.
  return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Qt writes a local time without its offset, which a reader elsewhere cannot place.
QString StartedAtText(const QDateTime& at) {
  if (!at.isValid()) return {};
  // Converting to a time with the same fixed offset keeps the instant, but it makes the ISO text
  // end in the offset, such as +02:00. An invalid time gives the empty text.
  return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
}  // namespace

QJsonObject StatusJson(const TRunStatus& status) {
  QJsonArray volts;
  for (const double v : status.LastVolts) volts.append(Number(v));
  QJsonArray gaps;
  for (const TStatusGap& gap : status.Gaps) {
    gaps.append(QJsonObject{{"start_s", Number(gap.StartSeconds)},
                            {"duration_s", Number(gap.DurationSeconds)},
                            {"scans", gap.Scans},
                            {"cause", gap.Cause},
                            {"filled", gap.Filled}});
  }
  QJsonArray marks;
  for (const TStatusMark& mark : status.Marks) {
    marks.append(QJsonObject{{"time_s", Number(mark.Seconds)}, {"label", mark.Label}});
  }
  return QJsonObject{
      {"name", status.Name},
      {"device", status.Device},
      {"state", RunStateText(status.State)},
      {"elapsed_s", Number(status.ElapsedSeconds)},
      {"remaining_s", Number(status.RemainingSeconds)},
      {"points_stored", status.PointsStored},
      {"points_requested", status.PointsRequested},
      {"measured_rate_hz", Number(status.MeasuredRateHz)},
      {"set_rate_hz", Number(status.SetRateHz)},
      {"disk_bytes_left", status.DiskBytesLeft},
      {"channel_count", status.ChannelCount},
      {"last_volts", volts},
      {"gaps", gaps},
      {"marks", marks},
      {"started_at", StartedAtText(status.StartedAt)},
  };
}
