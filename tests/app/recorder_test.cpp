#include "app/recorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <csignal>

#include "acq/dataq_control.h"
#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "common/temp_dir.h"
#include "doubles/fakes.h"
#include "doubles/manual_clock.h"
#include "doubles/recording_run_view.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/warp_clock.h"

namespace {
// A recorder on a private data directory, a manual clock and scripted dialogs.
class RecorderTest : public TTempDirTest {
protected:
  TManualClock Clock;
  TScriptedDialogs Dialogs;
  TFixedSystemFacts System;
  TFakeProcesses Processes;
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TSeamOverride<TDialogs> DialogsOverride{&TSeamSet::Dialogs, Dialogs};
  TSeamOverride<TSystemFacts> SystemOverride{&TSeamSet::System, System};
  TSeamOverride<TProcesses> ProcessesOverride{&TSeamSet::Processes, Processes};
  TOptions Options;
  TRecordingRunView View;
  std::unique_ptr<TRecorder> Recorder;
  QString SavedDirectory = GetDataDirectory();

  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    SetDataDirectory(Dir.path());
    Recorder = std::make_unique<TRecorder>(Options, View);
  }
  void TearDown() override {
    Recorder.reset();
    ResetSimulatedDevices();
    SetDataDirectory(SavedDirectory);
  }

  void UseDemo(int channels = 4) {
    ASSERT_TRUE(Recorder->UseDevice("Demo port", "Demo", channels));
  }

  // Runs the demo device for n ticks of 250 ms, or until the run ends.
  void TickDemo(int n) {
    for (int i = 0; i < n && Recorder->IsRunning(); ++i) {
      Clock.Advance(250);
      Recorder->demoTimerTimer();
    }
  }

  // Runs the demo device with a timer tick every stepMs until the run ends.
  void TickDemoUntilStopped(int stepMs = 250, int maxTicks = 100000) {
    for (int i = 0; i < maxTicks && Recorder->IsRunning(); ++i) {
      Clock.Advance(stepMs);
      Recorder->demoTimerTimer();
    }
    ASSERT_FALSE(Recorder->IsRunning());
  }

  // Runs a simulated DATAQ device until the run ends.
  void PumpDataqUntilStopped(int stepMs = 50, int maxSteps = 100000) {
    auto* sdk = &static_cast<TDataqControl*>(Recorder->DataqSdk1.get())->Simulated();
    for (int i = 0; i < maxSteps && Recorder->IsRunning(); ++i) {
      Clock.Advance(stepMs);
      sdk->Pump();
    }
    ASSERT_FALSE(Recorder->IsRunning());
  }

  QString DataPath(const QString& ext = "aq4") const { return PathOf("test1." + ext); }

  static qint64 HeaderLength(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return ReadFileHeader(f);
  }

  // The file holds what the run buffers hold, frame by frame, and no more.
  void ExpectFileHoldsTheBuffers(const QString& path, int channels, qint64 frames) const {
    TSampleAreaReader reader;
    reader.Open(path);
    reader.Start(channels);
    std::vector<float> values;
    qint64 frame = 0;
    while (reader.Next(values))
      for (size_t i = 0; i < values.size(); ++i, frame += (i % size_t(channels) == 0))
        ASSERT_EQ(values[i], Recorder->ChannelData[i % size_t(channels)][size_t(frame)]) << frame;
    EXPECT_EQ(frame, frames);
  }

  bool LogHas(const QString& line) const { return Recorder->MeasLog.contains(line); }
  int LogIndex(const QString& start) const {
    for (int i = 0; i < Recorder->MeasLog.size(); ++i)
      if (Recorder->MeasLog[i].startsWith(start)) return i;
    return -1;
  }
};

TSimulatedDevice Dataq(int com, const char* model, const char* id) {
  TSimulatedDevice d;
  d.ComNumber = com;
  d.Model = model;
  d.ModelId = id;
  d.SerialReply = "12345670";
  return d;
}
}  // namespace

TEST_F(RecorderTest, DemoRunOf36SecondsStoresEveryPointAndConvertsByItself) {
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->PointsRequested, 3600);
  EXPECT_EQ(Recorder->demoTimer.interval(), 250);
  EXPECT_EQ(View.RunStates, QList<bool>{true});
  TickDemoUntilStopped();

  EXPECT_EQ(Recorder->PointsStored, 3600);
  EXPECT_EQ(Recorder->BytesWritten, 57600);
  EXPECT_FALSE(Recorder->DataFileOpen);
  const QString path = DataPath();
  EXPECT_EQ(QFileInfo(path).size(), HeaderLength(path) + 57600);
  ExpectFileHoldsTheBuffers(path, 4, 3600);

  EXPECT_TRUE(LogHas("Number of samples/channel: 3600 (3600)"));
  EXPECT_TRUE(LogHas("Total bytes written      : 57600 (14400/channel)"));
  EXPECT_TRUE(LogHas("Total samples written    : 14400 (3600/channel)"));
  EXPECT_TRUE(LogHas("Demo device"));
  EXPECT_LT(LogIndex("Issuing start"), LogIndex("Measurement starts"));
  EXPECT_LT(LogIndex("Stopped at"), LogIndex("Measurement total time (PC clock): "));
  EXPECT_LT(LogIndex("Measurement total time"), LogIndex("Specified sample rate: 100.00 Hz"));
  EXPECT_EQ(LogIndex("Measured  sample rate"), -1);  // the demo device has no measured rate

  ASSERT_EQ(View.Conversions.size(), 1);  // after a normal end, without asking
  EXPECT_EQ(View.Conversions[0].Path, path);
  EXPECT_EQ(View.Conversions[0].Channels, 4);
  EXPECT_TRUE(QFileInfo::exists(PathOf("test1_log.txt")));
  EXPECT_EQ(View.RunStates, (QList<bool>{true, false}));
  EXPECT_TRUE(Dialogs.Done());
}

