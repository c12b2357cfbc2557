// The run logic on the demo and simulated DATAQ devices: start, blocks, stop,
// control errors, rate checks and the set-up checks.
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
#include "common/recorder_fixture.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/warp_clock.h"

namespace {
using RecorderTest = TManualRecorderTest;
}  // namespace

TEST_F(RecorderTest, DemoRunOf36SecondsStoresEveryPointAndConvertsByItself) {
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->Buffers().PointsRequested, 3600);
  // Each tick of the demo timer moves the clock 250 ms, which is 25 points at 100 Hz, so
  // TickDemo(8) stores 200 points and this 36 s run ends after 144 ticks.
  EXPECT_EQ(Recorder->DemoTimerInterval(), 250);
  EXPECT_EQ(View.RunStates, QList<bool>{true});
  TickDemoUntilStopped();

  EXPECT_EQ(Recorder->Buffers().PointsStored, 3600);
  // Each point is a frame of 4 channels of 4 bytes, 16 bytes in all, so 3600 points give 3600 × 16
  // = 57600 bytes after the header.
  EXPECT_EQ(Recorder->Files().BytesWritten(), 57600);
  // Once the run has stopped, the data file is no longer open for appending.
  EXPECT_FALSE(Recorder->Files().Appending());
  const QString path = DataPath();
  EXPECT_EQ(QFileInfo(path).size(), HeaderLength(path) + 57600);
  ExpectFileHoldsTheBuffers(path, 4, 3600);

  EXPECT_TRUE(LogHas("Number of samples/channel: 3600 (3600)"));
  // Per channel this is 57600 / 4 = 14400 bytes, and 14400 samples in all is 3600 × 4.
  EXPECT_TRUE(LogHas("Total bytes written      : 57600 (14400/channel)"));
  EXPECT_TRUE(LogHas("Total samples written    : 14400 (3600/channel)"));
  EXPECT_TRUE(LogHas("Demo device"));
  // LogIndex returns the position of the first line that holds the text, so these checks fix the
  // order in which the log is written.
  EXPECT_LT(LogIndex("Issuing start"), LogIndex("Measurement starts"));
  EXPECT_LT(LogIndex("Stopped at"), LogIndex("Measurement total time (PC clock): "));
  EXPECT_LT(LogIndex("Measurement total time"), LogIndex("Specified sample rate: 100.00 Hz"));
  // A LogIndex of -1 means that no line holds the text.
  EXPECT_EQ(LogIndex("Measured  sample rate"), -1);  // the demo device has no measured rate

  ASSERT_EQ(View.Conversions.size(), 1);  // after a normal end, without asking
  EXPECT_EQ(View.Conversions[0].Path, path);
  EXPECT_EQ(View.Conversions[0].Channels, 4);
  // The run log is saved next to the data file under the name test1_log.txt.
  EXPECT_TRUE(QFileInfo::exists(PathOf("test1_log.txt")));
  // RunStates collects every state the view is told of: true at the start, then false at the end.
  EXPECT_EQ(View.RunStates, (QList<bool>{true, false}));
  EXPECT_TRUE(Dialogs.Done());
}

