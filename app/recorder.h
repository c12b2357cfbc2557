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

#include "acq/options.h"
#include "acq/run_buffers.h"
#include "app/device_resume.h"
#include "app/run_devices.h"
#include "app/run_files.h"
#include "app/run_log.h"
#include "app/run_questions.h"
#include "app/run_request.h"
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
  // The run waits for its lost device (true), or goes on or ends (false).
  virtual void ShowDeviceWait(bool /*waiting*/) {}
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

class TRecorder : public QObject, private TRunBuffers {
  Q_OBJECT

public:
  static constexpr int MaxBlockInstants = 1600;
  static constexpr qint64 AlmostFullMargin = 50LL * 1024 * 1024;
  static constexpr int MaxRecordingHours = 24;
  // The control error of a device that went away.
  static constexpr int DeviceLostCode = 19;

  TRecorder(TOptions& options, TRunView& view);
  ~TRecorder() override;
  // The device stops and its events are no longer handled (the window closes).
  void Halt();

  // The recording device and its choice; the device cannot change under a run.
  TRunDevices& Devices() { return DeviceChoice; }
  const TRunDevices& Devices() const { return DeviceChoice; }
  bool IsRunning() const { return DeviceChoice.IsRunning(); }
  // A run or the conversion after it is going on: nothing may start, load or
  // change the device or the options meanwhile.
  bool IsBusy() const { return IsRunning() || Converting; }

  // The samples of the run (or the last run) as the charts show them.
  const TRunBuffers& Buffers() const { return *this; }
  // The sample rate of the next run (ignored while one is busy).
  void SetSampleRate(double hz);

  // Set-up. The request of the next run (ignored while one is busy): comment
  // line 1 and the strips follow its recording time.
  void SetRequest(const TRunRequest& request);
  const TRunRequest& Request() const { return RunRequest; }
  double RecTimeHours() const { return RunRequest.Hours(); }
  bool ValidateSetup();
  // Comment line 1 from now, the recording time and the sample rate.
  void RebuildComment1();
  // The amplifier's serial exchanges go to the log.
  void SetCommLog(bool on) { CommLog = on; }

  // START / STOP: the window's button starts a run with its request, or stops
  // the run going on.
  void bnStartMeasClick();
  void Start(const TRunRequest& request);
  // The user's STOP.
  void Stop();
  void DataqSdk1NewData(int count);
  void demoTimerTimer();
  // Lets the device deliver what is due by the clock now (the demo timer's
  // work, or a poll of the simulated control): accelerated runs call it.
  void PollDevice();
  // Clock time between two data events of the run.
  int EventIntervalMs() const { return EventInterval; }
  int DemoTimerInterval() const { return demoTimer.interval(); }
  void DataqSdk1ControlError(int code);
  void DataqSdk1OverRun();
  // The file of the last run (it may have been kept under another name).
  const QString& DataFileName() const { return RunFiles.DataFileName(); }
  const TRunFiles& Files() const { return RunFiles; }
  // The last stop offered the conversion.
  bool ConversionOffered() const { return Offered; }
  // The start of the last run (invalid before any).
  const QDateTime& StartedAt() const { return StartTime; }
  // How the last run ended, and when it stopped.
  TRunEnd RunEnd() const { return Ending; }
  const QDateTime& StoppedAt() const { return StopTime; }
  // The run is waiting for its lost device to come back.
  bool WaitingForDevice() const { return Resume.Waiting(); }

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
  TRunLog& RunLog() { return MeasurementLog; }
  const TRunLog& RunLog() const { return MeasurementLog; }
  void Log(const QString& line) { MeasurementLog.Add(line); }
  void ShowStatus(const QString& text, bool alsoLog);
  void ShowCount(int values, qint64 ms);
  void ShowOverruns();
  void ShowDevice(const QString& text);
  // The start-up messages, the device report and the measurement log, with a
  // line holding one blank between non-empty lists.
  QStringList LogLines() const { return MeasurementLog.AllLines(DeviceChoice.Report()); }

  const QString& Comment1() const { return Comment1Text; }
  // ms since the run start on the millisecond timer.
  quint32 RunMs() const;

private:
  // Tests reach the handler's busy flag to deliver a block inside another.
  friend struct TRecorderProbe;