TEST_F(RecorderTest, HeaderIsRewrittenWithTheRunDescriptionAtTheStop) {
  UseDemo(2);
  Recorder->bnStartMeasClick();
  TickDemoUntilStopped();
  QFile f(DataPath("aq2"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList lines;
  ReadFileHeader(f, &lines);
  EXPECT_EQ(lines, (QStringList{"ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq= 100.000Hz",
                                "Comment 2", "Comment 3"}));
  EXPECT_EQ(Recorder->Comment1(), lines[0]);
}

TEST_F(RecorderTest, BlockThatCrossesTheRequestedPointsIsCut) {
  UseDemo();
  Recorder->bnStartMeasClick();
  Clock.Advance(100);  // 10 points, then blocks of 25: 3585, then 15 more
  Recorder->demoTimerTimer();
  TickDemoUntilStopped();
  EXPECT_EQ(Recorder->PointsStored, 3600);
  EXPECT_EQ(Recorder->BytesWritten, 57600);
  // The last block was cut to what was still missing.
  const int missing = 3600 - View.Blocks.last().First;
  ASSERT_GT(missing, 0);
  int lines = 0;
  for (const QString& l : Recorder->MeasLog)
    if (l.contains("Enough points")) {
      EXPECT_TRUE(
          l.endsWith(QString(": NewData - Enough points, adding only %1 points").arg(missing)))
          << l.toStdString();
      ++lines;
    }
  EXPECT_EQ(lines, 1);
}

TEST_F(RecorderTest, InvertedSignalReachesFileAndBuffersNegated) {
  Options.InvertSignal = true;
  UseDemo(2);
  Recorder->bnStartMeasClick();
  Clock.Advance(250);
  Recorder->demoTimerTimer();
  float newest[25];
  ASSERT_EQ(Recorder->Sampler->GetLastValues(0, 25, newest), 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(Recorder->ChannelData[0][size_t(i)], -newest[i]);
  ASSERT_EQ(View.Blocks.size(), 1);
  EXPECT_EQ(View.Blocks[0].First, 0);
  EXPECT_EQ(View.Blocks[0].Last, 24);
  Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", false);
  Recorder->bnStartMeasClick();
  TSampleAreaReader reader;
  reader.Open(DataPath("aq2"));
  reader.Start(2);
  std::vector<float> values;
  ASSERT_TRUE(reader.Next(values));
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values[0], -newest[0]);
  EXPECT_TRUE(View.Conversions.isEmpty());  // the user said No
}

TEST_F(RecorderTest, StopBeforeTheFirstBlockAsksNothing) {
  UseDemo();
  Recorder->bnStartMeasClick();
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(LogHas("Stopped by user"));
  EXPECT_TRUE(QFileInfo::exists(PathOf("test1_log.txt")));
  EXPECT_TRUE(View.Conversions.isEmpty());
  EXPECT_TRUE(Recorder->Comment1().endsWith("smpl.frq= 100.000Hz"));
}

TEST_F(RecorderTest, UserStopWithPointsOffersTheConversion) {
  UseDemo();
  Recorder->bnStartMeasClick();
  TickDemo(4);
  Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", true);
  Recorder->bnStartMeasClick();
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_TRUE(Recorder->ConversionOffered);
  EXPECT_EQ(QFileInfo(DataPath()).size(), HeaderLength(DataPath()) + 100 * 16);
  // Blocks arriving after the stop are only logged.
  Recorder->DataqSdk1NewData(100);
  EXPECT_TRUE(Recorder->MeasLog.last().endsWith(": Not started"));
}

// Blocks longer than the block arrays (a long update interval, a stall of the
// program) are stored and written whole, in order: the ramp tells every sample.
TEST_F(RecorderTest, LongBlocksAndStallsLoseNoSample) {
  struct TCase {
    const char* Name;
    int ReqTime8Chan;  // ms between data events
    int StallAtMs;     // the program stops pumping here ...
    int StallMs;       // ... for this long
  } cases[] = {
      {"8 s update interval: 2400 instants a block", 8000, 0, 0},
      {"a 9 s stall between 0.5 s blocks", 500, 10000, 9000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSimulatedDevices({Dataq(5, "DI-710", "710")});
    Options.ReqTime8Chan = c.ReqTime8Chan;
    Recorder->SampleRate = 300;
    ASSERT_TRUE(Recorder->UseDevice("COM5", "710", 8));
    QFile::remove(DataPath("aq8"));
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    auto* sdk = &static_cast<TDataqControl*>(Recorder->DataqSdk1.get())->Simulated();
    for (int ms = 0; ms < 100000 && Recorder->IsRunning(); ms += 50) {
      Clock.Advance(50);
      if (ms < c.StallAtMs || ms >= c.StallAtMs + c.StallMs) sdk->Pump();
    }
    ASSERT_FALSE(Recorder->IsRunning());
    ASSERT_EQ(Recorder->PointsStored, 10800);
    EXPECT_EQ(Recorder->BytesWritten, 10800LL * 8 * 4);
    EXPECT_FALSE(Recorder->MeasLog.filter("overrun").size() > 0);

    TSampleAreaReader reader;
    reader.Open(DataPath("aq8"));
    reader.Start(8);
    std::vector<float> values;
    qint64 frame = 0;
    const double high = RangeHigh(Recorder->Sampler->RangeAt(0), false);
    const double low = RangeLow(Recorder->Sampler->RangeAt(0), false);
    while (reader.Next(values))
      for (size_t i = 0; i < values.size(); ++i) {
        const int k = int(i % 8);
        const qint64 scan = frame + qint64(i / 8);
        const int counts = int((scan + 1000 * k) % 65536) - 32768;
        ASSERT_EQ(values[i], float(CountsToVolts(counts, high, low))) << scan << " " << k;
        ASSERT_EQ(Recorder->ChannelData[size_t(k)][size_t(scan)], values[i]);
        if (i + 1 == values.size()) frame = scan + 1;
      }
    EXPECT_EQ(frame, 10800);
    // Times go up by one sample step, without a jump where the block was split.
    for (int i = 1; i < 10800; ++i)
      ASSERT_NEAR(Recorder->TimeData[size_t(i)] - Recorder->TimeData[size_t(i - 1)], 1.0 / 300,
                  1e-9)
          << i;
    EXPECT_TRUE(Dialogs.Done());
  }
}

// A stall of the demo timer comes back as several blocks (the event's count is
// 16-bit), every one stored.
TEST_F(RecorderTest, DemoStallIsStoredWhole) {
  View.RecTime = "0.1";
  UseDemo(8);
  Recorder->bnStartMeasClick();
  Clock.Advance(100000);  // 10000 instants
  Recorder->demoTimerTimer();
  EXPECT_EQ(Recorder->PointsStored, 10000);
  EXPECT_EQ(Recorder->BytesWritten, 10000 * 8 * 4);
  EXPECT_EQ(Recorder->Sampler->PointCount(), 10000);
  EXPECT_EQ(View.Blocks.size(), 3);  // 4095 + 4095 + 1810
  Dialogs.ExpectConfirm("aborted by user", false);
  Recorder->bnStartMeasClick();
}

// Short update intervals: at least one scan per event, and the demo device
// keeps its rate however the ticks fall.
TEST_F(RecorderTest, ShortUpdateIntervalsKeepTheDemoRate) {
  struct TCase {
    double Rate;
    int ReqTimeMs;
    int TimerMs;
  } cases[] = {{10, 10, 100}, {100, 10, 10}, {300, 10, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rate);
    Options.ReqTime4Chan = c.ReqTimeMs;
    Recorder->SampleRate = c.Rate;
    View.RecTime = "0.001";  // 3.6 s
    UseDemo(4);
    QFile::remove(DataPath());
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    EXPECT_EQ(Recorder->demoTimer.interval(), c.TimerMs);
    // Ticks that come a little late, as a busy event loop delivers them.
    for (int i = 0; i < 1000 && Recorder->IsRunning(); ++i) {
      Clock.Advance(c.TimerMs + (i % 3 == 0 ? 7 : 2));
      Recorder->demoTimerTimer();
    }
    ASSERT_FALSE(Recorder->IsRunning());
    EXPECT_EQ(Recorder->PointsStored, int(std::nearbyint(3.6 * c.Rate)));
    // The run lasted what the points say: no time was thrown away.
    EXPECT_NEAR(Recorder->Sampler->RunTicks() / 1000, 3.6, 0.2);
  }
}

TEST_F(RecorderTest, NestedBlockIsCountedAsOverrun) {
  UseDemo(2);
  Recorder->bnStartMeasClick();
  Recorder->HandlerBusy = true;
  Recorder->DataqSdk1NewData(50);
  Recorder->HandlerBusy = false;
  EXPECT_EQ(Recorder->Sampler->OverrunCount, 1);
  // The busy line, then the gap it leaves: 25 scans of 2 channels.
  ASSERT_GE(Recorder->MeasLog.size(), 2);
  EXPECT_TRUE(Recorder->MeasLog[Recorder->MeasLog.size() - 2].endsWith(
      ": Data handler busy - overrun (data count=50)"));
  EXPECT_TRUE(Recorder->MeasLog.last().endsWith(
      ": Gap before sample 0: 25 samples/channel lost (handler busy)"));
  EXPECT_EQ(View.Overruns.last(), "Overruns: 1");
  Recorder->DataqSdk1NewData(0);
  EXPECT_TRUE(Recorder->MeasLog.last().endsWith(": No data"));
  EXPECT_EQ(View.Counts.last(), "0 (0)");
  Recorder->DataqSdk1OverRun();
  EXPECT_EQ(Recorder->MeasLog[Recorder->MeasLog.size() - 2], "Data overrun");
  EXPECT_TRUE(Recorder->MeasLog.last().endsWith(
      "samples/channel lost (device overrun; reckoned from the run clock)"));
  EXPECT_TRUE(View.Statuses.last().endsWith("> Data overrun"));
  Recorder->DataqSdk1ControlError(2);
  EXPECT_EQ(Recorder->MeasLog.last(), "Ignored (demomode)");
  EXPECT_TRUE(Recorder->IsRunning());
  Recorder->bnStartMeasClick();
}

TEST_F(RecorderTest, SevereControlErrorAbortsWithTheReconnectAdvice) {
  TSimulatedDevice d = Dataq(17, "DI-158", "158");
  d.ControlErrors = {{19, 1.0}};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->UseDevice("COM17", "158", 4));
  Dialogs.ExpectMessage("Please note: your device is connected to COM17 \rbut DATAQ supports only")
      .ExpectConfirm("Measurement aborted by hardware (control) error.", true);
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  PumpDataqUntilStopped();
  EXPECT_TRUE(LogHas("Control error: 19"));
  EXPECT_TRUE(LogHas("  Device not opened for function requiring it (19)"));
  EXPECT_TRUE(
      LogHas("Please disconnect your acquisition device, wait a few seconds and then reconnect."));
  EXPECT_TRUE(LogHas("but DATAQ supports only COM1 to COM16."));
  EXPECT_EQ(View.Conversions.size(), 1);
}

TEST_F(RecorderTest, MildControlErrorOnALowPortOnlyLogs) {
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.ControlErrors = {{2, 1.0}};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->UseDevice("COM5", "158", 4));
  Dialogs.ExpectConfirm("hardware (control) error", false);
  Recorder->bnStartMeasClick();
  PumpDataqUntilStopped();
  EXPECT_TRUE(LogHas("  Communication Error (2)"));
  EXPECT_FALSE(LogHas("Control error"));
  EXPECT_TRUE(View.Conversions.isEmpty());
}

TEST_F(RecorderTest, DataqDeviceWithoutADriverFailsHonestly) {
  ASSERT_TRUE(Recorder->UseDevice("COM9", "158", 4));  // nobody serves COM9
  Dialogs.ExpectMessage("There were errors during the recording.");
  Recorder->bnStartMeasClick();
  for (int i = 0; i < 20 && Recorder->IsRunning(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(LogHas("  Failed/uninitialized link to specified device driver. (-1)"));
  EXPECT_FALSE(Recorder->DataFileOpen);
  EXPECT_TRUE(View.Conversions.isEmpty());
}

TEST_F(RecorderTest, RateDeviationAboveOnePercentIsReported) {
  for (double error : {0.009, 0.011}) {
    SCOPED_TRACE(error);
    TSimulatedDevice d = Dataq(5, "DI-158", "158");
    d.RateError = error;
    SetSimulatedDevices({d});
    ASSERT_TRUE(Recorder->UseDevice("COM5", "158", 2));
    QFile::remove(DataPath("aq2"));
    if (error > 0.01) Dialogs.ExpectInformation("Deviation in sample rate greater than 1%.");
    Recorder->bnStartMeasClick();
    PumpDataqUntilStopped(250);
    EXPECT_NE(LogIndex("Measured  sample rate: "), -1);
    EXPECT_TRUE(Dialogs.Done());
  }
}

// Nothing that waits for a person stands between the end of a run and its
// settled files: when the rate warning is shown, the run is already completed
// in its record, with the time of its last sample, and its name is free.
TEST_F(RecorderTest, TheRateWarningComesAfterTheRunIsSettled) {
  struct TWatchingDialogs : TScriptedDialogs {
    std::function<void()> OnInformation;
    void Information(const QString& text, const QString& caption) override {
      if (OnInformation) OnInformation();
      TScriptedDialogs::Information(text, caption);
    }
  } dialogs;
  TSeamOverride<TDialogs> watched(&TSeamSet::Dialogs, dialogs);
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.RateError = 0.02;
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->UseDevice("COM5", "158", 2));
  dialogs.ExpectInformation("Deviation in sample rate greater than 1%.");
  TRunRecord atWarning;
  bool lockAtWarning = true;
  int conversionsAtWarning = -1;
  QDateTime shown;
  dialogs.OnInformation = [&] {
    shown = Clock.Now();
    atWarning = LoadRunRecord(PathOf("test1_run.json"));
    lockAtWarning = QFile::exists(PathOf("test1.lock"));
    conversionsAtWarning = int(View.Conversions.size());
    Clock.Advance(8 * 3600 * 1000);  // nobody there until the morning
  };
  Recorder->bnStartMeasClick();
  PumpDataqUntilStopped(250);
  EXPECT_TRUE(dialogs.Done());
  EXPECT_EQ(conversionsAtWarning, 1);
  EXPECT_EQ(atWarning.State, "completed");
  EXPECT_FALSE(lockAtWarning);
  // Stored to the second.
  EXPECT_EQ(atWarning.End.toSecsSinceEpoch(), Recorder->StoppedAt.toSecsSinceEpoch());
  EXPECT_LE(atWarning.End, shown);  // not the moment somebody answers
  const QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_FALSE(marks.isEmpty());
  EXPECT_EQ(marks.last().Text, "end of recording");
  EXPECT_EQ(marks.last().Time.toSecsSinceEpoch(), atWarning.End.toSecsSinceEpoch());
}

TEST_F(RecorderTest, FailedWriteStopsLikeAnAbortAndKeepsTheData) {
  UseDemo(2);
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  const qint64 header = HeaderLength(DataPath("aq2"));
  // The file may grow by two blocks only.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = rlim_t(header + 2 * 200 + 100);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Dialogs.ExpectMessage("Error writing file (data):\r")
      .ExpectConfirm("Measurement aborted by a file error.", true);
  TickDemo(5);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->PointsStored, 50);
  EXPECT_EQ(QFileInfo(DataPath("aq2")).size(), header + 2 * 200);
  EXPECT_EQ(View.Conversions.size(), 1);
  for (const QString& s : View.Statuses) EXPECT_FALSE(s.contains("Recording done"));
  EXPECT_TRUE(QFileInfo::exists(PathOf("test1_log.txt")));
}

TEST_F(RecorderTest, StartThatFailsLeavesNoFileOpen) {
  ASSERT_TRUE(Recorder->UseDevice("Demo port", "Demo", 0));
  Recorder->ChannelCount = 4;
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(View.Statuses.last(), "Start failed: No channels defined");
  EXPECT_EQ(Recorder->MeasLog.last(), "Start failed: No channels defined");
  EXPECT_FALSE(Recorder->DataFileOpen);
  EXPECT_FALSE(Recorder->DataFile.IsOpen());
}

struct TValidationCase {
  QString File;
  const char* Hours;
  const char* Comment2;
  qint64 FreeBytes;
  const char* Message;  // empty: accepted
};

TEST_F(RecorderTest, ValidateSetupRefusesWithTheRightMessage) {
  UseDemo(8);
  // 24 h of 8 channels at 100 Hz, as much again for the hour files, and the
  // reserve the disk watch keeps during the run.
  const qint64 day = 276480000;
  const qint64 need = 2 * day + TDiskWatch::ReserveBytes(32, 100);
  const std::string short1 = ("Required size on disk: " + QString::number(need / 1024) +
                              " kB\rFree space on disk: " + QString::number((need - 1) / 1024) +
                              " kB\r \rThere is not enough space on the specified disk.")
                                 .toStdString();
  const TValidationCase cases[] = {
      {"  ", "0.01", "c", day * 4, "No datafile has been specified."},
      {"x", "0", "c", day * 4, "Recording time is zero, less than zero or a bad numerical value."},
      {"x", "-1", "c", day * 4, "Recording time is zero"},
      {"x", "abc", "c", day * 4, "Recording time is zero"},
      {"x", "24.01", "c", day * 4, "Recording time is too long, maximum is 24 hours."},
      {"x", "24", "", day * 4, "Please enter a short description in comment line 2."},
      {"x", "24", " ", day * 4, ""},
      {"x", "24", "c", need - 1, short1.c_str()},
      {"x", "24", "c", -1, "Free space on disk: 0 kB"},
      // Files named after it (the hour files, the run record's temporary one)
      // could not be made.
      {QString(250, 'x'), "24", "c", need + 50 * 1024 * 1024,
       "The file name is too long: it may have at most "},
      {"x", "24", "c", need + 50 * 1024 * 1024, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hours);
    SCOPED_TRACE(c.File.left(20).toStdString());
    View.File = c.File;
    View.RecTime = c.Hours;
    View.Comment2Text = c.Comment2;
    System.FreeBytes = c.FreeBytes;
    if (*c.Message) Dialogs.ExpectMessage(c.Message);
    Recorder->SetRequest(View.Request());
    EXPECT_EQ(Recorder->ValidateSetup(), !*c.Message);
    EXPECT_TRUE(Dialogs.Done());
  }
  // One byte short of the margin asks.
  System.FreeBytes = need + 50 * 1024 * 1024 - 1;
  Dialogs.ExpectConfirm("This measurement will almost fill the specified disk.\rContinue anyway?",
                        false);
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
}

TEST_F(RecorderTest, ValidateSetupAsksAboutAnExistingFileFirst) {
  UseDemo(4);
  WriteFile("test1.aq4", "old");
  WriteFile("test1.aq8", "other channel count: no question");
  View.RecTime = "0";
  Dialogs
      .ExpectConfirm(
          "Datafile: " + DataPath() + "\rIntermediate datafile already exists. Overwrite it?", true)
      .ExpectMessage("Recording time is zero");
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
  Dialogs.ExpectConfirm("already exists", false);
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
  SetDataDirectory(PathOf("missing"));
  Dialogs.ExpectMessage("The specified data directory does not exist:\r" + PathOf("missing"));
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
}

TEST_F(RecorderTest, LogLinesSeparateTheNonEmptyLists) {
  Recorder->StartupMessages = {"a"};
  Recorder->MeasLog = {"c"};
  EXPECT_EQ(Recorder->LogLines(), (QStringList{"a", " ", "c"}));
  Recorder->DeviceReport = {"b"};
  EXPECT_EQ(Recorder->LogLines(), (QStringList{"a", " ", "b", " ", "c"}));
}

TEST_F(RecorderTest, DeviceCannotChangeDuringARun) {
  UseDemo();
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->UseDevice("COM5", "158", 4));
  EXPECT_TRUE(Recorder->Sampler->IsDemo);
  Recorder->bnStartMeasClick();
  EXPECT_TRUE(Recorder->UseDevice("COM5", "158", 4));
}

