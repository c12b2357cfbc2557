#pragma once
// The run logic of the recorder: set-up checks, start, the data block handler,
// stop and abort, the measurement log and the status texts. It owns the run
// state and the three text lists; it reaches the screen only through TRunView
// (the main window, the terminal of the headless mode, or a test's recording
// view) and every question through the dialogs seam.

#include <QDateTime>
#include <QStringList>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "acq/dataq.h"
#include "acq/dataq_sdk.h"
#include "acq/options.h"
#include "acq/run_buffers.h"
#include "acq/sampler.h"
#include "app/disk_watch.h"
#include "app/run_file_keeper.h"
#include "app/run_journal.h"
#include "app/run_questions.h"
#include "app/run_request.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "platform/run_lock.h"
#include "support/UFloatList.h"

// The four run fields shown at the start of a run.
struct TRunFields {
  QString RecTimeHMS;
  QString RecStarted;
  QString RecProgress;
  QString RecEnds;
};

class TRunView {
public:
  virtual ~TRunView() = default;

  // What the user asks to record: the base file name, the recording time,
  // comment lines 2 and 3. Read when START is pressed, never during a run.
  virtual TRunRequest Request() const { return {}; }

  // The status bar panes and comment line 1, already formatted; shown at once.
  virtual void ShowStatusText(const QString& text) = 0;
  virtual void ShowCountText(const QString& text) = 0;
  virtual void ShowOverrunsText(const QString& text) = 0;
  virtual void ShowDeviceText(const QString& text) = 0;
  virtual void SetComment1(const QString& line) = 0;

  virtual void SetRunFields(const TRunFields& fields) = 0;
  virtual void SetRecProgress(const QString& hms) = 0;
  // Running: inputs locked, START reads STOP, the window refuses to close.
  virtual void SetRunState(bool running) = 0;
  // Long operations show the hourglass.
  virtual void SetBusyCursor(bool busy) = 0;

  // Chart feed. A run begins: clear the detail chart, time axis from 0, the
  // given voltage axis, strips 0..600 s.
  virtual void RunStarting(double voltsLow, double voltsHigh) = 0;
  // Samples first..last (indexes into the run buffers) have been stored.
  virtual void BlockStored(int first, int last) = 0;

  // A run's question: true for Yes. The window asks it in a box (through the
  // dialogs seam, as this default does); the terminal answers by its policy.
  virtual bool Ask(TQuestion question, const QString& detail = {});

  // The log text just saved, for the info window.
  virtual void ShowSavedLog(const QStringList& lines) = 0;
  // The run and its conversion are over and settled (record, lock, marks):
  // what waits for a person (the converter window's Close) may wait now.
  virtual void RunClosed() {}
  // Cuts the finished recording into hour-based files (the converter window,
  // or the converter with a progress line); true when every hour file was written.
  virtual bool ConvertRecording(int channelCount, const QString& path, const QStringList& lines,
                                double rate) = 0;
};

// How the last run ended.
enum class TRunEnd {
  None,
  Completed,
  StoppedByUser,
  ControlError,
  WriteError,
  DiskFull,
  DeviceLost,
  StartFailed
};

class TRecorder : public QObject, public TRunBuffers {
  Q_OBJECT

public:
  static constexpr int MaxBlockInstants = 1600;
  static constexpr qint64 AlmostFullMargin = 50LL * 1024 * 1024;
  static constexpr int BaudRateDefault = 38400;
  static constexpr int MaxRecordingHours = 24;

  TRecorder(TOptions& options, TRunView& view);
  ~TRecorder() override;

  // The recording device: a new sampler with channels 0..channelCount-1 at
  // their default ranges. Refused (false) while a run is active.
  bool UseDevice(const QString& portName, const QString& model, int channelCount,
                 bool isPGL = false);
  bool IsRunning() const { return Sampler && Sampler->Running != 0; }
  // A run or the conversion after it is going on: nothing may start, load or
  // change the device or the options meanwhile.
  bool IsBusy() const { return IsRunning() || Converting; }

