#include "app/recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "acq/dataq_control.h"
#include "acq/models.h"
#include "amp/amplifier_link.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/text_file.h"

namespace {

quint32 Ticks() {
  return Seams().Clock->TickCount();
}

// Clears the busy flag however the handler is left.
struct TBusyGuard {
  bool& Flag;
  ~TBusyGuard() { Flag = false; }
};
}  // namespace

TRecorder::TRecorder(TOptions& options, TRunView& view)
    : Options(options),
      DataqSdk1(std::make_unique<TDataqControl>()),
      Dataq(QueryAmplifierAbout),
      View(view) {
  Fetch.resize(MaxBlockInstants * TSampler::MaxPositions);
  Output.resize(MaxBlockInstants * TSampler::MaxPositions);
  connect(DataqSdk1.get(), &TDataqSdk::OnNewData, this, &TRecorder::DataqSdk1NewData);
  connect(DataqSdk1.get(), &TDataqSdk::OnOverRun, this, &TRecorder::DataqSdk1OverRun);
  connect(DataqSdk1.get(), &TDataqSdk::OnControlError, this, &TRecorder::DataqSdk1ControlError);
  connect(DataqSdk1.get(), &TDataqSdk::OnNote, this, [this](const QString& text) { Log(text); });
  connect(&demoTimer, &QTimer::timeout, this, &TRecorder::demoTimerTimer);
}

TRecorder::~TRecorder() {
  if (Sampler) Sampler->Stop();
  demoTimer.stop();
  DataqSdk1->disconnect(this);
  CloseDataFile();
  if (Sampler) Sampler->DataqSdk = nullptr;
}

bool TRecorder::UseDevice(const QString& portName, const QString& model, int channelCount,
                          bool isPGL) {
  if (IsRunning()) return false;
  auto sampler = std::make_unique<TSampler>(portName, BaudRate, model);
  sampler->DataqSdk = DataqSdk1.get();
  sampler->IsPGL = isPGL;
  for (int i = 0; i < channelCount && i < TSampler::MaxPositions; ++i)
    sampler->SetChannel(i, i, sampler->DefaultRangeCode());
  Sampler = std::move(sampler);
  ChannelCount = Sampler->ChannelCount;
  return true;
}

void TRecorder::SetRequest(const TRunRequest& request) {
  if (!IsBusy()) RunRequest = request;
}

void TRecorder::RebuildComment1() {
  Comment1Text = FormatHeaderLine(Seams().Clock->Now(), RecTimeHours(), SampleRate);
  View.SetComment1(Comment1Text);
}

QStringList TRecorder::CommentLines() const {
  return {Comment1Text, RunRequest.Comment2, RunRequest.Comment3};
}

quint32 TRecorder::RunMs() const {
  return quint32(Ticks() - StartTicks);
}

bool TRunView::Ask(TQuestion question, const QString& detail) {
  return Seams().Dialogs->Confirm(QuestionText(question, detail));
}

// ---- set-up ---------------------------------------------------------------

bool TRecorder::ValidateSetup() {
  TDialogs& dialogs = *Seams().Dialogs;
  if (RunRequest.BaseName.trimmed().isEmpty()) {
    dialogs.Message("No datafile has been specified.");
    return false;
  }
  if (const QString bad = BaseNameProblem(RunRequest.BaseName); !bad.isEmpty()) {
    dialogs.Message(bad);
    return false;
  }
  const QString directory = GetDataDirectory();
  if (!QFileInfo(directory).isDir()) {
    dialogs.Message("The specified data directory does not exist:\r" + directory);
    return false;
  }
  const QString path = IntermediateFileName(RunRequest.BaseName, ChannelCount);
  // Another run recording into this file would interleave its frames with
  // ours and overwrite our hour files: no answer to a question may allow that.
  QString owner;
  if (!RunLock.Acquire(path, &owner)) {
    dialogs.Message(owner);
    return false;
  }
  if (!RunLock.Note().isEmpty()) ShowStatus(RunLock.Note(), false);
  if (!ValidateRestOfSetup(path)) {
    RunLock.Release();
    return false;
  }
  return true;
}