// ---- what happens around a run ----------------------------------------------

TEST_F(RecorderTest, NothingStartsWhileTheFinishedRunIsConverted) {
  UseDemo();
  Recorder->bnStartMeasClick();
  bool logOnDisk = false;
  View.DuringConversion = [&] {
    EXPECT_TRUE(Recorder->IsBusy());
    logOnDisk = ReadFile(PathOf("test1_log.txt")).contains("Data process time max");
    Recorder->bnStartMeasClick();  // START pressed while the converter runs: ignored
    EXPECT_FALSE(Recorder->IsRunning());
  };
  TickDemoUntilStopped();
  EXPECT_TRUE(logOnDisk) << "the finished run's log is saved before its conversion";
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_EQ(View.RunStates, (QList<bool>{true, false}));
  EXPECT_FALSE(Recorder->IsBusy());
  EXPECT_EQ(QFileInfo(DataPath()).size(), HeaderLength(DataPath()) + 3600 * 16);
}

// The data file (or its whole folder) deleted in the middle of a run: the
// samples are still in the open file, so the file is written again and the
// run goes on to its end with nothing lost.
TEST_F(RecorderTest, DataFileDeletedDuringTheRunIsWrittenAgain) {
  for (const bool wholeFolder : {false, true}) {
    SCOPED_TRACE(wholeFolder ? "folder" : "file");
    const QString folder = PathOf(wholeFolder ? "gone" : "kept");
    ASSERT_TRUE(QDir().mkpath(folder));
    SetDataDirectory(folder);
    UseDemo();
    Recorder->bnStartMeasClick();
    TickDemo(40);
    const QString path = folder + "/test1.aq4";
    ASSERT_TRUE(wholeFolder ? QDir(folder).removeRecursively() : QFile::remove(path));
    TickDemoUntilStopped();
    EXPECT_EQ(Recorder->RunEnd, TRunEnd::Completed);
    EXPECT_EQ(QFileInfo(path).size(), HeaderLength(path) + 3600 * 16);
    ExpectFileHoldsTheBuffers(path, 4, 3600);
    EXPECT_EQ(Recorder->MeasLog.filter("The data file was deleted").size(), 1);
  }
}

