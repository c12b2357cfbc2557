/*
 * Carries a run from set-up to its last block: the constructor wires the control's data, overrun
 * and error signals, the demo timer, the device choice and the resume timer to the handlers here.
 * ValidateSetup checks the request and takes the data file's lock; StartMeasurement then creates
 * the file, sizes the buffers and starts the sampler, and it releases the lock on each of its
 * failure paths. While the run lasts, each block goes through DataqSdk1NewData, which fills the
 * channel and time buffers, appends interleaved pieces to the file and hands over to FinishBlock,
 * which ends the run once every requested point is in. PointsStored, HandlerBusy and Ending are
 * the state these steps share.
 */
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

// Tick differences are taken as unsigned 32-bit values, so a counter wrap still gives the right
// span: StartTicks 0xFFFFFF00 and now 0x100 give 0x200, that is 512 ms.
quint32 Ticks() {
  return Seams().Clock->TickCount();
}

// Clears the busy flag however the handler is left.
struct TBusyGuard {
  // A reference to HandlerBusy, so every return from the handler clears it, including the return
  // after a failed write.
  bool& Flag;
  ~TBusyGuard() { Flag = false; }
};
}  // namespace

TRecorder::TRecorder(TOptions& options, TRunView& view)
    : Options(options), View(view), DeviceChoice(options) {
  // Sized for the largest piece at the most positions; the handler grows Fetch when a block holds
  // more instants than that.
  Fetch.resize(MaxBlockInstants * TSampler::MaxPositions);
  Output.resize(MaxBlockInstants * TSampler::MaxPositions);
  TDataqSdk* control = &Control();
  connect(control, &TDataqSdk::OnNewData, this, &TRecorder::DataqSdk1NewData);
  connect(control, &TDataqSdk::OnOverRun, this, &TRecorder::DataqSdk1OverRun);
  connect(control, &TDataqSdk::OnControlError, this, &TRecorder::DataqSdk1ControlError);
  connect(control, &TDataqSdk::OnNote, this, [this](const QString& text) { Log(text); });
  connect(&demoTimer, &QTimer::timeout, this, &TRecorder::demoTimerTimer);
  connect(&DeviceChoice, &TRunDevices::Status, this,
          [this](const QString& text) { ShowStatus(text, false); });
  connect(&DeviceChoice, &TRunDevices::Caption, this,
          [this](const QString& text) { View.ShowDeviceText(text); });
  // ChannelCount follows the new sampler; it chooses the intermediate file name and feeds the disk
  // estimate.
  connect(&DeviceChoice, &TRunDevices::Changed, this,
          [this] { ChannelCount = Sampler()->ChannelCount; });
  RunFiles.Say = [this](const QString& line) { ShowStatusTimed(line, true); };
  // While a lost DATAQ device is waited for, its attempts are polled every 100 ms.
  ResumeTimer.setInterval(100);
  connect(&ResumeTimer, &QTimer::timeout, this, &TRecorder::PollDataqResume);
}

TRecorder::~TRecorder() {
  // The device is stopped and its events disconnected before the file closes, so no block arrives
  // to be written into a closed file.
  Halt();
  CloseDataFile();
}

void TRecorder::Halt() {
  if (Sampler()) Sampler()->Stop();
  demoTimer.stop();
  ResumeTimer.stop();
  Resume.End();
  // Removes every connection from the control to this recorder; the device choice's connections
  // stay.
  Control().disconnect(this);
}

void TRecorder::SetSampleRate(double hz) {
  // While a run or its conversion is busy, the rate and request in effect stay as they were; the
  // same holds in SetRequest.
  if (!IsBusy()) SampleRate = hz;
}

void TRecorder::SetRequest(const TRunRequest& request) {
  if (!IsBusy()) RunRequest = request;
}

void TRecorder::RebuildComment1() {
  // Uses the clock now; once the device is running, StartMeasurement builds the line again from
  // the actual start time.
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
  // The default asks in a box through the dialogs seam; a headless view overrides it with its own
  // answers.
  return Seams().Dialogs->Confirm(QuestionText(question, detail));
}

