#pragma once
// Serial doubles for timing rules read off the manual clock instead of a watch.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <memory>

#include "doubles/manual_clock.h"
#include "platform/seams.h"

// The real ports (a pty in a test), with every wait that runs out charged to
// the manual clock while it is the clock in force: the waits a silent line
// costs show on the clock as the code under test counts them.
class TClockedRealPorts : public TSerialPorts {
public:
  TClockedRealPorts(TSerialPorts& real, TManualClock& clock) : Real(real), Clock(clock) {}
  std::unique_ptr<TSerialPort> Create() override;

private:
  TSerialPorts& Real;
  TManualClock& Clock;
};

// A device that lives on the manual clock: Device gives the bytes it sends at
// the times in (from, to], milliseconds counted from the port's opening (from
// is -1 at first, so bytes at 0 come at once). A wait moves the clock on a
// millisecond at a time until bytes come or the wait runs out, so nothing
// here takes real time and every port of one object plays the same device.
class TClockedDevicePorts : public TSerialPorts {
public:
  explicit TClockedDevicePorts(TManualClock& clock) : Clock(clock) {}

  std::function<QByteArray(qint64 from, qint64 to)> Device;
  // The line fails (the peer is gone) at this time after the opening; -1: never.
  qint64 FailAtMs = -1;
  QByteArray Sent;  // every byte the host wrote

  std::unique_ptr<TSerialPort> Create() override;

  // A device that sends each chunk at its time.
  static std::function<QByteArray(qint64, qint64)> Chunks(QList<QPair<qint64, QByteArray>> chunks);
  // A device that sends nth(n) at n x periodMs after the opening, for ever.
  static std::function<QByteArray(qint64, qint64)> Every(qint64 periodMs,
                                                         std::function<QByteArray(qint64 n)> nth);

private:
  class TPort;
  TManualClock& Clock;
};