  // Device detection at first activation and after the options dialog: scans,
  // writes DeviceReport, selects the first real device or the demo device.
  bool DetectDevices();
  // Ends a DATAQ driver program that would hold the selected device's port;
  // then names, without ending them, the other programs that hold its tty.
  void CheckConflictingProcess();
  // The device node of the selected device's port; empty for the demo device
  // and for a port text without a number.
  QString PortNode() const;
  // Applies entry index of Dataq, connected to comNumber, as chosen in the
  // selection dialog; true when the channel count changed (the strips are rebuilt).
  bool ApplySelectedDevice(int index, int comNumber);

  // Set-up. The request of the next run (ignored while one is busy): comment
  // line 1 and the strips follow its recording time.
  void SetRequest(const TRunRequest& request);
  const TRunRequest& Request() const { return RunRequest; }
  double RecTimeHours() const { return RunRequest.Hours(); }
  bool ValidateSetup();
  // The checks after the file lock was taken: overwrite, time, disk, comment.
  bool ValidateRestOfSetup(const QString& path);
  bool AllocateBuffers();
  // Comment line 1 from now, the recording time and the sample rate.
  void RebuildComment1();

  // START / STOP: the window's button starts a run with its request, or stops
  // the run going on.
  void bnStartMeasClick();
  void Start(const TRunRequest& request);
  // The user's STOP.
  void Stop();
  void StartMeasurement();
  // The amplifier's start and frame loop; returns when the run has ended.
  void RunAmplifier();
  void DataqSdk1NewData(int count);
  void demoTimerTimer();
  // Lets the device deliver what is due by the clock now (the demo timer's
  // work, or a poll of the simulated control): accelerated runs call it.
  void PollDevice();
  void DataqSdk1ControlError(int code);
  void DataqSdk1OverRun();
  void StopMeasurement();
  void SaveMeasurementLog();
  // "NAME_log.txt" beside the data file of the run.
  QString LogFile() const;
  void ConvertRecording();
  QString RunRecordFile() const;

  // Marks during a run, at the first frame not yet stored (MarkSample): key
  // 1..9 places its preset (text ignored), key 0 the free text. False when no
  // run is going on or there is no text.
  qint64 MarkSample() const { return PointsStored; }
  bool PlaceMark(int key, const QString& text) { return PlaceMarkAt(MarkSample(), key, text); }
  // time: when it was asked for; none: now.
  bool PlaceMarkAt(qint64 sample, int key, const QString& text, const QDateTime& time = {});
  // The moment a free-text mark was asked for (a click), kept while its text is typed.
  struct TMarkClick {
    qint64 Sample = 0;
    QDateTime Time;
    int Run = 0;
  };
  TMarkClick MarkClick() const;
  // The mark of a click with its text: in the click's run, even when that run
  // ended while the text was typed (added to its marks file and record then).
  bool PlaceMarkAt(const TMarkClick& click, const QString& text);

  // Reporting.
  void Log(const QString& line) { MeasLog << line; }
  void ShowStatus(const QString& text, bool alsoLog);
  void ShowStatusTimed(const QString& text, bool alsoLog);
  void ShowCount(int values, qint64 ms);
  void ShowOverruns();
  void ShowDevice(const QString& text);
  // The start-up messages, the device report and the measurement log, with a
  // line holding one blank between non-empty lists.
  QStringList LogLines() const;

  const QString& Comment1() const { return Comment1Text; }
  // The three header lines of the data file.
  QStringList CommentLines() const;
  // ms since the run start on the millisecond timer.
  quint32 RunMs() const;