// A deletion the periodic look has not seen yet, at the end of the run: the
// stop and the conversion look once more, so the recording is not lost with
// the close of its file.
TEST_F(RecorderTest, DataFileDeletedNearTheEndIsKept) {
  const struct {
    const char* Case;
    bool UserStop;         // else the run reaches its time
    bool DeleteAtTheStop;  // after the header was written, before the conversion
  } cases[] = {
      {"deleted just before the user's stop", true, false},
      {"deleted after the user's stop, before the conversion", true, true},
      {"deleted after the run reached its time, before the conversion", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Recorder = std::make_unique<TRecorder>(Options, View);
    View.Conversions.clear();
    QFile::remove(DataPath());
    UseDemo();
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    TickDemo(40);
    View.OnRunState = [&](bool running) {
      if (!running && c.DeleteAtTheStop) QFile::remove(DataPath());
    };
    // The conversion finds the whole recording under its name.
    qint64 sizeAtConversion = -1;
    View.DuringConversion = [&] { sizeAtConversion = QFileInfo(DataPath()).size(); };
    if (c.UserStop) {
      if (!c.DeleteAtTheStop) {
        ASSERT_TRUE(QFile::remove(DataPath()));
      }
      Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", true);
      Recorder->bnStartMeasClick();
    } else {
      TickDemoUntilStopped();
    }
    View.OnRunState = nullptr;
    View.DuringConversion = nullptr;
    EXPECT_TRUE(Dialogs.Done());
    const qint64 frames = Recorder->PointsStored;
    EXPECT_EQ(frames, c.UserStop ? 1000 : 3600);
    ASSERT_EQ(View.Conversions.size(), 1);
    EXPECT_EQ(View.Conversions[0].Path, DataPath());
    EXPECT_EQ(sizeAtConversion, HeaderLength(DataPath()) + frames * 16);
    ExpectFileHoldsTheBuffers(DataPath(), 4, frames);
    // The header of the end is in the file that has the name.
    QFile file(DataPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    ReadFileHeader(file, &lines);
    EXPECT_EQ(lines.value(0), Recorder->Comment1());
    EXPECT_EQ(Recorder->MeasLog.filter("The data file was deleted").size(), 1);
    const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
    EXPECT_EQ(record.Files.value(0).Name, "test1.aq4");
  }
}

// The folder of a running recording deleted (or only its marks file): the
// data, the marks, the run record and the lock all come back, so that no mark
// is lost and no second run can take the name.
TEST_F(RecorderTest, EveryFileOfTheRunComesBackAfterADeletion) {
  for (const bool wholeFolder : {true, false}) {
    SCOPED_TRACE(wholeFolder ? "folder" : "marks file");
    Recorder = std::make_unique<TRecorder>(Options, View);
    const QString folder = PathOf(wholeFolder ? "gone" : "kept");
    ASSERT_TRUE(QDir().mkpath(folder));
    SetDataDirectory(folder);
    UseDemo();
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    TickDemo(8);
    ASSERT_TRUE(Recorder->PlaceMark(0, "before"));
    ASSERT_TRUE(wholeFolder ? QDir(folder).removeRecursively()
                            : QFile::remove(folder + "/test1_marks.csv"));
    TickDemo(12);  // past the next look
    ASSERT_TRUE(Recorder->IsRunning());
    EXPECT_TRUE(QFile::exists(folder + "/test1_marks.csv"));
    EXPECT_EQ(QFile::exists(folder + "/test1_run.json"), true);
    EXPECT_TRUE(QFile::exists(folder + "/test1.lock"));
    TRecordingRunView otherView;
    TRecorder other(Options, otherView);
    ASSERT_TRUE(other.UseDevice("Demo port", "Demo", 8));
    Dialogs.ExpectMessage("is being recorded by another run");
    other.bnStartMeasClick();
    EXPECT_FALSE(other.IsRunning());
    ASSERT_TRUE(Recorder->PlaceMark(0, "after"));
    TickDemoUntilStopped();
    EXPECT_TRUE(Dialogs.Done());
    QStringList texts;
    for (const TMark& mark : TMarksFile::Read(folder + "/test1_marks.csv")) texts << mark.Text;
    EXPECT_EQ(texts, QStringList({"before", "after", "end of recording"}));
    ExpectFileHoldsTheBuffers(folder + "/test1.aq4", 4, 3600);
    const TRunRecord record = LoadRunRecord(folder + "/test1_run.json");
    EXPECT_EQ(record.State, "completed");
    EXPECT_TRUE(VerifyRunFiles(folder + "/test1_run.json", record).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/test1.lock"));
  }
}

// Another run took the name while the folder was gone: its files are left
// alone, ours are kept under another name and our run ends, saying where.
TEST_F(RecorderTest, ANameTakenWhileTheFolderWasGoneIsLeftToTheOtherRun) {
  UseDemo();
  Recorder->bnStartMeasClick();
  TickDemo(8);
  ASSERT_TRUE(QDir(Dir.path()).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(Dir.path()));
  TRecordingRunView otherView;
  otherView.Comment2Text = "the other run";
  TRecorder other(Options, otherView);
  ASSERT_TRUE(other.UseDevice("Demo port", "Demo", 4));
  other.bnStartMeasClick();
  ASSERT_TRUE(other.IsRunning());
  const QByteArray theirs = ReadFile(DataPath());
  Dialogs.ExpectMessage("Another run has taken the name of this recording")
      .ExpectConfirm("Convert data to hour-based files?", false);
  TickDemo(12);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd, TRunEnd::WriteError);
  EXPECT_TRUE(Dialogs.Done());
  EXPECT_EQ(ReadFile(DataPath()), theirs);
  EXPECT_EQ(Recorder->DataFileName, PathOf("test1_kept.aq4"));
  ExpectFileHoldsTheBuffers(PathOf("test1_kept.aq4"), 4, Recorder->PointsStored);
  EXPECT_TRUE(QFile::exists(PathOf("test1.lock")));  // the other run's
  EXPECT_TRUE(QFile::exists(PathOf("test1_kept_run.json")));
  EXPECT_TRUE(QFile::exists(PathOf("test1_kept_log.txt")));
  EXPECT_EQ(LoadRunRecord(PathOf("test1_run.json")).State, "recording");  // theirs, untouched
  other.bnStartMeasClick();  // no samples yet: stops without a question
}

// A power loss can leave the lock file empty: the next run takes it over and
// says so in its log.
TEST_F(RecorderTest, AnEmptyLockFileLeftBehindDoesNotBlockTheNextRun) {
  QFile lock(WriteFile("test1.lock", ""));
  ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
  ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-600),
                               QFileDevice::FileModificationTime));
  lock.close();
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->MeasLog.filter("was empty or damaged").size(), 1);
  TickDemoUntilStopped();
  EXPECT_EQ(Recorder->RunEnd, TRunEnd::Completed);
}