// ---- set-up ---------------------------------------------------------------

bool TRecorder::ValidateSetup() {
  TDialogs& dialogs = *Seams().Dialogs;
  // Checks that need no lock come first, so they never leave a lock behind; once the lock is
  // taken, every later failure releases it, and on success the lock stays held for
  // StartMeasurement.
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
  // The name depends on the channel count, so the lock covers exactly the file this run would
  // write.
  const QString path = IntermediateFileName(RunRequest.BaseName, ChannelCount);
  // Another run recording into this file would interleave its frames with
  // ours and overwrite our hour files: no answer to a question may allow that.
  QString owner;
  if (!RunFiles.Lock(path, &owner)) {
    dialogs.Message(owner);
    return false;
  }
  if (!RunFiles.LockNote().isEmpty()) ShowStatus(RunFiles.LockNote(), false);
  if (!ValidateRestOfSetup(path)) {
    RunFiles.Unlock();
    return false;
  }
  return true;
}

bool TRecorder::ValidateRestOfSetup(const QString& path) {
  TDialogs& dialogs = *Seams().Dialogs;
  // The overwrite question is asked only when the file exists; a No ends set-up with the lock
  // released by the caller.
  if (QFileInfo::exists(path) && !View.Ask(TQuestion::Overwrite, path)) return false;
  const double hours = RecTimeHours();
  // Written as a negated comparison so that NaN fails here as well as zero and negative times.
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
  // Example: 4 channels at 100 Hz for 1 h gives 16 bytes per scan and 360000 scans, 5760000 bytes
  // of samples passed to the estimate.
  const qint64 free = GetDiskFreeBytes(path);
  const QString sizes = Format("Required size on disk: %d kB\rFree space on disk: %d kB\r \r",
                               {required / 1024, free / 1024});
  if (required > free) {
    dialogs.Message(sizes + "There is not enough space on the specified disk.");
    return false;
  }
  // A start that leaves less than 50 MiB free still goes ahead, but only after the user agrees.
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
    // The TRunBuffers allocation; a failure such as std::bad_alloc becomes a message box instead
    // of ending the program.
    Allocate();
    return true;
  } catch (const std::exception& e) {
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
  // A STOP during the conversion, or with no run, is ignored.
  if (Converting || !IsRunning()) return;
  ShowStatus("Stopped by user", true);
  EndRun({TRunEnd::StoppedByUser, TQuestion::ConvertAfterStop, std::nullopt, {}});
}

void TRecorder::Start(const TRunRequest& request) {
  if (IsBusy()) return;
  RunRequest = request;
  if (!Sampler()) {
    Seams().Dialogs->Message("No recording device has been selected.");
    return;
  }
  // The amplifier delivers 100 frames a second whatever the options say; the
  // checks and the point count use that rate.
  if (Sampler()->IsAmplifier()) SampleRate = 100.0;
  if (ValidateSetup()) StartMeasurement();
}

