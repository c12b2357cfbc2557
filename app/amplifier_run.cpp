// The Orca8x amplifier has no data event: its run loop reads the frames
// itself and hands every tenth frame group to the data handler.
#include <QCoreApplication>
#include <utility>

#include "amp/amplifier_link.h"
#include "app/recorder.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace {
// Frames come every 10 ms; a second without one means the amplifier is gone.
constexpr qint64 AmplifierSilenceMs = 1000;
constexpr int FramesPerBlock = 10;
}  // namespace

void TRecorder::RunAmplifier() {
  RaisePriority();
  SampleRate = 100.0;
  View.RunStarting(-6.144, 6.144);
  TClock& clock = *Seams().Clock;
  StartTime = clock.Now();
  StartTicks = clock.TickCount();
  ShowStatusTimed(Format("Recording started %s", {DateTimeText(StartTime)}), false);
  Log(QString(54, QLatin1Char('-')));
  Log(Format("Orca8x measurement starts %s (%d)", {DateTimeText(StartTime), StartTicks}));
  GapTimes.clear();
  BeginRunRecord();
  Comment1Text = FormatHeaderLine(StartTime, RecTimeHours(), SampleRate);
  View.SetComment1(Comment1Text);
  ShowRunFields();
  View.SetRunState(true);
  Sampler()->Running = 1;
  RunActive = true;
  Ending = TRunEnd::None;
  Sampler()->ClearData();
  Sampler()->ClearTimes();
  double t = 0.0;
  int frames = 0;

  TAmplifierLink link;
  link.CommLog = CommLog;
  QString lost;
  try {
    link.OpenAmplifierPort(Sampler()->ComPortNumber());
    link.StartAmplifier();
    Sampler()->StartTick = clock.TickCount();
    qint64 lastFrame = clock.Milliseconds();
    QString pending;  // the first frame of an amplifier that came back
    while (Sampler()->Running == 1) {
      const QString frame =
          pending.isEmpty() ? link.ReadAmplifierFrame() : std::exchange(pending, {});
      if (frame.isEmpty()) {
        // Nothing came within the frame time-out: let STOP and the window
        // through, and notice a port that failed or went silent.
        QString why;
        if (link.PortFailed()) {
          // The system's reason ("Inappropriate ioctl for device") means nothing
          // to a lab user: it goes to the log only.
          Log("Amplifier port error: " + link.PortError());
          why = QStringLiteral(
              "The connection to the amplifier was lost: its USB cable or adapter may have "
              "been unplugged.");
        } else if (clock.Milliseconds() - lastFrame > AmplifierSilenceMs) {
          why = QStringLiteral("The amplifier stopped sending data.");
        }
        if (why.isEmpty()) {
          QCoreApplication::processEvents();
          continue;
        }
        if (!Resume.Enabled()) {
          lost = why;
          break;
        }
        // The frames in hand are the last before the loss: stored, they give
        // the values the stretch without data holds.
        if (frames > 0) {
          DataqSdk1NewData(AmpValues.Count() * frames);
          Sampler()->ClearTimes();
          Sampler()->ClearData();
          frames = 0;
        }
        if (!IsRunning()) break;
        const int had = PointsStored;
        if (!WaitForAmplifier(link, why, pending)) {
          lost = why;
          break;
        }
        t += double(PointsStored - had) * 0.01;
        lastFrame = clock.Milliseconds();
        continue;
      }
      lastFrame = clock.Milliseconds();
      Sampler()->StopTick = clock.TickCount();
      ParseAmplifierFrame(frame, ChannelCount, AmpValues);
      Sampler()->AddTime(t);
      for (int j = 0; j < AmpValues.Count(); ++j) Sampler()->AddValue(j, AmpValues.Get(j));
      if (++frames == FramesPerBlock) {
        DataqSdk1NewData(AmpValues.Count() * FramesPerBlock);
        Sampler()->ClearTimes();
        Sampler()->ClearData();
        frames = 0;
      }
      t += 0.01;
    }
  } catch (const std::exception& e) {
    lost = "Amplifier run failed: " + ErrorMessage(e);
  }
  link.StopAmplifier();
  link.CloseAmplifierPort();
  if (!lost.isEmpty() && IsRunning()) DeviceLost(lost);
}

void TRecorder::DeviceLost(const QString& reason) {
  // The reason is said once, in the box; the status pane only names the state
  // (the terminal prints both).
  Log(reason);
  ShowStatus(QStringLiteral("Recording device lost"), false);
  Seams().Dialogs->Message(reason +
                           "\rThe recording has been stopped; the data recorded so far are kept.");
  AbortRun(TRunEnd::DeviceLost, TQuestion::ConvertAfterDeviceLost);
}