// The set-up check and the watch during the run apply one rule: a run the
// check let start is not ended for want of room that nobody else took.
TEST_F(RecorderTest, ARunTheDiskCheckLetStartIsNotEndedForSpace) {
  View.RecTime = "0.2";  // 72000 frames of 32 bytes
  const qint64 frameBytes = 32, frames = 72000, run = frames * frameBytes;
  const qint64 need = TDiskWatch::BytesForRunAndConversion(frameBytes, frames, 100);
  for (const qint64 free :
       {2 * run, 2 * run + (need - 2 * run) / 2, need - 1, need, need + 60 * 1024 * 1024}) {
    SCOPED_TRACE(free);
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(PathOf("test1.aq8"));
    UseDemo(8);
    System.FreeBytes = free;
    if (free < need)
      Dialogs.ExpectMessage("There is not enough space on the specified disk.");
    else if (free - need < TRecorder::AlmostFullMargin)
      Dialogs.ExpectConfirm("This measurement will almost fill the specified disk.", true);
    Recorder->bnStartMeasClick();
    EXPECT_TRUE(Dialogs.Done());
    if (free < need) {
      EXPECT_FALSE(Recorder->IsRunning());
      continue;
    }
    // The disk fills as the recording grows; nothing else takes room.
    for (int i = 0; i < 100000 && Recorder->IsRunning(); ++i) {
      Clock.Advance(250);
      Recorder->demoTimerTimer();
      System.FreeBytes = free - Recorder->BytesWritten;
    }
    EXPECT_EQ(Recorder->RunEnd, TRunEnd::Completed);
    EXPECT_EQ(Recorder->MeasLog.filter("The disk is almost full").size(), 0);
  }
}

