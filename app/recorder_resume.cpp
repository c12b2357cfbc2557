// A run whose recording device went away waits for it (TDeviceResume says
// how long and when to try), opens it again and goes on; the stretch without
// data is filled so that every later sample keeps its true time.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "amp/amplifier_link.h"
#include "app/recorder.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace {
// Frame reads after the amplifier was started again: its first frame says it is back.
constexpr int AmplifierBackReads = 20;
// The amplifier's wait gives the window this long between its looks at the clock.
constexpr int WaitSliceMs = 20;

// Runs a nested event loop for ms milliseconds, so the window keeps handling events while the
// amplifier wait pauses between polls.
void LetEventsRun(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
}  // namespace

bool TRecorder::CanResumeDataq() const {
  // Resuming needs all four: resume enabled, a sampler, a DATAQ device and a control that supports
  // resuming.
  return Resume.Enabled() && Sampler() && Sampler()->IsDataqDevice() && Control().CanResume();
}

// Records the moment of loss in Resume and marks the last stored sample as "device lost". A DATAQ
// device is stopped and ResumeTimer drives PollDataqResume. An amplifier's wait is instead driven
// by the loop in WaitForAmplifier.
void TRecorder::BeginDeviceWait(const QString& reason) {
  TClock& clock = *Seams().Clock;
  Resume.Lost(clock.Milliseconds(), clock.Now());
  Log(reason);
  Log(Format("%8d: Device lost after sample %d; waiting up to %d min for it",
             {RunMs(), PointsStored, Resume.WaitMinutes()}));
  PlaceMarkAt(PointsStored, 0, QStringLiteral("device lost"));
  if (Sampler()->IsDataqDevice()) {
    Control().DataqStop();
    ResumeTimer.start();
  }
  View.ShowDeviceWait(true);
  ShowWait();
}

void TRecorder::ShowWait() {
  if (const QString text = Resume.NewWaitText(Seams().Clock->Milliseconds()); !text.isEmpty())
    ShowStatus(text, false);
}

// The wait state, timer and wait display are cleared before DeviceLost, which is passed the
// reason.
void TRecorder::GiveUpWaiting(const QString& reason) {
  Resume.End();
  ResumeTimer.stop();
  View.ShowDeviceWait(false);
  DeviceLost(reason);
}

// Timer slot. It stops the timer once there is no wait, no sampler, or the run is no longer
// running.
void TRecorder::PollDataqResume() {
  if (!Resume.Waiting() || !Sampler() || Sampler()->Running != 1) {
    ResumeTimer.stop();
    return;
  }
  switch (Resume.Poll(Seams().Clock->Milliseconds())) {
    case TDeviceResume::TStep::GiveUp:
      GiveUpWaiting(
          Format("The recording device did not come back within %d min.", {Resume.WaitMinutes()}));
      return;
    case TDeviceResume::TStep::Retry:
      // On a successful resume, DeviceBack fills the gap and the sampler skips the same number of
      // scans, so its count stays in line with the stored samples. A failed retry falls through to
      // refresh the wait text.
      if (Control().DataqResume()) {
        const qint64 filled = DeviceBack(Sampler()->PointCount(), Control().ResumedMsAgo());
        if (filled > 0) Sampler()->SkipScans(filled);
        return;
      }
      break;
    case TDeviceResume::TStep::Wait:
      break;
  }
  ShowWait();
}

qint64 TRecorder::DeviceBack(qint64 scansHad, std::optional<qint64> beganMsAgo) {
  Resume.End();
  ResumeTimer.stop();
  View.ShowDeviceWait(false);
  // The quint32 cast takes the tick difference modulo 2^32, so a counter that has wrapped still
  // gives the elapsed milliseconds. Time since the device came back is subtracted; a negative
  // value counts as zero.
  const qint64 runMs = qint64(quint32(Seams().Clock->TickCount() - Sampler()->StartTick)) -
                       qMax<qint64>(beganMsAgo.value_or(0), 0);
  // step is seconds per scan, so ScansToFill is given the rate 1/step. A step of zero or less
  // fills nothing.
  const double step = Sampler()->ElapsedSeconds(1);
  const qint64 due =
      step > 0 ? TDeviceResume::ScansToFill(runMs, 1 / step, scansHad, beganMsAgo.has_value()) : 0;
  const int first = PointsStored;
  qint64 filled = 0;
  try {
    filled = TDeviceResume::FillHeld(*this, RunFiles, due, step, Output);
  } catch (const std::exception& e) {
    // If filling throws, the part still missing is recorded as a gap and the run ends as a write
    // failure; -1 tells callers it failed.
    AddGap(PointsStored, due - (PointsStored - first), "device lost");
    WriteFailed(ErrorMessage(e));
    return -1;
  }
  AddGap(first, filled, QStringLiteral("device lost"), false, true);
  if (filled > 0) View.BlockStored(first, PointsStored - 1);
  Log(Format("%8d: Device back after %d attempts", {RunMs(), Resume.Attempts()}));
  PlaceMarkAt(PointsStored, 0, QStringLiteral("device back"));
  ShowStatusTimed(QStringLiteral("Device back - the recording goes on"), false);
  return filled;
}

// Blocks in a loop while the sampler runs. It returns true when a frame arrives and DeviceBack
// succeeds, and false when the wait runs out (reason is extended) or the run stops. The first
// frame is left in frame for the caller.
bool TRecorder::WaitForAmplifier(TAmplifierLink& link, QString& reason, QString& frame) {
  BeginDeviceWait(reason);
  link.CloseAmplifierPort();
  TClock& clock = *Seams().Clock;
  while (Sampler()->Running == 1) {
    switch (Resume.Poll(clock.Milliseconds())) {
      case TDeviceResume::TStep::GiveUp:
        Resume.End();
        reason += Format(" It did not come back within %d min.", {Resume.WaitMinutes()});
        return false;
      case TDeviceResume::TStep::Retry:
        link.OpenAmplifierPort(Sampler()->ComPortNumber());
        if (!link.PortFailed()) {
          link.StartAmplifier();
          // Tries up to AmplifierBackReads reads, stopping at the first frame or a port failure.
          // Events are processed between reads.
          for (int i = 0; i < AmplifierBackReads && frame.isEmpty() && !link.PortFailed(); ++i) {
            frame = link.ReadAmplifierFrame();
            QCoreApplication::processEvents();
          }
        }
        if (!frame.isEmpty() && Sampler()->Running == 1) return DeviceBack(PointsStored, 0) >= 0;
        frame.clear();
        link.CloseAmplifierPort();
        break;
      case TDeviceResume::TStep::Wait:
        LetEventsRun(WaitSliceMs);
        break;
    }
    ShowWait();
  }
  Resume.End();
  return false;
}