TEST_F(RecorderTest, HeaderIsRewrittenWithTheRunDescriptionAtTheStop) {
  UseDemo(2);
  Recorder->bnStartMeasClick();
  TickDemoUntilStopped();
  // The extension follows the channel count, so a 2-channel run writes to test1.aq2 instead of
  // test1.aq4.
  QFile f(DataPath("aq2"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList lines;
  ReadFileHeader(f, &lines);
  // The first line is Comment1, rebuilt at the stop from the start time, the recording time in
  // hours (0.01 h is 36 s) and the rate. The other two lines are the comments of the view.
  EXPECT_EQ(lines, (QStringList{"ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq= 100.000Hz",
                                "Comment 2", "Comment 3"}));
  EXPECT_EQ(Recorder->Comment1(), lines[0]);
}

TEST_F(RecorderTest, BlockThatCrossesTheRequestedPointsIsCut) {
  UseDemo();
  Recorder->bnStartMeasClick();
  // A first advance of 100 ms gives 10 points. Then 143 ticks of 25 points reach 3585, and the
  // next tick would overshoot to 3610.
  Clock.Advance(100);  // 10 points, then blocks of 25: 3585, then 15 more
  Recorder->demoTimerTimer();
  TickDemoUntilStopped();
  EXPECT_EQ(Recorder->Buffers().PointsStored, 3600);
  EXPECT_EQ(Recorder->Files().BytesWritten(), 57600);
  // The last block was cut to what was still missing.
  const int missing = 3600 - View.Blocks.last().First;
  // The last block starts at index 3585, so missing is 15, the number of points the cut block
  // still adds.
  ASSERT_GT(missing, 0);
  int lines = 0;
  // Only one log line may report the cut, and it must name the points that were kept.
  for (const QString& l : Recorder->RunLog().Lines())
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
  // One 250 ms tick at 100 Hz gives 25 points per channel.
  float newest[25];
  // GetLastValues gives the device's own values, before the inversion that the buffers and the
  // file receive.
  ASSERT_EQ(Recorder->Devices().Sampler()->GetLastValues(0, 25, newest), 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(Recorder->Buffers().ChannelData[0][size_t(i)], -newest[i]);
  ASSERT_EQ(View.Blocks.size(), 1);
  EXPECT_EQ(View.Blocks[0].First, 0);
  EXPECT_EQ(View.Blocks[0].Last, 24);
  // Answering No to the conversion leaves View.Conversions empty, as checked below.
  Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", false);
  Recorder->bnStartMeasClick();
  TSampleAreaReader reader;
  reader.Open(DataPath("aq2"));
  reader.Start(2);
  std::vector<float> values;
  ASSERT_TRUE(reader.Next(values));
  // The first block read holds 25 points of 2 channels, that is 50 values.
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values[0], -newest[0]);
  EXPECT_TRUE(View.Conversions.isEmpty());  // the user said No
}

TEST_F(RecorderTest, StopBeforeTheFirstBlockAsksNothing) {
  UseDemo();
  Recorder->bnStartMeasClick();
  // The second click stops the run before any tick, so no points exist and no question is
  // expected. The log and Comment1 are still made.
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
  // Four ticks store 100 points, 1600 bytes of 4 channels.
  TickDemo(4);
  Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", true);
  Recorder->bnStartMeasClick();
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_TRUE(Recorder->ConversionOffered());
  EXPECT_EQ(QFileInfo(DataPath()).size(), HeaderLength(DataPath()) + 100 * 16);
  // Blocks arriving after the stop are only logged.
  Recorder->DataqSdk1NewData(100);
  EXPECT_TRUE(Recorder->RunLog().Lines().last().endsWith(": Not started"));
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
    // A DI-710 at 300 Hz on 8 channels for 36 s must store 10800 points.
    SetSimulatedDevices({Dataq(5, "DI-710", "710")});
    Options.ReqTime8Chan = c.ReqTime8Chan;
    Recorder->SetSampleRate(300);
    ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "710", 8));
    QFile::remove(DataPath("aq8"));
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    // The cast reaches the simulated SDK behind the control, so the test pumps its data events
    // itself in steps of 50 ms.
    auto* sdk = &static_cast<TDataqControl*>(&Recorder->Devices().Control())->Simulated();
    for (int ms = 0; ms < 100000 && Recorder->IsRunning(); ms += 50) {
      Clock.Advance(50);
      // During the stall nothing is pumped. The samples of those 9 s then come in the first event
      // after it.
      if (ms < c.StallAtMs || ms >= c.StallAtMs + c.StallMs) sdk->Pump();
    }
    ASSERT_FALSE(Recorder->IsRunning());
    ASSERT_EQ(Recorder->Buffers().PointsStored, 10800);
    // 8 channels of 4 bytes each make 32 bytes per point.
    EXPECT_EQ(Recorder->Files().BytesWritten(), 10800LL * 8 * 4);
    EXPECT_FALSE(Recorder->RunLog().Lines().filter("overrun").size() > 0);

    TSampleAreaReader reader;
    reader.Open(DataPath("aq8"));
    reader.Start(8);
    std::vector<float> values;
    qint64 frame = 0;
    const double high = RangeHigh(Recorder->Devices().Sampler()->RangeAt(0), false);
    const double low = RangeLow(Recorder->Devices().Sampler()->RangeAt(0), false);
    while (reader.Next(values))
      for (size_t i = 0; i < values.size(); ++i) {
        const int k = int(i % 8);
        const qint64 scan = frame + qint64(i / 8);
        // Each channel k carries a ramp offset by 1000 × k counts that wraps at 65536 and is
        // centred by subtracting 32768. Scan 0 of channel 2, for example, is 2000 − 32768 = −30768
        // counts.
        const int counts = int((scan + 1000 * k) % 65536) - 32768;
        ASSERT_EQ(values[i], float(CountsToVolts(counts, high, low))) << scan << " " << k;
        ASSERT_EQ(Recorder->Buffers().ChannelData[size_t(k)][size_t(scan)], values[i]);
        // After the last value of a block, frame moves past its final scan, so the next block goes
        // on from there.
        if (i + 1 == values.size()) frame = scan + 1;
      }
    EXPECT_EQ(frame, 10800);
    // Times go up by one sample step, without a jump where the block was split.
    for (int i = 1; i < 10800; ++i)
      ASSERT_NEAR(
          Recorder->Buffers().TimeData[size_t(i)] - Recorder->Buffers().TimeData[size_t(i - 1)],
          1.0 / 300, 1e-9)
          << i;
    EXPECT_TRUE(Dialogs.Done());
  }
}

