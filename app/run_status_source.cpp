/*
 * Builds the status snapshot from the recorder and draws the status page's pictures, with a cache
 * for the whole-run overview. MakeRunStatusServer joins them to a TStatusServer through three
 * callbacks. The status callback reads the recorder by reference, so the recorder must outlive the
 * server. The two picture callbacks share one TRunStatusPictures, so the overview cache lasts
 * between requests.
 */
#include "app/run_status_source.h"

#include <cmath>
#include <limits>

#include "app/recorder.h"
#include "app/status_server.h"
#include "display/strips_picture.h"
#include "platform/seams.h"
#include "support/kvutil.h"

TRunStatus RunStatusOf(const TRecorder& recorder) {
  const TRunBuffers& data = recorder.Buffers();
  TRunStatus s;
  s.Name = recorder.Request().BaseName.trimmed();
  s.Device = recorder.Devices().CaptionText();
  // A running recorder takes precedence. A busy recorder that is not running is converting.
  // Otherwise any recorded end means Done, and if there is none, Idle stays.
  if (recorder.IsRunning())
    s.State = recorder.WaitingForDevice() ? TRunState::WaitingForDevice : TRunState::Recording;
  else if (recorder.IsBusy())
    s.State = TRunState::Converting;
  else if (recorder.RunEnd() != TRunEnd::None)
    s.State = TRunState::Done;
  // The divisor falls back to 1 when the rate is zero, which avoids dividing by zero; SetRateHz
  // still reports the raw rate.
  const double rate = data.SampleRate > 0 ? data.SampleRate : 1;
  s.SetRateHz = data.SampleRate;
  s.PointsStored = data.PointsStored;
  s.PointsRequested = data.PointsRequested;
  s.ElapsedSeconds = data.PointsStored / rate;
  // The remaining time stays at zero rather than going negative once more points are stored than
  // requested.
  s.RemainingSeconds = qMax(0, data.PointsRequested - data.PointsStored) / rate;
  // Delivered against the run clock: a device that lags shows here first.
  const double runSeconds = recorder.IsRunning() ? recorder.RunMs() / 1000.0 : 0;
  // Outside a run the measured rate is NaN, which the JSON shows as null and the page as "?".
  s.MeasuredRateHz =
      runSeconds > 0 ? data.PointsStored / runSeconds : std::numeric_limits<double>::quiet_NaN();
  const QString file = recorder.DataFileName();
  s.DiskBytesLeft = file.isEmpty() ? -1 : GetDiskFreeBytes(file);
  s.ChannelCount = data.ChannelCount;
  for (int c = 0; c < data.ChannelCount; ++c) {
    const std::vector<float>& values = data.ChannelData[size_t(c)];
    // The value shown is that of the last stored point; a buffer shorter than the stored count
    // gives NaN instead.
    s.LastVolts << (data.PointsStored > 0 && size_t(data.PointsStored) <= values.size()
                        ? double(values[size_t(data.PointsStored - 1)])
                        : std::numeric_limits<double>::quiet_NaN());
  }
  if (recorder.Files().RecordActive())
    for (const TRunGap& gap : recorder.Files().Record().Gaps) {
      TStatusGap g;
      // A gap is placed at the time of the sample just before it when that sample is in the time
      // buffer, and at its own recorded seconds otherwise. Its length is its scans at the rate, so
      // 50 scans at 10 Hz gives 5 s.
      g.StartSeconds = gap.Sample > 0 && gap.Sample <= qint64(data.TimeData.size())
                           ? data.TimeData[size_t(gap.Sample - 1)]
                           : gap.Seconds;
      g.Scans = gap.Count;
      g.DurationSeconds = gap.Count > 0 ? gap.Count / rate : 0;
      g.Cause = gap.Cause;
      g.Filled = gap.Filled;
      s.Gaps << g;
    }
  for (const TRunBuffers::TMarkTime& mark : data.MarkTimes)
    s.Marks << TStatusMark{mark.Seconds, mark.Label};
  s.StartedAt = recorder.StartedAt();
  return s;
}

QImage TRunStatusPictures::Strips() const {
  return DrawRecentStrips(Recorder.Buffers());
}

QImage TRunStatusPictures::Overview() {
  const TRunBuffers& data = Recorder.Buffers();
  const qint64 now = Seams().Clock->RealMilliseconds();
  // The cached picture is reused when it shows this run and either no point has been added, or the
  // run is still growing and the picture is younger than OverviewEveryMs. A stopped run with new
  // points is drawn again at once.
  const bool sameRun = !Drawn.isNull() && DrawnRun == Recorder.StartedAt();
  const bool unchanged = sameRun && DrawnPoints == data.PointsStored;
  const bool growingAndRecent = sameRun && Recorder.IsRunning() && now - DrawnMs < OverviewEveryMs;
  if (unchanged || growingAndRecent) return Drawn;
  // The span asked for is the whole stored time plus one second: 3600 points at 1 Hz asks for 3601
  // s.
  Drawn = DrawRecentStrips(data, data.PointsStored / qMax(data.SampleRate, 1.0) + 1);
  DrawnMs = now;
  DrawnPoints = data.PointsStored;
  DrawnRun = Recorder.StartedAt();
  return Drawn;
}

std::unique_ptr<TStatusServer> MakeRunStatusServer(const TRecorder& recorder) {
  // Shared ownership lets both picture callbacks hold the same cache.
  auto pictures = std::make_shared<TRunStatusPictures>(recorder);
  return std::make_unique<TStatusServer>([&recorder] { return RunStatusOf(recorder); },
                                         [pictures] { return pictures->Strips(); },
                                         [pictures] { return pictures->Overview(); });
}