bool TRecorder::ValidateRestOfSetup(const QString& path) {
  TDialogs& dialogs = *Seams().Dialogs;
  if (QFileInfo::exists(path) && !View.Ask(TQuestion::Overwrite, path)) return false;
  const double hours = RecTimeHours();
  if (!(hours > 0)) {
    dialogs.Message("Recording time is zero, less than zero or a bad numerical value.");
    return false;
  }
  if (hours > MaxRecordingHours) {
    dialogs.Message(
        Format("Recording time is too long, maximum is %d hours.", {MaxRecordingHours}));
    return false;
  }
  // The conversion at the end writes every sample once more into the hour files.
  const qint64 required = TDiskWatch::BytesForRunAndConversion(
      qint64(ChannelCount) * 4, qint64(std::nearbyint(hours * 3600 * SampleRate)), SampleRate);
  const qint64 free = GetDiskFreeBytes(path);
  const QString sizes = Format("Required size on disk: %d kB\rFree space on disk: %d kB\r \r",
                               {required / 1024, free / 1024});
  if (required > free) {
    dialogs.Message(sizes + "There is not enough space on the specified disk.");
    return false;
  }
  if (free - required < AlmostFullMargin && !View.Ask(TQuestion::DiskAlmostFull, sizes))
    return false;
  if (RunRequest.Comment2.isEmpty()) {
    dialogs.Message("Please enter a short description in comment line 2.");
    return false;
  }
  return true;
}

bool TRecorder::AllocateBuffers() {
  try {
    for (auto& channel : ChannelData) std::vector<float>().swap(channel);
    std::vector<double>().swap(TimeData);
    const size_t length = size_t(PointsRequested) + 100;
    for (int ch = 0; ch < ChannelCount; ++ch) ChannelData[size_t(ch)].assign(length, 0.0f);
    TimeData.assign(length, 0.0);
    PointsStored = 0;
    return true;
  } catch (const std::exception& e) {
    for (auto& channel : ChannelData) std::vector<float>().swap(channel);
    std::vector<double>().swap(TimeData);
    Seams().Dialogs->Message("Error getting memory for data storage: " + ErrorMessage(e));
    return false;
  }
}

// ---- start ------------------------------------------------------------------

void TRecorder::bnStartMeasClick() {
  if (IsRunning())
    Stop();
  else
    Start(View.Request());
}

void TRecorder::Stop() {
  if (Converting || !IsRunning()) return;
  ShowStatus("Stopped by user", true);
  EndRun({TRunEnd::StoppedByUser, TQuestion::ConvertAfterStop, std::nullopt, {}});
}

void TRecorder::Start(const TRunRequest& request) {
  if (IsBusy()) return;
  RunRequest = request;
  if (!Sampler) {
    Seams().Dialogs->Message("No recording device has been selected.");
    return;
  }
  // The amplifier delivers 100 frames a second whatever the options say; the
  // checks and the point count use that rate.
  if (Sampler->IsAmplifier()) SampleRate = 100.0;
  if (ValidateSetup()) StartMeasurement();
}

