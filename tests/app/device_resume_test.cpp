// A run whose device goes away and comes back: the simulated DATAQ device's
// losses on the manual clock and under the time warp, and the wait that runs out.
#include "app/device_resume.h"

#include <gtest/gtest.h>

#include <QFile>

#include "acq/models.h"
#include "app/headless.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "common/recorder_fixture.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/run_record.h"

namespace {

// The ramp's volts for scan i at list position k, as the sampler converts them.
float Ramp(qint64 scan, int position, int rangeCode) {
  const int counts = int((scan + 1000LL * position) % 65536) - 32768;
  return float(CountsToVolts(counts, RangeHigh(rangeCode, false), RangeLow(rangeCode, false)));
}

QList<TRunGap> FilledGaps(const TRunRecord& record) {
  QList<TRunGap> gaps;
  for (const TRunGap& g : record.Gaps)
    if (g.Cause == "device lost") gaps << g;
  return gaps;
}

// Every sample outside the filled gaps is the ramp's at its index; inside a
// gap every channel holds the value before it.
void ExpectRampWithFilledGaps(const std::vector<float>& all, int channels, int rangeCode,
                              const QList<TRunGap>& gaps) {
  const qint64 frames = qint64(all.size()) / channels;
  int g = 0;
  for (qint64 i = 0; i < frames; ++i) {
    while (g < gaps.size() && i >= gaps[g].Sample + gaps[g].Count) ++g;
    const bool filled = g < gaps.size() && i >= gaps[g].Sample;
    for (int k = 0; k < channels; ++k) {
      const float expected =
          filled ? all[size_t((gaps[g].Sample - 1) * channels + k)] : Ramp(i, k, rangeCode);
      ASSERT_EQ(all[size_t(i * channels + k)], expected) << "frame " << i << " position " << k;
    }
  }
}

class DeviceResumeTest : public TManualRecorderTest {
protected:
  void UseLosingDevice(const QList<TInjectedLoss>& losses) {
    TSimulatedDevice d = Dataq(3, "DI-158", "158");
    d.Losses = losses;
    SetSimulatedDevices({d});
    ASSERT_TRUE(Recorder->Devices().UseDevice("COM3", "158", 4));
  }
  // The clock moves in steps; the run polls its device as the time warp does.
  void PollUntilStopped(int stepMs = 250, int maxSteps = 100000) {
    for (int i = 0; i < maxSteps && Recorder->IsRunning(); ++i) {
      Clock.Advance(stepMs);
      Recorder->PollDevice();
    }
    ASSERT_FALSE(Recorder->IsRunning());
  }
};

}  // namespace

TEST_F(DeviceResumeTest, ALostDataqDeviceIsWaitedForAndLaterSamplesKeepTheirTime) {
  Options.ResumeMinutes = 2;
  UseLosingDevice({{10, 30}, {50, 5.5}});
  View.RecTime = "0.02";  // 72 s, 7200 scans
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  bool waited = false;
  for (int i = 0; i < 1000 && Recorder->IsRunning(); ++i) {
    Clock.Advance(250);
    Recorder->PollDevice();
    waited = waited || Recorder->WaitingForDevice();
  }
  ASSERT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(waited);
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
  EXPECT_EQ(Recorder->Buffers().PointsStored, 7200);

  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  EXPECT_EQ(record.State, "completed");
  const QList<TRunGap> gaps = FilledGaps(record);
  ASSERT_EQ(gaps.size(), 2);
  for (const TRunGap& g : gaps) EXPECT_TRUE(g.Filled);
  // Back at the first attempt after the time away: the gap runs to there by the clock.
  EXPECT_EQ(gaps[0].Sample + gaps[0].Count, 4000);
  EXPECT_EQ(gaps[1].Sample + gaps[1].Count, 5600);
  EXPECT_LE(gaps[0].Sample, 1000);
  EXPECT_GE(gaps[0].Sample, 1000 - 25);  // at most one event's scans went with the device
  ExpectFileHoldsTheBuffers(DataPath(), 4, 7200);
  ExpectRampWithFilledGaps(FloatsAfterHeader(DataPath()), 4,
                           Recorder->Devices().Sampler()->RangeAt(0), gaps);
  // The strips, the log and the marks say where.
  EXPECT_EQ(Recorder->Buffers().GapTimes.size(), 2u);
  EXPECT_EQ(Recorder->RunLog().Lines().filter("samples/channel filled with the last values").size(),
            2);
  const QString marks = QString::fromUtf8(ReadFile(PathOf("test1_marks.csv")));
  EXPECT_EQ(marks.count("device lost"), 2);
  EXPECT_EQ(marks.count("device back"), 2);
  EXPECT_TRUE(marks.contains(QString("%1;").arg(gaps[0].Sample + gaps[0].Count)));
  EXPECT_FALSE(
      View.Statuses
          .filter(QRegularExpression("^Device lost at \\d\\d:\\d\\d:\\d\\d - waiting for it "
                                     "\\(2 min left\\)$"))
          .isEmpty());
  // No box: nothing went wrong that the run did not mend.
  EXPECT_TRUE(Dialogs.ShownTexts().isEmpty());
}

