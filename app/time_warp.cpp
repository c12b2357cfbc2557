#include "app/time_warp.h"

#include "app/recorder.h"

TTimeWarp::TTimeWarp(TWarpClock& clock, TRecorder& recorder, double speed)
    : Clock(clock), Recorder(recorder), Speed(speed) {
  connect(&Timer, &QTimer::timeout, this, &TTimeWarp::Step);
}

void TTimeWarp::Start() {
  Real.start();
  // At a fixed speed the timer only needs to come round about once per step.
  const int step = qMax(Recorder.EventIntervalMs(), 1);
  Timer.start(Speed > 0 ? qBound(1, int(step / Speed), 100) : 0);
}

void TTimeWarp::Step() {
  const qint64 step = qMax(Recorder.EventIntervalMs(), 1);
  // As fast as possible: one event per pass of the event loop, so that Ctrl-C
  // and the progress line still get their turn.
  if (Speed <= 0) {
    Clock.Advance(step);
    Recorder.PollDevice();
    return;
  }
  const double due = double(Real.elapsed()) * Speed;
  for (int i = 0; i < 100 && double(Clock.ElapsedMs() + step) <= due && Recorder.IsRunning(); ++i) {
    Clock.Advance(step);
    Recorder.PollDevice();
  }
}

std::optional<double> ParseSpeed(const QString& text) {
  if (text.compare("max", Qt::CaseInsensitive) == 0) return 0.0;
  bool ok = false;
  const double speed = text.trimmed().toDouble(&ok);  // C notation, no group separators
  if (!ok || !(speed >= MinSpeed && speed <= MaxSpeed)) return std::nullopt;
  return speed;
}
