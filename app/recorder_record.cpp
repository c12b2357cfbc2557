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

QString TRecorder::RunRecordFile() const {
  return DataFilePath(RunRequest.BaseName.trimmed() + "_run.json");
}

void TRecorder::BeginRunRecord() {
  TRunRecord r;
  r.Program = ProgramName();
  r.Version = ProgramVersion();
  r.DataFile = QFileInfo(DataFileName).fileName();
  r.Channels = ChannelCount;
  r.NominalRateHz = SampleRate;
  r.RequestedHours = RecTimeHours();
  r.Start = StartTime;
  r.DeviceModel = Sampler->Model;
  if (IsDI710(Sampler->Model)) r.DeviceVariant = Sampler->IsPGL ? "PGL" : "PGH";
  if (Sampler->IsDataqDevice()) r.DeviceSerial = DataqSdk1->InfoSerial();
  r.DevicePort = Sampler->PortName;
  for (int i = 0; i < ChannelCount; ++i)
    r.RangeVolts << (Sampler->IsAmplifier() ? 6.144
                                            : RangeHigh(Sampler->RangeAt(i), Sampler->IsPGL));
  r.Comments = QStringList{RunRequest.Comment2, RunRequest.Comment3};
  // Shown, not only logged: the log of the run may already be on disk.
  Journal.OnProblem = [this](const QString& line) { ShowStatusTimed(line, true); };
  Journal.Begin(RunRecordFile(), r);
  MarkTimes.clear();
  try {
    Marks.Create(DataFilePath(RunRequest.BaseName.trimmed() + "_marks.csv"));
  } catch (const std::exception& e) {
    Log("The marks file could not be created: " + ErrorMessage(e));
  }
}

TRecorder::TMarkClick TRecorder::MarkClick() const {
  return {MarkSample(), Seams().Clock->Now(), RunNumber};
}

bool TRecorder::PlaceMarkAt(const TMarkClick& click, const QString& text) {
  if (IsRunning() && click.Run == RunNumber) return PlaceMarkAt(click.Sample, 0, text, click.Time);
  if (click.Run != ClosedRun || ClosedMarksPath.isEmpty()) return false;
  // The run ended while the text was typed: the mark was asked for inside it.
  TMark mark;
  mark.Sample = click.Sample;
  mark.Seconds = double(click.Sample) / SampleRate;
  mark.Time = click.Time;
  mark.Text = PlainMarkText(text);
  if (mark.Text.isEmpty()) return false;
  try {
    TMarksFile::AppendTo(ClosedMarksPath, mark);
    if (!ClosedRecordPath.isEmpty()) RefreshRunRecordEntry(ClosedRecordPath, ClosedMarksPath);
  } catch (const std::exception& e) {
    ShowStatusTimed("The mark could not be saved: " + ErrorMessage(e), true);
    return false;
  }
  if (click.Run == RunNumber)
    MarkTimes.push_back({SampleTime(click.Sample), mark.Text.left(6), click.Sample});
  ShowStatusTimed(
      Format("Mark at sample %d (%.3f s), typed while the run ended, added to %s: %s",
             {click.Sample, mark.Seconds, QDir::toNativeSeparators(ClosedMarksPath), mark.Text}),
      false);
  return true;
}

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
  MarkTimes.push_back(
      {SampleTime(sample), mark.Key.isEmpty() ? mark.Text.left(6) : mark.Key, sample});
  try {
    Marks.Append(mark);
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

void TRecorder::AddGap(qint64 sample, qint64 count, const QString& cause, bool estimated) {
  if (!Journal.Active()) return;
  const double seconds = double(RunMs()) / 1000;
  const QString lost = count < 0   ? QStringLiteral("unknown")
                       : estimated ? "about " + QString::number(count)
                                   : QString::number(count);
  Log(Format("%8d: Gap before sample %d: %s samples/channel lost (%s%s)",
             {RunMs(), sample, lost, cause,
              estimated ? QStringLiteral("; reckoned from the run clock") : QString()}));
  GapTimes.push_back(sample > 0 && size_t(sample) <= TimeData.size() ? TimeData[size_t(sample - 1)]
                                                                     : seconds);
  Journal.AddGap(TRunGap{sample, count, cause, seconds, estimated && count >= 0});
}

QStringList TRecorder::RunFiles() const {
  QStringList files{DataFileName, LogFile(), Marks.Path()};
  for (int hour = 1;; ++hour) {
    bool any = false;
    for (int c = 0; c < ChannelCount; ++c)
      for (const QString& name :
           {HourFileName(DataFileName, c, hour),
            HourFileName(DataFileName, c, hour) + THourFileConverter::IncompleteSuffix})
        if (QFileInfo(name).isFile()) {
          files << name;
          any = true;
        }
    if (!any) break;
  }
  return files;
}

void TRecorder::CloseRun() {
  if (DataFile.IsOpen()) {
    if (const QString failure = KeepRunFiles(RunMs()); !failure.isEmpty()) Log(failure);
    CloseDataFile();
  }
  if (Marks.IsOpen()) {
    TMark end;
    end.Sample = PointsStored;
    end.Seconds = double(PointsStored) / SampleRate;
    end.Time = StoppedAt.isValid() ? StoppedAt : Seams().Clock->Now();
    end.Text = QStringLiteral("end of recording");
    try {
      Marks.Append(end);
    } catch (const std::exception& e) {
      Log("The end of the recording could not be marked: " + ErrorMessage(e));
    }
    Marks.Close();
  }
  ClosedRun = RunNumber;
  ClosedMarksPath = Marks.Path();
  ClosedRecordPath = Journal.Active() ? Journal.RecordPath() : QString();
  if (Journal.Active()) {
    QString state = "aborted";
    if (RunEnd == TRunEnd::Completed) state = "completed";
    if (RunEnd == TRunEnd::StoppedByUser) state = "stopped";
    const qint64 points = Sampler && !Sampler->IsAmplifier() ? Sampler->PointCount() : PointsStored;
    const double secs = Sampler ? Sampler->RunTicks() / 1000 : 0;
    Journal.Finish(state, StoppedAt.isValid() ? StoppedAt : Seams().Clock->Now(),
                   secs > 0 ? std::optional<double>(points / secs) : std::nullopt, PointsStored,
                   Sampler ? Sampler->OverrunCount : 0, RunFiles());
  }
  RunLock.Release();
}