TEST_F(DeviceResumeTest, AWaitThatRunsOutEndsTheRunAsALostDevice) {
  Options.ResumeMinutes = 1;
  UseLosingDevice({{5, 600}});
  View.RecTime = "0.1";
  Dialogs.ExpectMessage("The recording device did not come back within 1 min.")
      .ExpectConfirm("Convert data to hour-based files?", true);
  Recorder->bnStartMeasClick();
  PollUntilStopped();
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::DeviceLost);
  // Ended a minute after the loss, with the samples before it.
  EXPECT_EQ(Clock.Milliseconds() / 1000, 65);
  EXPECT_LE(Recorder->Buffers().PointsStored, 500);
  EXPECT_EQ(View.Conversions.size(), 1);
  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  EXPECT_EQ(record.State, "aborted");
  EXPECT_TRUE(FilledGaps(record).isEmpty());
}

TEST_F(DeviceResumeTest, StopIsServedWhileWaiting) {
  Options.ResumeMinutes = 5;
  UseLosingDevice({{5, 600}});
  View.RecTime = "0.1";
  Dialogs.ExpectConfirm("Convert data to hour-based files?", false);
  Recorder->bnStartMeasClick();
  for (int i = 0; i < 200 && !Recorder->WaitingForDevice(); ++i) {
    Clock.Advance(250);
    Recorder->PollDevice();
  }
  ASSERT_TRUE(Recorder->WaitingForDevice());
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_FALSE(Recorder->WaitingForDevice());
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::StoppedByUser);
}

// Without a wait the loss ends the run as a control error always did.
TEST_F(DeviceResumeTest, WithoutAWaitTheLossEndsTheRun) {
  UseLosingDevice({{5, 30}});
  View.RecTime = "0.1";
  Dialogs.ExpectMessage("There were errors during the recording.")
      .ExpectConfirm("Convert data to hour-based files?", false);
  Recorder->bnStartMeasClick();
  PollUntilStopped();
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::ControlError);
}

// A device that counts on takes the next slot; a new stream's first scan the
// slot nearest its time, so neither lands a scan early or late.
TEST(DeviceResumeFill, TheStretchEndsAtTheRightSlot) {
  struct TCase {
    qint64 RunMs;
    double Rate;
    qint64 Had;
    bool Nearest;
    qint64 Filled;
  };
  for (const TCase& c : {TCase{1000, 100, 40, false, 60}, TCase{1009, 100, 40, false, 60},
                         TCase{1004, 100, 40, true, 60}, TCase{1005, 100, 40, true, 61},
                         TCase{1009, 100, 40, true, 61}, TCase{300, 100, 40, false, 0},
                         TCase{300, 100, 40, true, 0}, TCase{10, 300, 0, false, 3}}) {
    SCOPED_TRACE(testing::Message() << c.RunMs << " ms, nearest " << c.Nearest);
    EXPECT_EQ(TDeviceResume::ScansToFill(c.RunMs, c.Rate, c.Had, c.Nearest), c.Filled);
  }
}

namespace {
class DeviceResumeHeadlessTest : public THeadlessRunTest {};
}  // namespace

// A night at 10 Hz in seconds: the device vanishes twice; the hour files keep
// whole hours and every sample after a gap sits at its true time.
TEST_F(DeviceResumeHeadlessTest, ASimulatedNightWithTwoLossesKeepsWholeHours) {
  WriteFile("sim.ini", "[COM3]\nModel=DI-158\nSerialReply=12345670\nLost=@1000:120, @3000:30.5\n");
  ASSERT_EQ(
      Run({"--record", "night", "--hours", "1.01", "--rate", "10", "--comment2", "c", "--device",
           "COM3", "--simulate", PathOf("sim.ini"), "--speed", "max", "--resume-minutes", "3"}),
      0);
  const TRunRecord record = LoadRunRecord(PathOf("night_run.json"));
  EXPECT_EQ(record.State, "completed");
  const QList<TRunGap> gaps = FilledGaps(record);
  ASSERT_EQ(gaps.size(), 2);
  EXPECT_TRUE(gaps[0].Filled && gaps[1].Filled);
  EXPECT_EQ(gaps[0].Sample + gaps[0].Count, 11200);
  EXPECT_EQ(gaps[1].Sample + gaps[1].Count, 30310);
  const std::vector<float> all = FloatsAfterHeader(PathOf("night.aq4"));
  ASSERT_EQ(all.size(), 36360u * 4);
  ExpectRampWithFilledGaps(all, 4, DefaultRangeCode("158", false), gaps);
  EXPECT_EQ(Samples(HourFileName(PathOf("night.aq4"), 0, 1)), 36000);
  EXPECT_EQ(Samples(HourFileName(PathOf("night.aq4"), 3, 2)), 360);
}