void TRecorder::StartMeasurement() {
  const QString path = IntermediateFileName(RunRequest.BaseName, ChannelCount);
  RunEnd = TRunEnd::StartFailed;
  // Header line 1 is always the run description: the rewrite at the stop relies on its length.
  RebuildComment1();
  try {
    DataFile.CreateWithHeader(path, CommentLines());
  } catch (const std::exception& e) {
    ShowStatus("File error (header)", true);
    Seams().Dialogs->Message("Error creating file (writing header):" + ErrorMessage(e));
    RunLock.Release();
    return;
  }
  try {
    DataFile.OpenForAppend();
  } catch (const std::exception& e) {
    ShowStatus("File error (data): " + ErrorMessage(e), true);
    Seams().Dialogs->Message("Error opening file (writing data):" + ErrorMessage(e));
    RunLock.Release();
    return;
  }
  DataFileOpen = true;
  DataFileName = path;
  BytesWritten = 0;
  const double hours = RecTimeHours();
  RecSeconds = int(std::nearbyint(hours * 3600));
  PointsRequested = int(std::nearbyint(hours * 3600 * SampleRate));
  if (!AllocateBuffers()) {
    CloseDataFile();  // a start that failed leaves no file open
    RunLock.Release();
    return;
  }
  Sampler->ClearData();
  ConversionOffered = false;
  MeasLog.clear();
  if (!RunLock.Note().isEmpty()) Log(RunLock.Note());
  ProcMinMs = 100000;
  ProcMaxMs = 0;
  NewDataCalls = 0;

  const double period = RecSeconds > 3600            ? 0.5
                        : Sampler->ChannelCount == 8 ? Options.ReqTime8Chan / 1000.0
                                                     : Options.ReqTime4Chan / 1000.0;
  // At least one scan per event: a short interval at a low rate would give none.
  const int perEvent = qMax(int(SampleRate * period), 1);
  const int eventPoint = perEvent * Sampler->ChannelCount;

  DiskWatch.Start(path, qint64(ChannelCount) * 4, PointsRequested, SampleRate,
                  Seams().Clock->RealMilliseconds());
  LastFileCheckMs = 0;
  LastFileCheckRealMs = Seams().Clock->RealMilliseconds();

  if (Sampler->IsAmplifier()) {
    RunAmplifier();
    CloseRun();  // the run and its conversion are over
    View.RunClosed();
    return;
  }
  EventIntervalMs = qMax(int(std::nearbyint(perEvent * 1000.0 / SampleRate)), 1);
  DemoScans = 0;
  View.RunStarting(-5, 5);

  View.SetBusyCursor(true);
  Log("Issuing start");
  Sampler->Start(true, eventPoint, SampleRate);
  RunActive = Sampler->Running == 1;
  Log(Format("Elapsed time: %.1f sec", {Sampler->ElapsedSeconds(PointsStored)}));
  if (Sampler->IsDemo && Sampler->Running == 1) {
    demoTimer.setInterval(EventIntervalMs);
    demoTimer.start();
  }
  View.SetBusyCursor(false);
  LastDemoTime = 0;

  if (Sampler->Running == 1) {
    RunEnd = TRunEnd::None;
    ++RunNumber;
    StartTime = Seams().Clock->Now();
    StoppedAt = QDateTime();
    StartTicks = Ticks();
    Log(Format("Measurement starts %s (%d)", {DateTimeText(StartTime), StartTicks}));
    GapTimes.clear();
    BeginRunRecord();
    Comment1Text = FormatHeaderLine(StartTime, hours, SampleRate);
    View.SetComment1(Comment1Text);
    ShowRunFields();
    View.SetRunState(true);
    if (Sampler->IsDemo) {
      Log("Demo device");
    } else {
      Log(Format(
          "ID: %d, serial: %s, rev : %d",
          {int(DataqSdk1->InfoBoardID()), DataqSdk1->InfoSerial(), int(DataqSdk1->InfoRev())}));
      RaisePriority();
    }
    Log(Format("Requested sample rate   : %.0f Hz", {SampleRate}));
    // The demo device leaves the control alone: its rate in effect is its own.
    Log(Format("Actual    sample rate   : %.2f Hz",
               {Sampler->IsDemo ? Sampler->DemoRate : DataqSdk1->SampleRate()}));
    Log(Format("Requested recording time: %d sec = %d points/channel",
               {RecSeconds, PointsRequested}));
    Log(Format("Number of channels      : %d", {Sampler->ChannelCount}));
    Log(Format("Range                   : +/- %.2f V",
               {RangeHigh(Sampler->RangeAt(0), Sampler->IsPGL)}));
    if (IsDI710(Sampler->Model))
      Log(Format("DI-710 model            : %s", {Sampler->IsPGL ? "PGL" : "PGH"}));
    Log(Format("Timing method used      : %s", {Sampler->TimingMethodName()}));
    const QString now = DateTimeText(Seams().Clock->Now());
    ShowStatusTimed(Format("Recording started %s", {now}), false);
    Log(" ");
    Log(Format("%8d: Recording started %s", {RunMs(), now}));
  } else {
    const QString reason =
        Sampler->LastError.isEmpty() ? QStringLiteral("Control error") : Sampler->LastError;
    ShowStatus("Start failed: " + reason, true);
    CloseDataFile();
    RunLock.Release();
  }
  QCoreApplication::processEvents();
}

