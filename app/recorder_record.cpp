// The run record of the recording: begun at the start, a gap entry for every
// loss the program knows of, completed with the files at the end.
#include <QDir>
#include <QFileInfo>

#include "acq/models.h"
#include "app/recorder.h"
#include "files/hour_converter.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/identity.h"

// The path is the trimmed base name of the run request plus "_run.json", placed by DataFilePath.
// BeginRunRecord builds the marks file path from the same base name, so both files follow any
// change to it.
QString TRecorder::RunRecordFile() const {
  return DataFilePath(RunRequest.BaseName.trimmed() + "_run.json");
}

void TRecorder::BeginRunRecord() {
  TRunRecord r;
  r.Program = ProgramName();
  r.Version = ProgramVersion();
  r.DataFile = QFileInfo(DataFileName()).fileName();
  r.Channels = ChannelCount;
  r.NominalRateHz = SampleRate;
  r.RequestedHours = RecTimeHours();
  r.Start = StartTime;
  r.DeviceModel = Sampler()->Model;
  // The variant is set only for DI-710 models, as PGL or PGH by the sampler's IsPGL flag; the
  // serial is read only for DATAQ devices.
  if (IsDI710(Sampler()->Model)) r.DeviceVariant = Sampler()->IsPGL ? "PGL" : "PGH";
  if (Sampler()->IsDataqDevice()) r.DeviceSerial = Control().InfoSerial();
  r.DevicePort = Sampler()->PortName;
  // There is one range per channel. An amplifier gets 6.144 for every channel; any other device
  // gets the upper limit of that channel's range, as looked up with IsPGL.
  for (int i = 0; i < ChannelCount; ++i)
    r.RangeVolts << (Sampler()->IsAmplifier() ? 6.144
                                              : RangeHigh(Sampler()->RangeAt(i), Sampler()->IsPGL));
  r.Comments = QStringList{RunRequest.Comment2, RunRequest.Comment3};
  // Marks of an earlier run are dropped here, so MarkTimes holds only this run's marks.
  MarkTimes.clear();
  const QString problem = RunFiles.BeginRecord(
      RunRecordFile(), r, DataFilePath(RunRequest.BaseName.trimmed() + "_marks.csv"));
  if (!problem.isEmpty()) Log(problem);
}

// Captures the sample, the clock time and the run number at the moment of the click. PlaceMarkAt
// then uses the run number to tell whether that run is still going or has been closed.
TRecorder::TMarkClick TRecorder::MarkClick() const {
  return {MarkSample(), Seams().Clock->Now(), RunNumber};
}

bool TRecorder::PlaceMarkAt(const TMarkClick& click, const QString& text) {
  // A click in the run that is still going uses the sample-based overload, with no preset key and
  // the click's own time.
  if (IsRunning() && click.Run == RunNumber) return PlaceMarkAt(click.Sample, 0, text, click.Time);
  const QString& closedMarks = RunFiles.ClosedMarksPath();
  // Otherwise the mark can only go to the run closed last, which CloseRun records in ClosedRun,
  // and only if that run kept a marks file.
  if (click.Run != ClosedRun || closedMarks.isEmpty()) return false;
  // The run ended while the text was typed: the mark was asked for inside it.
  TMark mark;
  mark.Sample = click.Sample;
  // For example, sample 500 at 100 Hz gives 5.0 s.
  mark.Seconds = double(click.Sample) / SampleRate;
  mark.Time = click.Time;
  mark.Text = PlainMarkText(text);
  if (mark.Text.isEmpty()) return false;
  try {
    TMarksFile::AppendTo(closedMarks, mark);
    // The closed run's record entry is refreshed from its marks file so that it includes the late
    // mark. If either step throws, the error is shown and the mark counts as not placed.
    if (const QString& record = RunFiles.ClosedRecordPath(); !record.isEmpty())
      RefreshRunRecordEntry(record, closedMarks);
  } catch (const std::exception& e) {
    ShowStatusTimed("The mark could not be saved: " + ErrorMessage(e), true);
    return false;
  }
  // The run number is unchanged when no new run has started since the close. In that case
  // MarkTimes still holds that run's marks, so the late mark joins them.
  if (click.Run == RunNumber)
    MarkTimes.push_back({SampleTime(click.Sample), mark.Text.left(6), click.Sample});
  ShowStatusTimed(
      Format("Mark at sample %d (%.3f s), typed while the run ended, added to %s: %s",
             {click.Sample, mark.Seconds, QDir::toNativeSeparators(closedMarks), mark.Text}),
      false);
  return true;
}