void TRecorder::StartMeasurement() {
  const QString path = IntermediateFileName(RunRequest.BaseName, ChannelCount);
  // Stays StartFailed until the sampler reports it is running; every early return leaves it so.
  Ending = TRunEnd::StartFailed;
  // Header line 1 is always the run description: the rewrite at the stop relies on its length.
  RebuildComment1();
  try {
    RunFiles.CreateData(path, CommentLines());
  } catch (const std::exception& e) {
    ShowStatus("File error (header)", true);
    Seams().Dialogs->Message("Error creating file (writing header):" + ErrorMessage(e));
    RunFiles.Unlock();
    return;
  }
  // Both file failures release the lock; no buffers are allocated yet, so nothing else needs
  // undoing.
  try {
    RunFiles.OpenDataForAppend();
  } catch (const std::exception& e) {
    ShowStatus("File error (data): " + ErrorMessage(e), true);
    Seams().Dialogs->Message("Error opening file (writing data):" + ErrorMessage(e));
    RunFiles.Unlock();
    return;
  }
  const double hours = RecTimeHours();
  // Example: 0.5 h at 200 Hz gives RecSeconds 1800 and PointsRequested 360000.
  RecSeconds = int(std::nearbyint(hours * 3600));
  PointsRequested = int(std::nearbyint(hours * 3600 * SampleRate));
  if (!AllocateBuffers()) {
    CloseDataFile();  // a start that failed leaves no file open
    RunFiles.Unlock();
    return;
  }
  Sampler()->ClearData();
  Offered = false;
  Resume.SetMinutes(Options.ResumeMinutes);
  MeasurementLog.BeginRun();
  if (!RunFiles.LockNote().isEmpty()) Log(RunFiles.LockNote());

  // Runs longer than an hour use 0.5 s events; shorter ones take the per-channel-count option in
  // ms. Example: 250 ms at 200 Hz gives 50 scans per event, 200 points for 4 channels; 0.5 s at 1
  // Hz gives int(0.5) = 0, raised to 1.
  const double period = RecSeconds > 3600              ? 0.5
                        : Sampler()->ChannelCount == 8 ? Options.ReqTime8Chan / 1000.0
                                                       : Options.ReqTime4Chan / 1000.0;
  // At least one scan per event: a short interval at a low rate would give none.
  const int perEvent = qMax(int(SampleRate * period), 1);
  const int eventPoint = perEvent * Sampler()->ChannelCount;

  RunFiles.StartWatch(path, qint64(ChannelCount) * 4, PointsRequested, SampleRate);

  // RunAmplifier returns only when the run has ended, so the run is closed here and the event and
  // timer path below is never used.
  if (Sampler()->IsAmplifier()) {
    RunAmplifier();
    CloseRun();  // the run and its conversion are over
    View.RunClosed();
    return;
  }
  // The clock time of one event: 50 scans at 200 Hz gives 250 ms; at least 1 ms.
  EventInterval = qMax(int(std::nearbyint(perEvent * 1000.0 / SampleRate)), 1);
  DemoScans = 0;
  View.RunStarting(-5, 5);

  View.SetBusyCursor(true);
  Log("Issuing start");
  Sampler()->Start(true, eventPoint, SampleRate);
  RunActive = Sampler()->Running == 1;
  Log(Format("Elapsed time: %.1f sec", {Sampler()->ElapsedSeconds(PointsStored)}));
  // Only the demo device is driven by the timer; real devices raise OnNewData themselves.
  if (Sampler()->IsDemo && Sampler()->Running == 1) {
    demoTimer.setInterval(EventInterval);
    demoTimer.start();
  }
  View.SetBusyCursor(false);

  if (Sampler()->Running == 1) {
    Ending = TRunEnd::None;
    ++RunNumber;
    StartTime = Seams().Clock->Now();
    StopTime = QDateTime();
    StartTicks = Ticks();
    Log(Format("Measurement starts %s (%d)", {DateTimeText(StartTime), StartTicks}));
    GapTimes.clear();
    BeginRunRecord();
    Comment1Text = FormatHeaderLine(StartTime, hours, SampleRate);
    View.SetComment1(Comment1Text);
    ShowRunFields();
    View.SetRunState(true);
    if (Sampler()->IsDemo) {
      Log("Demo device");
    } else {
      Log(Format("ID: %d, serial: %s, rev : %d",
                 {int(Control().InfoBoardID()), Control().InfoSerial(), int(Control().InfoRev())}));
      // Only real devices raise the priority.
      RaisePriority();
    }
    Log(Format("Requested sample rate   : %.0f Hz", {SampleRate}));
    // The demo device leaves the control alone: its rate in effect is its own.
    Log(Format("Actual    sample rate   : %.2f Hz",
               {Sampler()->IsDemo ? Sampler()->DemoRate : Control().SampleRate()}));
    Log(Format("Requested recording time: %d sec = %d points/channel",
               {RecSeconds, PointsRequested}));
    Log(Format("Number of channels      : %d", {Sampler()->ChannelCount}));
    Log(Format("Range                   : +/- %.2f V",
               {RangeHigh(Sampler()->RangeAt(0), Sampler()->IsPGL)}));
    if (IsDI710(Sampler()->Model))
      Log(Format("DI-710 model            : %s", {Sampler()->IsPGL ? "PGL" : "PGH"}));
    Log(Format("Timing method used      : %s", {Sampler()->TimingMethodName()}));
    const QString now = DateTimeText(Seams().Clock->Now());
    ShowStatusTimed(Format("Recording started %s", {now}), false);
    Log(" ");
    Log(Format("%8d: Recording started %s", {RunMs(), now}));
  } else {
    // On failure the sampler's own error is shown when it has one; the file is closed and the lock
    // released, and Ending stays StartFailed.
    const QString reason =
        Sampler()->LastError.isEmpty() ? QStringLiteral("Control error") : Sampler()->LastError;
    ShowStatus("Start failed: " + reason, true);
    CloseDataFile();
    RunFiles.Unlock();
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

// 0 leaves the priority alone, 2 asks for real time, any other value for high; a refusal is only
// logged.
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
  // The time and first index are taken before any check, so the busy path can place its gap at the
  // current point count.
  const quint32 t0 = Ticks();
  MeasurementLog.CountCall();
  const int first = PointsStored;
  const quint32 ms = quint32(t0 - StartTicks);
  if (!Sampler()) return;

  // A block arriving while another is handled (through processEvents below) is not read: it counts
  // as an overrun and its scans as a gap. Example: count 800 on 4 channels records 200 lost scans,
  // unless a DATAQ device reports its own scan count.
  if (HandlerBusy) {
    Sampler()->AddOverrun();
    ShowStatusTimed(Format("%8d: Data handler busy - overrun (data count=%d)", {ms, count}), true);
    ShowOverruns();
    qint64 lost = count / qMax(Sampler()->ChannelCount, 1);
    if (Sampler()->IsDataqDevice()) lost = Control().DataqGetData().Scans();
    if (Sampler()->Running == 1 && lost > 0) AddGap(PointsStored, lost, "handler busy");
    return;
  }
  if (Sampler()->Running != 1) {
    Log(Format("%8d: Not started", {ms}));
    return;
  }
  // Any control error on a DATAQ device ends the run with the conversion question.
  if (Sampler()->IsDataqDevice() && Sampler()->ControlErrorCount() > 0) {
    Log(Format("%8d: Control errors - stopping", {ms}));
    AbortRun(TRunEnd::ControlError, TQuestion::ConvertAfterControlError);
    return;
  }
  if (count == 0) {
    Log(Format("%8d: No data", {ms}));
    ShowCount(0, 0);
    return;
  }
  const int channels = Sampler()->ChannelCount;
  // The amplifier's frames are already in the sampler, so count alone gives the scans; other
  // devices read here, and a negative result drops the block with no gap recorded.
  const int n = Sampler()->IsAmplifier() ? count / qMax(channels, 1) : Sampler()->ReadData(count);
  if (n < 0) {
    ShowStatusTimed(Sampler()->LastError, false);
    Log(Format("%8d: Error %s", {ms, Sampler()->LastError}));
    return;
  }

  // Set only after the early returns, so a dropped block never leaves the flag set.
  HandlerBusy = true;
  TBusyGuard guard{HandlerBusy};
  if (MeasurementLog.Level() >= 2) {
    const int f = count / qMax(channels, 1) + PointsStored;
    Log(Format("NewData - elapsed time=%.1f sec (%d samples)", {Sampler()->ElapsedSeconds(f), f}));
  }

  // Every instant of the block is stored and written, however long the block
  // (a long update interval, a stall): in pieces of the block arrays' size.
  int k = n;
  // The buffers hold PointsRequested instants: with 950 stored, 1000 requested and 200 delivered,
  // only 50 are kept.
  if (PointsStored + k > PointsRequested) {
    k = PointsRequested - PointsStored;
    Log(Format("%8d: NewData - Enough points, adding only %d points", {ms, k}));
  }
  k = qMax(k, 0);
  // Fetch is channel-major, n values per channel; the channel at position m starts at m*n.
  if (Fetch.size() < size_t(n) * size_t(channels)) Fetch.resize(size_t(n) * size_t(channels));
  for (int m = 0; m < channels; ++m)
    Sampler()->GetLastValues(Sampler()->ChannelAt(m), n, Fetch.data() + size_t(m) * size_t(n));
  const bool invert = Options.InvertSignal;
  // Output holds only MaxBlockInstants instants, so a long block goes in pieces: 4000 instants
  // become 1600, 1600 and 800.
  for (int piece = 0; piece < k; piece += MaxBlockInstants) {
    const int length = qMin(MaxBlockInstants, k - piece);
    for (int m = 0; m < channels; ++m) {
      const float* values = Fetch.data() + size_t(m) * size_t(n) + piece;
      // Buffers are indexed by the channel number at position m, not by m, offset by the first
      // index of the block.
      float* data = ChannelData[size_t(Sampler()->ChannelAt(m))].data() + first + piece;
      for (int i = 0; i < length; ++i) {
        const float v = invert ? -values[i] : values[i];
        // Interleaved by instant, the order of frames in the data file.
        Output[size_t(i * channels + m)] = v;
        data[i] = v;
      }
    }
    for (int i = 0; i < length; ++i)
      TimeData[size_t(first + piece + i)] = Sampler()->TimeAt(piece + i);
    try {
      const qint64 bytes = RunFiles.Append(Output.data(), length * channels);
      if (MeasurementLog.Level() >= 2)
        Log(Format("%8d: NewData - written = %d bytes = %d samples (nFile=%d)",
                   {ms, bytes, bytes / 4, length * channels}));
    } catch (const std::exception& e) {
      // The writer cut the file back to whole pieces: the buffers keep what it holds.
      PointsStored = first + piece;
      // Points from the failed piece onwards are recorded as a gap at the first unwritten index
      // before the run ends.
      AddGap(PointsStored, k - piece, "write failed");
      WriteFailed(ErrorMessage(e));
      return;
    }
    // Advanced per piece, so a later failure keeps what earlier pieces wrote.
    PointsStored = first + piece + length;
  }
  if (MeasurementLog.Level() >= 2) Log(Format("NewData - Data count so far=%d", {PointsStored}));
  // Marks placed ahead of their sample take its time now that it is known.
  for (auto mark = MarkTimes.rbegin(); mark != MarkTimes.rend() && mark->Sample >= first; ++mark)
    if (mark->Sample < PointsStored) mark->Seconds = TimeData[size_t(mark->Sample)];

  // The chart is fed only when the block stored at least one instant.
  if (PointsStored - 1 >= first) View.BlockStored(first, PointsStored - 1);
  View.SetRecProgress(
      SecondsToHMS(qint64(std::nearbyint(Sampler()->ElapsedSeconds(PointsStored)))));
  // False means the run has been ended, and nothing more of this block is done.
  if (!GuardRunFiles(ms)) return;

  // Events are handled here; a block arriving now meets HandlerBusy still set.
  QCoreApplication::processEvents();

  const quint32 t1 = Ticks();
  const quint32 d = quint32(t1 - t0);
  if (MeasurementLog.Level() >= 1)
    Log(Format("%8d: NewData - %2d points/chan processed in %3d msecs (n=%d, N=%d)",
               {ms, PointsStored - first, d, count, PointsStored}));
  MeasurementLog.BlockTook(d);
  ShowCount(count, d);
  FinishBlock(t0, first, count);
}

void TRecorder::FinishBlock(quint32 t0, int first, int count) {
  const quint32 ms = quint32(t0 - StartTicks);
  const int channels = qMax(Sampler()->ChannelCount, 1);
  // Completion is checked only while the sampler runs, so a run already stopped is not completed
  // twice; StopMeasurement stops the sampler.
  if (PointsStored >= PointsRequested && Sampler()->Running == 1) {
    const quint32 t2 = Ticks();
    if (MeasurementLog.Level() >= 1)
      Log(Format("%8d: NewData - %2d points/chan processed in %3d msecs (n=%d, N=%d)",
                 {ms, PointsStored - first, quint32(t2 - t0), count, PointsStored}));
    const QString now = DateTimeText(Seams().Clock->Now());
    ShowStatusTimed(Format("Recording done %s", {now}), false);
    Log(Format("%8d: Recording done %s", {ms, now}));
    Log(" ");
    Log(Format("Time last data point     : %.2f seconds (%d points)",
               {Sampler()->LastTime(), Sampler()->PointCount()}));
    Log(Format("Number of samples/channel: %d (%d)", {PointsStored, PointsRequested}));
    Log(Format("Total bytes written      : %d (%d/channel)",
               {RunFiles.BytesWritten(), RunFiles.BytesWritten() / channels}));
    Log(Format("Total samples written    : %d (%d/channel)",
               {RunFiles.BytesWritten() / 4, RunFiles.BytesWritten() / 4 / channels}));
    Ending = TRunEnd::Completed;
    StopMeasurement();
    Log(Format("Measurement total time (PC clock): %.2f hours (%.1f sec)",
               {Sampler()->RunTicks() / 3600000, Sampler()->RunTicks() / 1000}));
    Log(" ");
  }
  // The log of the finished run is on disk before its conversion begins.
  if (Sampler()->Running == 0) EndRun({Ending, std::nullopt, ms, {}});
}

QString TRecorder::LogStatistics(quint32 ms) {
  TRunLog::TFigures figures;
  figures.SampleRate = SampleRate;
  figures.RateMeasured = Sampler()->IsDataqDevice();
  figures.RunSeconds = Sampler()->RunTicks() / 1000;
  figures.Points = Sampler()->PointCount();
  // Only unfilled gaps count as lost points, and a negative gap count adds nothing.
  if (RunFiles.RecordActive()) {
    figures.Gaps = RunFiles.Record().Gaps.size();
    for (const TRunGap& gap : RunFiles.Record().Gaps)
      if (!gap.Filled) figures.LostPoints += qMax<qint64>(gap.Count, 0);
  }
  figures.AtMs = ms;
  const QString warning = MeasurementLog.AddStatistics(figures);
  SaveMeasurementLog();
  return warning;
}

void TRecorder::demoTimerTimer() {
  if (!Sampler() || Sampler()->Running != 1) return;
  // Scans are counted from the run start, so no fraction of a scan is lost
  // between ticks, and a tick too early for a whole scan waits for the next.
  const double now = Sampler()->ElapsedSeconds(0);
  // The 1e-7 keeps a product just below a whole number from losing a scan: at 100 Hz and 2.503 s
  // floor gives 250, and with 240 delivered 10 are due.
  const qint64 due = qint64(std::floor(SampleRate * now + 1e-7)) - DemoScans;
  // The block count is a 16-bit number: a long stall comes as several blocks.
  const int channels = qMax(Sampler()->ChannelCount, 1);
  // With 8 channels a call carries at most 4095 scans, keeping channels times scans within 32767.
  const qint64 most = qMax<qint64>(32767 / channels, 1);
  // Running is checked again each time because a delivered block may end the run.
  for (qint64 left = due; left > 0 && Sampler() && Sampler()->Running == 1;) {
    const qint64 n = qMin(left, most);
    DemoScans += n;
    left -= n;
    DataqSdk1NewData(int(channels * n));
  }
}

void TRecorder::PollDevice() {
  if (!Sampler() || Sampler()->Running != 1) return;
  // A resume wait takes precedence over delivery; a control that is neither demo nor TDataqControl
  // is left alone.
  if (Resume.Waiting())
    PollDataqResume();
  else if (Sampler()->IsDemo)
    demoTimerTimer();
  else if (auto* control = qobject_cast<TDataqControl*>(&Control()))
    control->Pump();
}