void TRecorder::ShowRunFields() {
  TRunFields fields;
  const qint64 seconds = qint64(std::nearbyint(RecTimeHours() * 3600));
  fields.RecTimeHMS = SecondsToHMS(seconds);
  const QDateTime now = Seams().Clock->Now();
  fields.RecStarted = DateTimeText(now);
  fields.RecProgress = "0";
  fields.RecEnds = DateTimeText(now.addSecs(seconds));
  View.SetRunFields(fields);
  ShowCount(0, 0);
  ShowOverruns();
}

void TRecorder::RaisePriority() {
  if (Options.ProcessPriority == 0) return;
  QString error;
  const auto priority =
      Options.ProcessPriority == 2 ? TPriorityClass::RealTime : TPriorityClass::High;
  if (!Seams().Processes->SetPriority(priority, &error))
    Log("Process priority not raised: " + error);
}

// ---- the data block handler -----------------------------------------------

void TRecorder::DataqSdk1NewData(int count) {
  const quint32 t0 = Ticks();
  ++NewDataCalls;
  const int first = PointsStored;
  const quint32 ms = quint32(t0 - StartTicks);
  if (!Sampler) return;

  if (HandlerBusy) {
    Sampler->AddOverrun();
    ShowStatusTimed(Format("%8d: Data handler busy - overrun (data count=%d)", {ms, count}), true);
    ShowOverruns();
    qint64 lost = count / qMax(Sampler->ChannelCount, 1);
    if (Sampler->IsDataqDevice()) lost = DataqSdk1->DataqGetData().Scans();
    if (Sampler->Running == 1 && lost > 0) AddGap(PointsStored, lost, "handler busy");
    return;
  }
  if (Sampler->Running != 1) {
    Log(Format("%8d: Not started", {ms}));
    return;
  }
  if (Sampler->IsDataqDevice() && Sampler->ControlErrorCount() > 0) {
    Log(Format("%8d: Control errors - stopping", {ms}));
    AbortRun(TRunEnd::ControlError, TQuestion::ConvertAfterControlError);
    return;
  }
  if (count == 0) {
    Log(Format("%8d: No data", {ms}));
    ShowCount(0, 0);
    return;
  }
  const int channels = Sampler->ChannelCount;
  const int n = Sampler->IsAmplifier() ? count / qMax(channels, 1) : Sampler->ReadData(count);
  if (n < 0) {
    ShowStatusTimed(Sampler->LastError, false);
    Log(Format("%8d: Error %s", {ms, Sampler->LastError}));
    return;
  }

  HandlerBusy = true;
  TBusyGuard guard{HandlerBusy};
  if (LogLevel >= 2) {
    const int f = count / qMax(channels, 1) + PointsStored;
    Log(Format("NewData - elapsed time=%.1f sec (%d samples)", {Sampler->ElapsedSeconds(f), f}));
  }

  // Every instant of the block is stored and written, however long the block
  // (a long update interval, a stall): in pieces of the block arrays' size.
  int k = n;
  if (PointsStored + k > PointsRequested) {
    k = PointsRequested - PointsStored;
    Log(Format("%8d: NewData - Enough points, adding only %d points", {ms, k}));
  }
  k = qMax(k, 0);
  if (Fetch.size() < size_t(n) * size_t(channels)) Fetch.resize(size_t(n) * size_t(channels));
  for (int m = 0; m < channels; ++m)
    Sampler->GetLastValues(Sampler->ChannelAt(m), n, Fetch.data() + size_t(m) * size_t(n));
  const bool invert = Options.InvertSignal;
  for (int piece = 0; piece < k; piece += MaxBlockInstants) {
    const int length = qMin(MaxBlockInstants, k - piece);
    for (int m = 0; m < channels; ++m) {
      const float* values = Fetch.data() + size_t(m) * size_t(n) + piece;
      float* data = ChannelData[size_t(Sampler->ChannelAt(m))].data() + first + piece;
      for (int i = 0; i < length; ++i) {
        const float v = invert ? -values[i] : values[i];
        Output[size_t(i * channels + m)] = v;
        data[i] = v;
      }
    }
    for (int i = 0; i < length; ++i)
      TimeData[size_t(first + piece + i)] = Sampler->TimeAt(piece + i);
    try {
      const qint64 bytes = DataFile.AppendBlock(Output.data(), length * channels);
      BytesWritten += bytes;
      if (LogLevel >= 2)
        Log(Format("%8d: NewData - written = %d bytes = %d samples (nFile=%d)",
                   {ms, bytes, bytes / 4, length * channels}));
    } catch (const std::exception& e) {
      // The writer cut the file back to whole pieces: the buffers keep what it holds.
      PointsStored = first + piece;
      AddGap(PointsStored, k - piece, "write failed");
      WriteFailed(ErrorMessage(e));
      return;
    }
    PointsStored = first + piece + length;
  }
  if (LogLevel >= 2) Log(Format("NewData - Data count so far=%d", {PointsStored}));
  // Marks placed ahead of their sample take its time now that it is known.
  for (auto mark = MarkTimes.rbegin(); mark != MarkTimes.rend() && mark->Sample >= first; ++mark)
    if (mark->Sample < PointsStored) mark->Seconds = TimeData[size_t(mark->Sample)];

  if (PointsStored - 1 >= first) View.BlockStored(first, PointsStored - 1);
  View.SetRecProgress(SecondsToHMS(qint64(std::nearbyint(Sampler->ElapsedSeconds(PointsStored)))));
  if (!GuardRunFiles(ms)) return;

  QCoreApplication::processEvents();

  const quint32 t1 = Ticks();
  const quint32 d = quint32(t1 - t0);
  if (LogLevel >= 1)
    Log(Format("%8d: NewData - %2d points/chan processed in %3d msecs (n=%d, N=%d)",
               {ms, PointsStored - first, d, count, PointsStored}));
  ProcMaxMs = qMax(ProcMaxMs, d);
  ProcMinMs = qMin(ProcMinMs, d);
  ShowCount(count, d);
  FinishBlock(t0, first, count);
}