// A stall of the demo timer comes back as several blocks (the event's count is
// 16-bit), every one stored.
TEST_F(RecorderTest, DemoStallIsStoredWhole) {
  // 0.1 h is 360 s, 36000 points at 100 Hz, so the run is still going after the 100 s jump below.
  View.RecTime = "0.1";
  UseDemo(8);
  Recorder->bnStartMeasClick();
  Clock.Advance(100000);  // 10000 instants
  Recorder->demoTimerTimer();
  EXPECT_EQ(Recorder->Buffers().PointsStored, 10000);
  // 10000 points of 8 channels of 4 bytes make 320000 bytes.
  EXPECT_EQ(Recorder->Files().BytesWritten(), 10000 * 8 * 4);
  EXPECT_EQ(Recorder->Devices().Sampler()->PointCount(), 10000);
  // The three blocks together hold the 10000 instants of the stall.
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
    Recorder->SetSampleRate(c.Rate);
    // 0.001 h is 3.6 s, so the run stores 36, 360 or 1080 points.
    View.RecTime = "0.001";  // 3.6 s
    UseDemo(4);
    QFile::remove(DataPath());
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    EXPECT_EQ(Recorder->DemoTimerInterval(), c.TimerMs);
    // Ticks that come a little late, as a busy event loop delivers them.
    for (int i = 0; i < 1000 && Recorder->IsRunning(); ++i) {
      // Every third tick comes 7 ms late and the others 2 ms late. For a 10 ms timer that means
      // steps of 17 and 12 ms.
      Clock.Advance(c.TimerMs + (i % 3 == 0 ? 7 : 2));
      Recorder->demoTimerTimer();
    }
    ASSERT_FALSE(Recorder->IsRunning());
    EXPECT_EQ(Recorder->Buffers().PointsStored, int(std::nearbyint(3.6 * c.Rate)));
    // The run lasted what the points say: no time was thrown away.
    EXPECT_NEAR(Recorder->Devices().Sampler()->RunTicks() / 1000, 3.6, 0.2);
  }
}