  // The checks after the file lock was taken: overwrite, time, disk, comment.
  bool ValidateRestOfSetup(const QString& path);
  bool AllocateBuffers();
  void StartMeasurement();
  // The amplifier's start and frame loop; returns when the run has ended.
  void RunAmplifier();
  void StopMeasurement();
  void SaveMeasurementLog();
  // "NAME_log.txt" beside the data file of the run.
  QString LogFile() const;
  void ConvertRecording();
  QString RunRecordFile() const;
  void ShowStatusTimed(const QString& text, bool alsoLog);
  // The three header lines of the data file.
  QStringList CommentLines() const;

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
  // The lost device is waited for (app/recorder_resume.cpp): the moment is
  // recorded, and the stretch without data filled once it is back.
  bool CanResumeDataq() const;
  void BeginDeviceWait(const QString& reason);
  // The attempts of a DATAQ device, paced by the clock; the wait's end.
  void PollDataqResume();
  void GiveUpWaiting(const QString& reason);
  // The device is back: the stretch from scansHad to now by the run clock is
  // filled, or, for a device whose new stream began beganMsAgo, to the slot
  // nearest that moment. The scans filled, or -1 when the run had to end.
  qint64 DeviceBack(qint64 scansHad, std::optional<qint64> beganMsAgo);
  // The amplifier's wait, in its run loop; true with the first frame after
  // its return in frame, false when the run ends (reason then says why).
  bool WaitForAmplifier(class TAmplifierLink& link, QString& reason, QString& frame);
  void ShowWait();
  // Something of this run reached the buffers (the amplifier's sampler only
  // holds the frames of the block in hand).
  bool HasRecordedPoints() const;
  // A block could not be written: the run ends like a hardware abort.
  void WriteFailed(const QString& message);
  // After a block: the end of the recording when every point is in, and the run's end.
  void FinishBlock(quint32 t0, int first, int count);
  // Looks after the run's files between blocks: the disk filling up, the data
  // file deleted. False when the run had to end.
  bool GuardRunFiles(quint32 ms);
  // Writes back what of the run's files lost its name; the reason when the
  // data could not be kept under their name.
  QString KeepRunFiles(quint32 ms) { return RunFiles.Keep(ms); }
  // The run record: begun when the run has started, a gap entry for each
  // known loss (before the stored sample index), completed at the end.
  void BeginRunRecord();
  void AddGap(qint64 sample, qint64 count, const QString& cause, bool estimated = false,
              bool filled = false);
  // The time of a sample on the clock the charts draw by (TimeData's).
  double SampleTime(qint64 sample) const;
  // The run and whatever followed it (the conversion) are over: the record is
  // completed and the file is free for another run.
  void CloseRun();
  void EndForFullDisk(const QString& reason);
  // Logs the figures of the run and saves the log; the rate warning to show, if any.
  QString LogStatistics(quint32 ms);
  void ShowRunFields();
  void RaisePriority();
  void CloseDataFile() { RunFiles.CloseData(); }
  TSampler* Sampler() const { return DeviceChoice.Sampler(); }
  TDataqSdk& Control() const { return DeviceChoice.Control(); }

  TOptions& Options;
  TRunView& View;
  TRunDevices DeviceChoice;
  TRunFiles RunFiles;
  TRunLog MeasurementLog;
  TRunRequest RunRequest;
  QString Comment1Text;
  int RecSeconds = 0;
  bool CommLog = false;
  bool HandlerBusy = false;
  // Scans the demo device has delivered in this run.
  qint64 DemoScans = 0;
  int EventInterval = 500;
  QDateTime StartTime;
  QDateTime StopTime;
  quint32 StartTicks = 0;
  TFloatList AmpValues;
  bool Offered = false;
  bool Converting = false;
  QTimer demoTimer;
  TDeviceResume Resume;
  QTimer ResumeTimer;
  TRunEnd Ending = TRunEnd::None;
  // Runs started so far; the number of the last one closed.
  int RunNumber = 0;
  int ClosedRun = 0;
  std::vector<float> Fetch;   // every channel's values of a block, one after the other
  std::vector<float> Output;  // the block's values interleaved as they go to the file
};