void TRecorder::FinishBlock(quint32 t0, int first, int count) {
  const quint32 ms = quint32(t0 - StartTicks);
  const int channels = qMax(Sampler->ChannelCount, 1);
  if (PointsStored >= PointsRequested && Sampler->Running == 1) {
    const quint32 t2 = Ticks();
    if (LogLevel >= 1)
      Log(Format("%8d: NewData - %2d points/chan processed in %3d msecs (n=%d, N=%d)",
                 {ms, PointsStored - first, quint32(t2 - t0), count, PointsStored}));
    const QString now = DateTimeText(Seams().Clock->Now());
    ShowStatusTimed(Format("Recording done %s", {now}), false);
    Log(Format("%8d: Recording done %s", {ms, now}));
    Log(" ");
    Log(Format("Time last data point     : %.2f seconds (%d points)",
               {Sampler->LastTime(), Sampler->PointCount()}));
    Log(Format("Number of samples/channel: %d (%d)", {PointsStored, PointsRequested}));
    Log(Format("Total bytes written      : %d (%d/channel)",
               {BytesWritten, BytesWritten / channels}));
    Log(Format("Total samples written    : %d (%d/channel)",
               {BytesWritten / 4, BytesWritten / 4 / channels}));
    RunEnd = TRunEnd::Completed;
    StopMeasurement();
    Log(Format("Measurement total time (PC clock): %.2f hours (%.1f sec)",
               {Sampler->RunTicks() / 3600000, Sampler->RunTicks() / 1000}));
    Log(" ");
  }
  // The log of the finished run is on disk before its conversion begins.
  if (Sampler->Running == 0) EndRun({RunEnd, std::nullopt, ms, {}});
}