// A sped-up run looks at the disk and its files as often as the person at the
// machine would see it done, not once per few simulated seconds: a simulated
// day would otherwise look thousands of times.
TEST_F(RecorderTest, SpedUpRunsLookAtTheDiskByRealTimeToo) {
  const struct {
    const char* Case;
    int RealMsPerTick;  // real time passing while the run's clock moves 250 ms
    int Looks;          // disk looks in the 36 s run
  } cases[] = {
      {"real time", 250, 7},          // every 5 s
      {"250 times real time", 1, 0},  // 144 ms of real time: not once
      {"25 times real time", 10, 0},  // 1.44 s
      {"5 times real time", 50, 1},   // 7.2 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TWarpClock warp(Clock);
    TSeamOverride<TClock> warped(&TSeamSet::Clock, warp);
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(DataPath());
    UseDemo();
    System.FreeDiskQueries = 0;
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    const int atStart = System.FreeDiskQueries;  // the set-up check
    for (int i = 0; i < 1000 && Recorder->IsRunning(); ++i) {
      warp.Advance(250);
      Clock.Advance(c.RealMsPerTick);
      Recorder->demoTimerTimer();
    }
    EXPECT_EQ(Recorder->RunEnd, TRunEnd::Completed);
    EXPECT_EQ(System.FreeDiskQueries - atStart, c.Looks);
  }
}

TEST_F(RecorderTest, ASecondRunOnTheSameFileIsRefusedWhateverTheAnswer) {
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  TRecordingRunView otherView;
  TRecorder other(Options, otherView);
  ASSERT_TRUE(other.UseDevice("Demo port", "Demo", 4));
  Dialogs.ExpectMessage("is being recorded by another run (process " +
                        QString::number(QCoreApplication::applicationPid()));
  other.bnStartMeasClick();
  EXPECT_FALSE(other.IsRunning());
  EXPECT_TRUE(Dialogs.Done());
  TickDemoUntilStopped();
  // Once the run and its conversion are over, the file is free again.
  EXPECT_FALSE(QFile::exists(PathOf("test1.lock")));
  Dialogs.ExpectConfirm("Intermediate datafile already exists. Overwrite it?", false);
  other.bnStartMeasClick();
  EXPECT_TRUE(Dialogs.Done());
}

