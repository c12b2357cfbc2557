// The end of a run: stop, abort, device errors, the log and the conversion;
// and the status texts.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "acq/dataq_control.h"
#include "acq/models.h"
#include "app/recorder.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/text_file.h"

// ---- stop, abort and device errors -----------------------------------------

void TRecorder::EndRun(const TEnding& ending) {
  // Stored first, because CloseRun reads it to choose the closing state.
  Ending = ending.End;
  if (IsRunning()) StopMeasurement();
  QString warning;
  // Either the statistics are logged at the given time, with their warning shown last, or only the
  // log is saved.
  if (ending.StatisticsAtMs)
    warning = LogStatistics(*ending.StatisticsAtMs);
  else
    SaveMeasurementLog();
  // With a question to offer, conversion happens only if points exist and the user agrees; Offered
  // is set even when the user declines. Without one, the recording is converted unless an offer
  // was already made, which is how EndForFullDisk converts without asking.
  if (ending.Offer) {
    if (HasRecordedPoints()) {
      Offered = true;
      if (View.Ask(*ending.Offer)) ConvertRecording();
    }
  } else if (!Offered) {
    Offered = true;
    ConvertRecording();
  }
  // Closed after the conversion, so the record describes the finished files.
  CloseRun();
  // Said when the run's files are finished and settled, so that nobody needs
  // to be there overnight for them.
  if (!ending.Message.isEmpty()) Seams().Dialogs->Message(ending.Message);
  if (!warning.isEmpty()) Seams().Dialogs->Information(warning);
  View.RunClosed();
}

void TRecorder::WriteFailed(const QString& message) {
  ShowStatus("File error (data): " + message, true);
  Seams().Dialogs->Message("Error writing file (data):\r" + message +
                           "\rThe recording has been stopped; the data written so far are kept.");
  // Ends the run with the question that offers conversion after a file error.
  AbortRun(TRunEnd::WriteError, TQuestion::ConvertAfterFileError);
}

void TRecorder::DataqSdk1ControlError(int code) {
  if (!Sampler()) return;
  // A lost device's error is the reason to wait for it, not to end the run.
  if (Resume.Waiting()) return;
  if (code == DeviceLostCode && Sampler()->Running == 1 && CanResumeDataq()) {
    ShowStatusTimed(Format("Control error: %d", {code}), true);
    BeginDeviceWait(Format(
        "The recording device was lost (control error %d): it may have been unplugged.", {code}));
    return;
  }
  Sampler()->AddControlError(QString::number(code));
  ShowStatusTimed(Format("Control error: %d", {code}), true);
  if (const QString detail = Control().ErrorDetail(); !detail.isEmpty())
    ShowStatusTimed(detail, true);
  // In demo mode the error is recorded and shown but the run goes on. Otherwise a running run is
  // aborted.
  if (Sampler()->IsDemo) {
    Log("Ignored (demomode)");
    return;
  }
  if (Sampler()->Running == 1) AbortRun(TRunEnd::ControlError, TQuestion::ConvertAfterControlError);
}

void TRecorder::DataqSdk1OverRun() {
  ShowStatusTimed("Data overrun", true);
  if (Sampler()) Sampler()->AddOverrun();
  ShowOverruns();
  if (Sampler() && Sampler()->Running == 1) {
    // The gap uses the scans the control reports lost when it knows them. Otherwise it estimates
    // the gap from the run clock.
    if (const std::optional<qint64> lost = Control().ScansLostAtOverRun()) {
      AddGap(PointsStored, *lost, "device overrun");
      return;
    }
    // How many the device lost it does not say, but the run clock does: what
    // should be here by now and is not.
    const qint64 due = qint64(std::floor(double(RunMs()) * SampleRate / 1000 + 1e-7));
    AddGap(PointsStored, qMax<qint64>(due - PointsStored, 0), "device overrun", true);
  }
}