QString TRecorder::LogStatistics(quint32 ms) {
  const double perCall = NewDataCalls > 0 ? double(ms) / NewDataCalls : 0;
  Log(Format("Specified sample rate: %.2f Hz", {SampleRate}));
  double measured = SampleRate, deviation = 0;
  const bool dataq = Sampler->IsDataqDevice();
  if (dataq) {
    const double secs = Sampler->RunTicks() / 1000;
    measured = secs > 0 ? Sampler->PointCount() / secs : SampleRate;
    deviation = std::abs(measured - SampleRate) * 100 / SampleRate;
    Log(Format("Measured  sample rate: %.2f Hz", {measured}));
    Log(Format("Deviation            : %.2f %%", {deviation}));
  }
  // Losses the program itself recorded explain a low rate: say so beside the warning.
  QString known;
  if (dataq && Journal.Active() && !Journal.Record().Gaps.isEmpty()) {
    qint64 lost = 0;
    for (const TRunGap& gap : Journal.Record().Gaps) lost += qMax<qint64>(gap.Count, 0);
    const double secs = Sampler->RunTicks() / 1000;
    const double withLost = secs > 0 ? (Sampler->PointCount() + lost) / secs : measured;
    const qsizetype gaps = Journal.Record().Gaps.size();
    known = Format(
        "The program recorded %d %s with %d samples/channel lost; without them the "
        "measured rate would be %.2f Hz.",
        {qint64(gaps), gaps == 1 ? "gap" : "gaps", lost, withLost});
    Log(known);
  }
  Log(Format("Calls to NewData     : %d", {NewDataCalls}));
  Log(Format("Time per call        : %.1f msecs", {perCall}));
  Log(Format("Data process time min: %d msecs", {ProcMinMs}));
  Log(Format("Data process time max: %d msecs", {ProcMaxMs}));
  SaveMeasurementLog();
  if (!dataq || deviation <= 1.0) return QString();
  return "Deviation in sample rate greater than 1%.\r \r" +
         Format("Specified rate: %.2f Hz\rMeasured rate: %.2f Hz\r", {SampleRate, measured}) +
         " \rYour acquisition device may be faulty." +
         (known.isEmpty() ? QString() : "\r \r" + known);
}

void TRecorder::demoTimerTimer() {
  if (!Sampler || Sampler->Running != 1) return;
  // Scans are counted from the run start, so no fraction of a scan is lost
  // between ticks, and a tick too early for a whole scan waits for the next.
  const double now = Sampler->ElapsedSeconds(0);
  LastDemoTime = now;
  const qint64 due = qint64(std::floor(SampleRate * now + 1e-7)) - DemoScans;
  // The block count is a 16-bit number: a long stall comes as several blocks.
  const int channels = qMax(Sampler->ChannelCount, 1);
  const qint64 most = qMax<qint64>(32767 / channels, 1);
  for (qint64 left = due; left > 0 && Sampler && Sampler->Running == 1;) {
    const qint64 n = qMin(left, most);
    DemoScans += n;
    left -= n;
    DataqSdk1NewData(int(channels * n));
  }
}

void TRecorder::PollDevice() {
  if (!Sampler || Sampler->Running != 1) return;
  if (Sampler->IsDemo)
    demoTimerTimer();
  else if (auto* control = qobject_cast<TDataqControl*>(DataqSdk1.get()))
    control->Pump();
}
