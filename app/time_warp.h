#pragma once
// Drives an accelerated simulated run: moves the warp clock on by one data
// event interval at a time and lets the device deliver what became due, N
// times faster than real time, or as fast as the run logic goes (speed 0).
// Each step is one ordinary data event, so blocks keep their normal size.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

#include "platform/warp_clock.h"

class TRecorder;

class TTimeWarp : public QObject {
  Q_OBJECT

public:
  // speed: times real time; 0 = as fast as possible.
  TTimeWarp(TWarpClock& clock, TRecorder& recorder, double speed);
  void Start();
  void Stop() { Timer.stop(); }

private:
  void Step();

  TWarpClock& Clock;
  TRecorder& Recorder;
  double Speed;
  QTimer Timer;
  QElapsedTimer Real;
};

// Speeds a run may have: slower runs would seem to stand still, faster ones
// are what "max" gives anyway.
inline constexpr double MinSpeed = 0.01;
inline constexpr double MaxSpeed = 10000;

// "max" gives 0; a number from MinSpeed to MaxSpeed gives itself; anything else nothing.
std::optional<double> ParseSpeed(const QString& text);