// The disk must hold the run and then its hour files; during the run the
// user is warned while there is time, and the run ends before the disk is full.
TEST_F(RecorderTest, DiskSpaceCountsTheConversionAndIsWatchedDuringTheRun) {
  UseDemo();
  View.RecTime = "0.1";  // 36000 points of 16 bytes: 576000 bytes, twice that with the hour files
  System.FreeBytes = 576000 + 100000;
  Dialogs.ExpectMessage("There is not enough space on the specified disk.");
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(Dialogs.Done());

  System.FreeBytes = 1LL << 30;
  QFile::remove(DataPath());
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  TickDemo(40);
  // Enough for the conversion of what is there, not for the rest of the run and its hour files.
  System.FreeBytes = TDiskWatch::SpareBytes + 500000;
  TickDemo(40);
  EXPECT_EQ(Recorder->MeasLog.filter("Disk space is low").size(), 1);
  EXPECT_TRUE(Recorder->IsRunning());
  // Now not even that: the run ends and is converted without a question.
  System.FreeBytes = TDiskWatch::SpareBytes + 100000;
  Dialogs.ExpectMessage("The recording was ended early because the disk is almost full.");
  TickDemo(40);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd, TRunEnd::DiskFull);
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_TRUE(QFile::exists(PathOf("test1_log.txt")));
  EXPECT_TRUE(Dialogs.Done());
}

// ---- the run record ----------------------------------------------------------

TEST_F(RecorderTest, TheRunRecordTellsHowEachRunEnded) {
  struct TCase {
    const char* Name;
    int TicksBeforeStop;  // -1: to its end
    const char* State;
  } cases[] = {{"completed", -1, "completed"}, {"stopped", 20, "stopped"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseDemo();
    QFile::remove(DataPath());
    Recorder->bnStartMeasClick();
    const TRunRecord during = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_EQ(during.State, "recording");
    EXPECT_FALSE(during.End.isValid());
    EXPECT_EQ(during.NominalRateHz, 100);
    EXPECT_EQ(during.Channels, 4);
    EXPECT_EQ(during.DataFile, "test1.aq4");
    EXPECT_EQ(during.RangeVolts, QList<double>({5, 5, 5, 5}));
    if (c.TicksBeforeStop < 0) {
      TickDemoUntilStopped();
    } else {
      for (int i = 0; i < c.TicksBeforeStop; ++i) {
        Clock.Advance(250);
        Recorder->demoTimerTimer();
      }
      Dialogs.ExpectConfirm("Measurement aborted by user.", false);
      Recorder->bnStartMeasClick();
    }
    const TRunRecord after = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_EQ(after.State, c.State);
    EXPECT_TRUE(after.End.isValid());
    EXPECT_EQ(after.PointsRecorded, Recorder->PointsStored);
    ASSERT_TRUE(after.MeasuredRateHz.has_value());
    EXPECT_NEAR(*after.MeasuredRateHz, 100, 1);
    EXPECT_EQ(after.Comments, QStringList({"Comment 2", "Comment 3"}));
    QStringList names;
    for (const TRunFile& f : after.Files) names << f.Name;
    EXPECT_EQ(names, QStringList({"test1.aq4", "test1_log.txt", "test1_marks.csv"}));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), after).isEmpty());
    EXPECT_TRUE(Dialogs.Done());
  }
}

// Every loss the program knows of is a gap entry at the sample index where it
// sits: against the ramp, the entries are exactly the discontinuities.
TEST_F(RecorderTest, GapsAreWhereTheRampJumps) {
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.Overruns = {10.0};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->UseDevice("COM5", "158", 4));
  // The samples lost lower the rate counted at the end; the warning says that
  // the program itself recorded the losses that explain it.
  Dialogs.ExpectInformation(
      "Your acquisition device may be faulty.\r \rThe program recorded 2 gaps with 50 "
      "samples/channel lost; without them the measured rate would be 100.00 Hz.");
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  auto* sdk = &static_cast<TDataqControl*>(Recorder->DataqSdk1.get())->Simulated();
  for (int ms = 50; ms <= 100000 && Recorder->IsRunning(); ms += 50) {
    Clock.Advance(50);
    // A data event that arrives while the previous one is still handled.
    Recorder->HandlerBusy = ms == 20000;
    sdk->Pump();
    Recorder->HandlerBusy = false;
  }
  ASSERT_FALSE(Recorder->IsRunning());
  const std::vector<float> volts = [&] {
    TSampleAreaReader reader;
    reader.Open(DataPath());
    reader.Start(4);
    std::vector<float> all, block;
    while (reader.Next(block)) all.insert(all.end(), block.begin(), block.end());
    return all;
  }();
  const double high = RangeHigh(Recorder->Sampler->RangeAt(0), false);
  QList<QPair<qint64, qint64>> jumps;  // sample index, scans missing before it
  qint64 previous = -1;
  for (size_t i = 0; i < volts.size(); i += 4) {
    const qint64 counts = qint64(std::lround(volts[i] * 32768 / high)) + 32768;
    if (previous >= 0 && counts != (previous + 1) % 65536)
      jumps << qMakePair(qint64(i / 4), (counts - previous - 1 + 65536) % 65536);
    previous = counts;
  }
  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  ASSERT_EQ(record.Gaps.size(), 2);
  ASSERT_EQ(jumps.size(), 2);
  EXPECT_EQ(record.Gaps[0].Cause, "device overrun");
  EXPECT_EQ(record.Gaps[0].Sample, jumps[0].first);
  // A device does not say how many; the run clock tells what should have come.
  EXPECT_EQ(record.Gaps[0].Count, jumps[0].second);
  EXPECT_TRUE(record.Gaps[0].Estimated);
  EXPECT_FALSE(record.Gaps[1].Estimated);
  EXPECT_EQ(jumps[0].second, 25);  // the simulated one loses one event: 250 ms
  EXPECT_NEAR(record.Gaps[0].Seconds, 10, 0.1);
  EXPECT_EQ(record.Gaps[1].Cause, "handler busy");
  EXPECT_EQ(record.Gaps[1].Sample, jumps[1].first);
  EXPECT_EQ(record.Gaps[1].Count, jumps[1].second);
  EXPECT_EQ(record.Overruns, 2);
  EXPECT_EQ(Recorder->MeasLog.filter("Gap before sample").size(), 2);
  EXPECT_EQ(Recorder->GapTimes.size(), 2u);
}