void TRecorder::StopMeasurement() {
  // The wait ends first, so no retry runs during the stop.
  Resume.End();
  ResumeTimer.stop();
  Sampler()->Stop();
  RunActive = false;
  demoTimer.stop();
  Log(" ");
  // The run ends with its last sample, not when its conversion or a box is done.
  StopTime = Seams().Clock->Now();
  Log(Format("Stopped at %s", {DateTimeText(StopTime)}));
  Log(Format("Overruns: %d", {Sampler()->OverrunCount}));
  double rate = SampleRate;
  // DATAQ devices log the rate measured from their count and run time; other devices use the
  // nominal rate.
  if (Sampler()->IsDataqDevice()) {
    const double secs = Sampler()->RunTicks() / 1000;
    rate = secs > 0 ? Sampler()->PointCount() / secs : SampleRate;
  }
  Comment1Text = FormatHeaderLine(StartTime, RecTimeHours(), rate);
  View.SetComment1(Comment1Text);
  // Appending is stopped and the header rewritten with the new first comment line. Failures are
  // logged and reported, but the stop goes on.
  if (RunFiles.Appending()) {
    if (const QString failure = RunFiles.StopAppending(RunMs()); !failure.isEmpty()) {
      Log(failure);
      Seams().Errors->Report(failure);
    }
    Log("Save header to file");
    if (const QString error = RunFiles.RewriteHeader(CommentLines()); !error.isEmpty()) {
      Log(error);
      Seams().Errors->Report(error);
    }
  }
  if (Options.ProcessPriority != 0) Seams().Processes->SetPriority(TPriorityClass::Normal);
  View.SetRunState(false);
  // Amplifiers skip the control error list. For other devices, any severe error in it brings up
  // the reconnect message.
  if (Sampler()->IsAmplifier()) return;
  const int n = Sampler()->ControlErrorCount();
  Log(Format("Control error count: %d", {n}));
  bool severe = false;
  for (int i = 0; i < n; ++i) {
    Log("  " + Sampler()->ControlErrorText(i));
    severe = severe || IsSevereControlError(Sampler()->ControlErrorCode(i));
  }
  if (!severe) return;
  ShowStatus("Control error", true);
  Log("Please disconnect your acquisition device, wait a few seconds and then reconnect.");
  QString message =
      "There were errors during the recording.\rTo reset the acquisition device please "
      "disconnect it,\rwait a few seconds and then reconnect.";
  const int port = Sampler()->ComPortNumber();
  // The COM port limit is the maker's driver's; a unit recorded natively has none.
  const auto* control = qobject_cast<const TDataqControl*>(&Control());
  // The COM port note is given only above COM16, for DATAQ devices not recorded natively.
  if (port > 16 && Sampler()->IsDataqDevice() && !(control && control->IsNative())) {
    Log(Format("Please note: your device is connected to COM%d ", {port}));
    Log("but DATAQ supports only COM1 to COM16.");
    message += Format(
        "\r \rPlease note: your device is connected to COM%d \rbut DATAQ supports "
        "only COM1 to COM16. Please change the COM port\ryour device is using and "
        "try again.",
        {port});
  }
  Seams().Dialogs->Message(message);
}

bool TRecorder::HasRecordedPoints() const {
  // True if points were stored or the sampler counted any.
  return PointsStored > 0 || (Sampler() && Sampler()->PointCount() > 0);
}

QString TRecorder::LogFile() const {
  // Beside the data, whose name may have changed during the run.
  if (DataFileName().isEmpty()) return DataFilePath(RunRequest.BaseName.trimmed() + "_log.txt");
  const QFileInfo data(DataFileName());
  // The log sits in the data file's folder under its complete base name, so run1.dat gives
  // run1_log.txt.
  return data.dir().filePath(data.completeBaseName() + "_log.txt");
}

void TRecorder::SaveMeasurementLog() {
  const QStringList lines = LogLines();
  QString error;
  // A failed save is reported, and the lines are still shown in the view.
  if (!MeasurementLog.Save(LogFile(), lines, &error))
    Seams().Errors->Report("The measurement log could not be saved: " + error);
  View.ShowSavedLog(lines);
}
void TRecorder::ConvertRecording() {
  // Does nothing without points or while a conversion is running. TClear resets Converting on
  // every return and on an exception.
  if (!HasRecordedPoints() || Converting) return;
  Converting = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{Converting};
  // KeepRunFiles runs first. Its failure is logged and reported, but the conversion still goes on.
  if (const QString failure = KeepRunFiles(RunMs()); !failure.isEmpty()) {
    Log(failure);
    Seams().Errors->Report(failure);
  }
  if (!View.ConvertRecording(ChannelCount, DataFileName(), CommentLines(), SampleRate) &&
      QFileInfo(DataFileName()).isFile())
    // The hour files failed, not the recording: say so, or it looks lost.
    ShowStatusTimed(Format("The recording itself is intact in %s (%d samples/channel); it can be "
                           "converted again once the cause of the error is removed.",
                           {QDir::toNativeSeparators(DataFileName()), PointsStored}),
                    true);
}

// ---- reporting ----------------------------------------------------------------

void TRecorder::ShowStatus(const QString& text, bool alsoLog) {
  View.ShowStatusText(text);
  if (alsoLog) Log(text);
}

void TRecorder::ShowStatusTimed(const QString& text, bool alsoLog) {
  // Prefixes the text with the current clock time and "> "; only the unprefixed text goes to the
  // log.
  View.ShowStatusText(LongTimeText(Seams().Clock->Now().time()) + "> " + text);
  if (alsoLog) Log(text);
}

void TRecorder::ShowCount(int values, qint64 ms) {
  View.ShowCountText(Format("%d (%d)", {values, ms}));
}

void TRecorder::ShowOverruns() {
  View.ShowOverrunsText(Sampler() ? Format("Overruns: %d", {Sampler()->OverrunCount})
                                  : QStringLiteral("?"));
}

void TRecorder::ShowDevice(const QString& text) {
  DeviceChoice.SetCaption(text);
}