  // The run state, under the names the rest of the program uses.
  TOptions& Options;
  std::unique_ptr<TSampler> Sampler;
  std::unique_ptr<TDataqSdk> DataqSdk1;
  int BaudRate = BaudRateDefault;
  int RecSeconds = 0;
  QString DataFileName;
  int LogLevel = 0;
  bool CommLog = false;
  qint64 BytesWritten = 0;
  bool HandlerBusy = false;
  TDataFileWriter DataFile;
  bool DataFileOpen = false;
  double LastDemoTime = 0;
  // Scans the demo device has delivered in this run.
  qint64 DemoScans = 0;
  // Clock time between two data events of the run.
  int EventIntervalMs = 500;
  QDateTime StartTime;
  QDateTime StoppedAt;
  quint32 StartTicks = 0;
  QStringList StartupMessages;
  QStringList DeviceReport;
  QStringList MeasLog;
  quint32 ProcMinMs = 100000;
  quint32 ProcMaxMs = 0;
  int NewDataCalls = 0;
  TFloatList AmpValues;
  bool ConversionOffered = false;
  bool Converting = false;
  // The last SaveMeasurementLog wrote the whole log.
  bool LogSaved = false;
  // The data file of the run is ours alone from the set-up to the end of its conversion.
  TRunLock RunLock;
  TDiskWatch DiskWatch;
  TRunJournal Journal;
  TMarksFile Marks;
  TRunFileKeeper Keeper{RunLock, DataFile, Marks, Journal};
  QTimer demoTimer;
  TRunEnd RunEnd = TRunEnd::None;
  // Runs started so far; the number of the last one closed, its marks file and record.
  int RunNumber = 0;
  int ClosedRun = 0;
  QString ClosedMarksPath;
  QString ClosedRecordPath;
  TDataq Dataq;

private:
  // How a run ends. Offer: the question that offers the conversion when
  // points were recorded; none: converted without asking, unless it was
  // offered already. StatisticsAtMs: the run's figures go into the log (and
  // a rate warning into an information box). Message: a box said once the
  // run's files are settled.
  struct TEnding {
    TRunEnd End = TRunEnd::Completed;
    std::optional<TQuestion> Offer;
    std::optional<quint32> StatisticsAtMs;  // the run time of the last block
    QString Message;
  };
  // Every run ends here, whatever ended it: STOP, the end of the recording
  // time, a control error, a write error, the disk watch, the lost device.
  void EndRun(const TEnding& ending);
  // The end of a run that the user did not ask for: stop, save the log, and
  // offer the conversion with the given question when points were recorded.
  void AbortRun(TRunEnd end, TQuestion question) { EndRun({end, question, std::nullopt, {}}); }
  // The recording device went silent or away: the run ends like a hardware abort.
  void DeviceLost(const QString& reason);
  // Something of this run reached the buffers (the amplifier's sampler only
  // holds the frames of the block in hand).
  bool HasRecordedPoints() const;
  // A block could not be written: the run ends like a hardware abort.
  void WriteFailed(const QString& message);
  // Steps 21 and 22 of a block: the end of the recording and the statistics.
  void FinishBlock(quint32 t0, int first, int count);
  // Looks after the run's files between blocks: the disk filling up, the data
  // file deleted. False when the run had to end.
  bool GuardRunFiles(quint32 ms);
  // Writes back what of the run's files lost its name (see TRunFileKeeper);
  // the reason when the data could not be kept under their name.
  QString KeepRunFiles(quint32 ms);
  // The run record: begun when the run has started, a gap entry for each
  // known loss (before the stored sample index), completed at the end.
  void BeginRunRecord();
  void AddGap(qint64 sample, qint64 count, const QString& cause, bool estimated = false);
  // The time of a sample on the clock the charts draw by (TimeData's).
  double SampleTime(qint64 sample) const;
  QStringList RunFiles() const;
  // The run and whatever followed it (the conversion) are over: the record is
  // completed and the file is free for another run.
  void CloseRun();
  void EndForFullDisk(const QString& reason);
  // Logs the figures of the run and saves the log; the rate warning to show, if any.
  QString LogStatistics(quint32 ms);
  void ShowRunFields();
  void RaisePriority();
  void CloseDataFile();
  // The part of the conflicting-process check that looks at who holds the tty.
  void CheckPortHolders();

  TRunView& View;
  TRunRequest RunRequest;
  QString Comment1Text;
  quint32 LastFileCheckMs = 0;
  qint64 LastFileCheckRealMs = 0;
  std::vector<float> Fetch;   // every channel's values of a block, one after the other
  std::vector<float> Output;  // the block's values interleaved as they go to the file
};