TEST_F(RecorderTest, NestedBlockIsCountedAsOverrun) {
  UseDemo(2);
  Recorder->bnStartMeasClick();
  // The probe marks the data handler as if a previous event were still being handled, so the next
  // event counts as an overrun.
  TRecorderProbe::SetHandlerBusy(*Recorder, true);
  Recorder->DataqSdk1NewData(50);
  TRecorderProbe::SetHandlerBusy(*Recorder, false);
  EXPECT_EQ(Recorder->Devices().Sampler()->OverrunCount, 1);
  // The busy line, then the gap it leaves: 25 scans of 2 channels.
  ASSERT_GE(Recorder->RunLog().Lines().size(), 2);
  EXPECT_TRUE(Recorder->RunLog().Lines()[Recorder->RunLog().Lines().size() - 2].endsWith(
      ": Data handler busy - overrun (data count=50)"));
  EXPECT_TRUE(Recorder->RunLog().Lines().last().endsWith(
      ": Gap before sample 0: 25 samples/channel lost (handler busy)"));
  EXPECT_EQ(View.Overruns.last(), "Overruns: 1");
  // An event with a count of 0 stores nothing and shows "0 (0)".
  Recorder->DataqSdk1NewData(0);
  EXPECT_TRUE(Recorder->RunLog().Lines().last().endsWith(": No data"));
  EXPECT_EQ(View.Counts.last(), "0 (0)");
  // A device overrun does not give its count, so the gap line says the loss was reckoned from the
  // run clock.
  Recorder->DataqSdk1OverRun();
  EXPECT_EQ(Recorder->RunLog().Lines()[Recorder->RunLog().Lines().size() - 2], "Data overrun");
  EXPECT_TRUE(Recorder->RunLog().Lines().last().endsWith(
      "samples/channel lost (device overrun; reckoned from the run clock)"));
  EXPECT_TRUE(View.Statuses.last().endsWith("> Data overrun"));
  // In demo mode a control error is only logged, and the run goes on.
  Recorder->DataqSdk1ControlError(2);
  EXPECT_EQ(Recorder->RunLog().Lines().last(), "Ignored (demomode)");
  EXPECT_TRUE(Recorder->IsRunning());
  // With no points stored, this stop asks nothing.
  Recorder->bnStartMeasClick();
}

TEST_F(RecorderTest, SevereControlErrorAbortsWithTheReconnectAdvice) {
  TSimulatedDevice d = Dataq(17, "DI-158", "158");
  // Control error 19 comes 1.0 s into the run, on port 17, above the ports the message says DATAQ
  // supports.
  d.ControlErrors = {{19, 1.0}};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM17", "158", 4));
  // The port advice is shown when the run starts. The later question about the conversion is
  // answered Yes, which gives the one conversion checked below.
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
  // Error 2 still ends the run with the question, but the log lacks the "Control error" line that
  // error 19 adds, and the answer No leaves no conversion.
  d.ControlErrors = {{2, 1.0}};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 4));
  Dialogs.ExpectConfirm("hardware (control) error", false);
  Recorder->bnStartMeasClick();
  PumpDataqUntilStopped();
  EXPECT_TRUE(LogHas("  Communication Error (2)"));
  EXPECT_FALSE(LogHas("Control error"));
  EXPECT_TRUE(View.Conversions.isEmpty());
}