// Works only while recording. A key of 1 or more takes the preset text from Options instead of the
// given text. An invalid time is replaced by the clock's current time.
bool TRecorder::PlaceMarkAt(qint64 sample, int key, const QString& text, const QDateTime& time) {
  if (!IsRunning()) return false;
  TMark mark;
  mark.Sample = sample;
  mark.Seconds = double(sample) / SampleRate;
  mark.Time = time.isValid() ? time : Seams().Clock->Now();
  mark.Key = key >= 1 ? QString::number(key) : QString();
  mark.Text = PlainMarkText(key >= 1 ? Options.MarkPreset(key) : text);
  if (mark.Text.isEmpty()) return false;
  Log(Format(
      "%8d: Mark at sample %d (%.3f s): %s%s",
      {RunMs(), sample, mark.Seconds, mark.Key.isEmpty() ? QString() : mark.Key + " ", mark.Text}));
  // The MarkTimes entry is added before the file write, so it stays even when AppendMark throws
  // and false is returned.
  MarkTimes.push_back(
      {SampleTime(sample), mark.Key.isEmpty() ? mark.Text.left(6) : mark.Key, sample});
  try {
    RunFiles.AppendMark(mark);
  } catch (const std::exception& e) {
    ShowStatusTimed("The mark could not be saved: " + ErrorMessage(e), true);
    return false;
  }
  return true;
}

double TRecorder::SampleTime(qint64 sample) const {
  if (sample >= 0 && sample < PointsStored && size_t(sample) < TimeData.size())
    return TimeData[size_t(sample)];
  // Not stored yet: one nominal step per sample after the newest.
  const double newest = PointsStored > 0 ? TimeData[size_t(PointsStored - 1)] : -1 / SampleRate;
  return newest + double(sample - PointsStored + 1) / SampleRate;
}

void TRecorder::AddGap(qint64 sample, qint64 count, const QString& cause, bool estimated,
                       bool filled) {
  // Does nothing unless the run record is active. A negative count means the loss is unknown;
  // estimated counts are written as "about N".
  if (!RunFiles.RecordActive()) return;
  const double seconds = double(RunMs()) / 1000;
  const QString lost = count < 0   ? QStringLiteral("unknown")
                       : estimated ? "about " + QString::number(count)
                                   : QString::number(count);
  if (filled)
    Log(Format("%8d: Gap from sample %d: %d samples/channel filled with the last values (%s)",
               {RunMs(), sample, count, cause}));
  else
    Log(Format("%8d: Gap before sample %d: %s samples/channel lost (%s%s)",
               {RunMs(), sample, lost, cause,
                estimated ? QStringLiteral("; reckoned from the run clock") : QString()}));
  // The gap's time is the stored time of the sample just before the gap when there is one, else
  // the seconds since the run started.
  GapTimes.push_back(sample > 0 && size_t(sample) <= TimeData.size() ? TimeData[size_t(sample - 1)]
                                                                     : seconds);
  // The record marks a gap as estimated only when its count is known.
  RunFiles.AddGap(TRunGap{sample, count, cause, seconds, estimated && count >= 0, filled});
}

// The state comes from Ending: completed, stopped, or aborted for every other ending.
void TRecorder::CloseRun() {
  TRunFiles::TClosing closing;
  closing.State = "aborted";
  if (Ending == TRunEnd::Completed) closing.State = "completed";
  if (Ending == TRunEnd::StoppedByUser) closing.State = "stopped";
  closing.End = StopTime.isValid() ? StopTime : Seams().Clock->Now();
  closing.EndSample = PointsStored;
  closing.EndSeconds = double(PointsStored) / SampleRate;
  TSampler* sampler = Sampler();
  // An amplifier's own count is PointsStored; other devices use the sampler's PointCount. The
  // measured rate is that count over the run's seconds, for example 360000 points in 3600 s gives
  // 100 Hz. With no sampler or no run time, the rate is left unset.
  const qint64 counted =
      sampler && !sampler->IsAmplifier() ? sampler->PointCount() : qint64(PointsStored);
  const double secs = sampler ? sampler->RunTicks() / 1000 : 0;
  if (secs > 0) closing.MeasuredRate = counted / secs;
  closing.Points = PointsStored;
  closing.Overruns = sampler ? sampler->OverrunCount : 0;
  closing.LogFile = LogFile();
  closing.ChannelCount = ChannelCount;
  for (const QString& problem : RunFiles.Close(RunMs(), closing)) Log(problem);
  // Set after closing. PlaceMarkAt uses it to send a mark typed across the end of this run to the
  // run's closed files.
  ClosedRun = RunNumber;
}
