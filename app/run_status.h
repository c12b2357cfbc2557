#pragma once
// What a run looks like from outside at one moment: the value the status page
// serves, taken from the run on each request. StatusJson's keys are published
// (README, man page) for scripts that watch a run: keys may be added, never
// renamed, dropped or given another type.
//
// StatusJson keys (numbers are JSON numbers, times in seconds of run time):
//   name              string   base file name of the recording
//   device            string   the recording device as the status bar shows it
//   state             string   "idle", "recording", "waiting_for_device", "converting", "done"
//   elapsed_s         number   time recorded so far
//   remaining_s       number   time left until the run's end
//   points_stored     integer  scans stored
//   points_requested  integer  scans the whole run asks for
//   measured_rate_hz  number   scans per second as delivered
//   set_rate_hz       number   scans per second asked of the device
//   disk_bytes_left   integer  free bytes where the recording goes; -1 unknown
//   channel_count     integer
//   last_volts        array    last value of each channel in volts; null for none yet
//   gaps              array    of {start_s, duration_s, scans, cause, filled (boolean)}
//   marks             array    of {time_s, label}
//   started_at        string   ISO 8601 with the UTC offset; "" before the start

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

enum class TRunState { Idle, Recording, WaitingForDevice, Converting, Done };

// The state's text in StatusJson.
QString RunStateText(TRunState state);

struct TStatusGap {
  double StartSeconds = 0;
  double DurationSeconds = 0;
  qint64 Scans = 0;
  QString Cause;
  bool Filled = false;  // the stretch was filled so that later samples keep their time
};

struct TStatusMark {
  double Seconds = 0;
  QString Label;
};

struct TRunStatus {
  QString Name;
  QString Device;
  TRunState State = TRunState::Idle;
  double ElapsedSeconds = 0;
  double RemainingSeconds = 0;
  qint64 PointsStored = 0;
  qint64 PointsRequested = 0;
  double MeasuredRateHz = 0;
  double SetRateHz = 0;
  qint64 DiskBytesLeft = -1;
  int ChannelCount = 0;
  QList<double> LastVolts;  // one per channel; NaN for a channel without a value yet
  QList<TStatusGap> Gaps;
  QList<TStatusMark> Marks;
  QDateTime StartedAt;  // invalid before the start
};

QJsonObject StatusJson(const TRunStatus& status);