TEST_F(RecorderTest, DataqDeviceWithoutADriverFailsHonestly) {
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM9", "158", 4));  // nobody serves COM9
  Dialogs.ExpectMessage("There were errors during the recording.");
  Recorder->bnStartMeasClick();
  // The failure arrives through the event loop, so events are processed up to 20 times until the
  // run has ended.
  for (int i = 0; i < 20 && Recorder->IsRunning(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(LogHas("  Failed/uninitialized link to specified device driver. (-1)"));
  EXPECT_FALSE(Recorder->Files().Appending());
  EXPECT_TRUE(View.Conversions.isEmpty());
}

TEST_F(RecorderTest, RateDeviationAboveOnePercentIsReported) {
  // A rate error of 0.9% passes silently and 1.1% brings the warning. In both cases the measured
  // rate is written to the log.
  for (double error : {0.009, 0.011}) {
    SCOPED_TRACE(error);
    TSimulatedDevice d = Dataq(5, "DI-158", "158");
    d.RateError = error;
    SetSimulatedDevices({d});
    ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 2));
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
  // These dialogs take a snapshot of the run's files at the very moment the rate warning is shown,
  // before the scripted answer is given.
  struct TWatchingDialogs : TScriptedDialogs {
    std::function<void()> OnInformation;
    void Information(const QString& text, const QString& caption) override {
      if (OnInformation) OnInformation();
      TScriptedDialogs::Information(text, caption);
    }
  } dialogs;
  // The override puts these dialogs in place of the fixture's for the scope of this test.
  TSeamOverride<TDialogs> watched(&TSeamSet::Dialogs, dialogs);
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.RateError = 0.02;
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 2));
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
  // By the time the warning is shown, the conversion is already done.
  EXPECT_EQ(conversionsAtWarning, 1);
  EXPECT_EQ(atWarning.State, "completed");
  EXPECT_FALSE(lockAtWarning);
  // Stored to the second.
  EXPECT_EQ(atWarning.End.toSecsSinceEpoch(), Recorder->StoppedAt().toSecsSinceEpoch());
  EXPECT_LE(atWarning.End, shown);  // not the moment somebody answers
  const QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_FALSE(marks.isEmpty());
  EXPECT_EQ(marks.last().Text, "end of recording");
  // The end mark carries the same second as the run record's end, not the later time at which the
  // warning was answered.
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
  // While SIGXFSZ is ignored, a write past the limit fails with an error instead of ending the
  // process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // Two channels of 4 bytes at 25 points a tick give 200 bytes a block. The limit allows two
  // blocks and 100 bytes, which is less than a third block.
  limit.rlim_cur = rlim_t(header + 2 * 200 + 100);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Dialogs.ExpectMessage("Error writing file (data):\r")
      .ExpectConfirm("Measurement aborted by a file error.", true);
  TickDemo(5);
  // The limit and the signal are restored before the checks, so a failed check cannot leave them
  // set for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->Buffers().PointsStored, 50);
  // The file keeps exactly the two blocks written in full, 50 points.
  EXPECT_EQ(QFileInfo(DataPath("aq2")).size(), header + 2 * 200);
  // The question is answered Yes, so the data kept is converted.
  EXPECT_EQ(View.Conversions.size(), 1);
  for (const QString& s : View.Statuses) EXPECT_FALSE(s.contains("Recording done"));
  EXPECT_TRUE(QFileInfo::exists(PathOf("test1_log.txt")));
}

TEST_F(RecorderTest, StartThatFailsLeavesNoFileOpen) {
  ASSERT_TRUE(Recorder->Devices().UseDevice("Demo port", "Demo", 0));
  // The buffers are set to 4 channels while the device was chosen with 0. The start is still
  // refused for having no channels.
  TRecorderProbe::Buffers(*Recorder).ChannelCount = 4;
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(View.Statuses.last(), "Start failed: No channels defined");
  EXPECT_EQ(Recorder->RunLog().Lines().last(), "Start failed: No channels defined");
  EXPECT_FALSE(Recorder->Files().Appending());
  EXPECT_FALSE(Recorder->Files().DataOpen());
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
  // One day is 24 × 3600 × 100 points × 32 bytes = 276480000 bytes. It is counted twice, once for
  // the run and once for the hour files, and the reserve for 32-byte frames at 100 Hz is added.
  const qint64 need = 2 * day + TDiskWatch::ReserveBytes(32, 100);
  // The message gives sizes in whole kB, rounded down by integer division, with the free space one
  // byte below need.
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
    // ValidateSetup returns true exactly when no message is expected.
    EXPECT_EQ(Recorder->ValidateSetup(), !*c.Message);
    EXPECT_TRUE(Dialogs.Done());
  }
  // One byte short of the margin asks.
  System.FreeBytes = need + 50 * 1024 * 1024 - 1;
  Dialogs.ExpectConfirm("This measurement will almost fill the specified disk.\rContinue anyway?",
                        false);
  Recorder->SetRequest(View.Request());
  // Declining the almost-full question also refuses the setup.
  EXPECT_FALSE(Recorder->ValidateSetup());
}

