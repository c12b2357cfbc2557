#pragma once
// A run whose recording device went away: how long it waits for the device
// to come back, when the next attempt to open it is due, what the wait says,
// and the stretch without data, filled so that every later sample keeps its
// true time. The run logic does the opening; this class only decides.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "acq/run_buffers.h"

class TRunFiles;

class TDeviceResume {
public:
  static constexpr qint64 RetryEveryMs = 1000;

  // 0: a lost device ends the run.
  void SetMinutes(int minutes) { Minutes = minutes > 0 ? minutes : 0; }
  int WaitMinutes() const { return Minutes; }
  bool Enabled() const { return Minutes > 0; }

  // The device went away at clock time nowMs (wall time at); the wait begins.
  void Lost(qint64 nowMs, const QDateTime& at);
  bool Waiting() const { return IsWaiting; }
  // What the run does now.
  enum class TStep { Wait, Retry, GiveUp };
  TStep Poll(qint64 nowMs);
  // Attempts made since the loss.
  int Attempts() const { return Tries; }
  // "Device lost at 14:12:58 - waiting for it (5 min left)".
  QString WaitText(qint64 nowMs) const;
  // The text to show now, when it differs from the last one shown; else empty.
  QString NewWaitText(qint64 nowMs);
  // The device is back, or the run ended: no more waiting.
  void End() { IsWaiting = false; }
  const QDateTime& LostAt() const { return LostTime; }

  // Scans due at runMs into the run at rate, less those already had: the
  // stretch to fill on the return. Never negative. nearest: a new stream's
  // first scan, due at runMs, takes the slot nearest its time; else the
  // device counts on and the next slot is its.
  static qint64 ScansToFill(qint64 runMs, double rate, qint64 scansHad, bool nearest = false);

  // Stores scans instants after the newest stored, each channel holding its
  // last value (0 before any), stepSeconds apart, into the buffers and the
  // data file; no more than the run requested. The instants stored. TError
  // when the file refuses them (the buffers then hold what the file holds).
  static qint64 FillHeld(TRunBuffers& buffers, TRunFiles& files, qint64 scans, double stepSeconds,
                         std::vector<float>& work);

private:
  int Minutes = 0;
  bool IsWaiting = false;
  qint64 LostMs = 0;
  qint64 LastTryMs = 0;
  int Tries = 0;
  QDateTime LostTime;
  QString Shown;
};