// ---- marks -----------------------------------------------------------------------

TEST_F(RecorderTest, MarksAreSavedAtOnceAndTheEndIsMarked) {
  Options.MarkPresets[2] = "plant watered";
  UseDemo();
  EXPECT_FALSE(Recorder->PlaceMark(1, {})) << "no run, no mark";
  Recorder->bnStartMeasClick();
  TickDemo(8);
  ASSERT_EQ(Recorder->PointsStored, 200);
  EXPECT_TRUE(Recorder->PlaceMark(3, "ignored for a preset"));
  EXPECT_FALSE(Recorder->PlaceMark(0, "   "));  // no text, no mark
  EXPECT_TRUE(Recorder->PlaceMarkAt(150, 0, "insect off the leaf"));
  // On disk before the run ends: a crash now would keep them.
  QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].Sample, 200);
  EXPECT_EQ(marks[0].Seconds, 2.0);
  EXPECT_EQ(marks[0].Key, "3");
  EXPECT_EQ(marks[0].Text, "plant watered");
  EXPECT_EQ(marks[0].Time, Clock.Now());
  EXPECT_EQ(marks[1].Sample, 150);
  EXPECT_EQ(marks[1].Key, "");
  EXPECT_EQ(marks[1].Text, "insect off the leaf");
  ASSERT_EQ(Recorder->MarkTimes.size(), 2u);
  EXPECT_EQ(Recorder->MarkTimes[0].Label, "3");
  EXPECT_EQ(Recorder->MarkTimes[1].Label, "insect");

  TickDemoUntilStopped();
  marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[2].Text, "end of recording");
  EXPECT_EQ(marks[2].Sample, 3600);
  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  QStringList names;
  for (const TRunFile& f : record.Files) names << f.Name;
  EXPECT_TRUE(names.contains("test1_marks.csv"));
  EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
  EXPECT_FALSE(Recorder->PlaceMark(1, {}));
}

// Texts taken as they come (a terminal's colour codes pasted in, a script's
// bell) keep neither the file nor a terminal showing it from their layout.
TEST_F(RecorderTest, MarksKeepNoControlCharacters) {
  Options.MarkPresets[3] = QString("lamp\x1b[1m on");
  UseDemo();
  Recorder->bnStartMeasClick();
  const struct {
    int Key;
    QString Typed;
    QString Stored;  // empty: no mark
  } cases[] = {
      {0, "\x1b[31mred\x1b[0m wing", "[31mred[0m wing"},
      {0, "bell\a here\x7f", "bell here"},
      {0, "two\tcolumns\r\nand a line", "two columns and a line"},
      {0, QString("c1 ") + QChar(0x9b) + "2J", "c1 2J"},
      {0, "\x1b\x07", ""},
      {4, "ignored", "lamp[1m on"},
  };
  QStringList expected;
  for (const auto& c : cases) {
    EXPECT_EQ(Recorder->PlaceMark(c.Key, c.Typed), !c.Stored.isEmpty()) << c.Typed.toStdString();
    if (!c.Stored.isEmpty()) expected << c.Stored;
  }
  QStringList stored;
  for (const TMark& mark : TMarksFile::Read(PathOf("test1_marks.csv"))) stored << mark.Text;
  EXPECT_EQ(stored, expected);
  const QStringList logged = Recorder->MeasLog.filter("Mark at sample");
  ASSERT_EQ(logged.size(), expected.size());
  for (int i = 0; i < logged.size(); ++i) EXPECT_TRUE(logged[i].endsWith(expected[i])) << i;
}

// A free-text mark belongs to the moment of its click: the typing takes time,
// and the run may even end before the text is done.
TEST_F(RecorderTest, AFreeTextMarkKeepsTheMomentOfItsClick) {
  for (const bool runEndsWhileTyping : {false, true}) {
    SCOPED_TRACE(runEndsWhileTyping ? "the run ends while typing" : "typed during the run");
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(DataPath());
    UseDemo();
    Recorder->bnStartMeasClick();
    TickDemo(8);
    const TRecorder::TMarkClick click = Recorder->MarkClick();
    const QDateTime clicked = Clock.Now();
    if (runEndsWhileTyping) {
      TickDemoUntilStopped();
    } else {
      TickDemo(120);  // half a minute of typing
    }
    ASSERT_TRUE(Recorder->PlaceMarkAt(click, "insect \x1b[1mprobing"));
    TickDemoUntilStopped();
    const QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
    QList<TMark> typed;
    for (const TMark& m : marks)
      if (m.Text != "end of recording") typed << m;
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0].Sample, 200);
    EXPECT_EQ(typed[0].Seconds, 2.0);
    EXPECT_EQ(typed[0].Time.toSecsSinceEpoch(), clicked.toSecsSinceEpoch());
    EXPECT_EQ(typed[0].Text, "insect [1mprobing");
    const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
  }
  // A click of a run long gone places nothing in the next one.
  const TRecorder::TMarkClick old{5, Clock.Now(), Recorder->RunNumber - 1};
  EXPECT_FALSE(Recorder->PlaceMarkAt(old, "stale"));
}

// The strips draw a mark where its sample is, on the clock the samples are
// drawn by, which follows the measured rate, not the nominal one.
TEST_F(RecorderTest, MarksTakeTheTimeOfTheirSampleOnTheSamplesClock) {
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.RateError = 0.05;
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->UseDevice("COM5", "158", 2));
  Dialogs.ExpectInformation("Deviation in sample rate greater than 1%.");
  Recorder->bnStartMeasClick();
  auto* sdk = &static_cast<TDataqControl*>(Recorder->DataqSdk1.get())->Simulated();
  for (int i = 0; i < 80; ++i) {
    Clock.Advance(250);
    sdk->Pump();
  }
  ASSERT_TRUE(Recorder->PlaceMark(1, {}));
  const qint64 sample = Recorder->MarkTimes.back().Sample;
  EXPECT_EQ(sample, Recorder->PointsStored);
  Clock.Advance(250);
  sdk->Pump();
  ASSERT_GT(Recorder->PointsStored, sample);
  EXPECT_EQ(Recorder->MarkTimes.back().Seconds, Recorder->TimeData[size_t(sample)]);
  PumpDataqUntilStopped(250);
}