TEST_F(RecorderTest, ValidateSetupAsksAboutAnExistingFileFirst) {
  UseDemo(4);
  WriteFile("test1.aq4", "old");
  // A file of another channel count has a different extension, so only test1.aq4 brings the
  // question.
  WriteFile("test1.aq8", "other channel count: no question");
  View.RecTime = "0";
  Dialogs
      .ExpectConfirm(
          "Datafile: " + DataPath() + "\rIntermediate datafile already exists. Overwrite it?", true)
      .ExpectMessage("Recording time is zero");
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
  // Declining the overwrite refuses the setup by itself, before the recording time is looked at.
  Dialogs.ExpectConfirm("already exists", false);
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
  SetDataDirectory(PathOf("missing"));
  Dialogs.ExpectMessage("The specified data directory does not exist:\r" + PathOf("missing"));
  Recorder->SetRequest(View.Request());
  EXPECT_FALSE(Recorder->ValidateSetup());
}

TEST_F(RecorderTest, LogLinesSeparateTheNonEmptyLists) {
  TRunLog log;
  log.AddStartup({"a"});
  log.Add("c");
  // AllLines puts " " between lists that are not empty: the startup lines, the list given and the
  // run lines. An empty list given adds no separator.
  EXPECT_EQ(log.AllLines({}), (QStringList{"a", " ", "c"}));
  EXPECT_EQ(log.AllLines({"b"}), (QStringList{"a", " ", "b", " ", "c"}));
}

TEST_F(RecorderTest, DeviceCannotChangeDuringARun) {
  UseDemo();
  Recorder->bnStartMeasClick();
  // While a run is going the device cannot be changed, and the demo sampler stays in place.
  EXPECT_FALSE(Recorder->Devices().UseDevice("COM5", "158", 4));
  EXPECT_TRUE(Recorder->Devices().Sampler()->IsDemo);
  // This stop comes before any points, so no question is asked and the device may change again.
  Recorder->bnStartMeasClick();
  EXPECT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 4));
}

// ---- what happens around a run ----------------------------------------------

TEST_F(RecorderTest, NothingStartsWhileTheFinishedRunIsConverted) {
  UseDemo();
  Recorder->bnStartMeasClick();
  bool logOnDisk = false;
  View.DuringConversion = [&] {
    // DuringConversion runs inside the conversion, while the recorder still reports itself busy.
    EXPECT_TRUE(Recorder->IsBusy());
    // The line checked here is part of the finished run's log, so finding it shows the log was
    // saved before the conversion.
    logOnDisk = ReadFile(PathOf("test1_log.txt")).contains("Data process time max");
    Recorder->bnStartMeasClick();  // START pressed while the converter runs: ignored
    EXPECT_FALSE(Recorder->IsRunning());
  };
  TickDemoUntilStopped();
  EXPECT_TRUE(logOnDisk) << "the finished run's log is saved before its conversion";
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_EQ(View.RunStates, (QList<bool>{true, false}));
  EXPECT_FALSE(Recorder->IsBusy());
  // The ignored start left the finished data file at its full size.
  EXPECT_EQ(QFileInfo(DataPath()).size(), HeaderLength(DataPath()) + 3600 * 16);
}
