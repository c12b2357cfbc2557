// Amplifier recordings against the Orca8x emulator on a pty (real clock).
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

#include "app/recorder.h"
#include "common/file_samples.h"
#include "common/recorder_fixture.h"
#include "files/data_file.h"
#include "files/run_record.h"
#include "tools/orca8x_emulator.h"

namespace {
class AmplifierRunTest : public TRecorderTest {
protected:
  TPty Pty;
  std::unique_ptr<TOrca8xEmulator> Amplifier;

  void SetUp() override {
    qputenv("TAVRIN_PORTS_DIR", PathOf("ports").toLocal8Bit());
    ASSERT_TRUE(Pty.Open());
    ASSERT_TRUE(Pty.LinkAs(PathOf("ports"), 7));
    Options.ProcessPriority = 0;
    TRecorderTest::SetUp();
    ASSERT_TRUE(Recorder->Devices().UseDevice("COM7", "ORCA8X", 8));
  }
  void TearDown() override {
    TRecorderTest::TearDown();
    Amplifier.reset();
    qunsetenv("TAVRIN_PORTS_DIR");
  }
  void StartAmplifier(TOrca8xOptions options = {}) {
    Amplifier = std::make_unique<TOrca8xEmulator>(Pty, options);
  }

  // Volts as they reach the file: the raw value converted to a single-precision
  // float, kept by the sampler as whole millivolts, read back in volts.
  static float Stored(quint16 raw) {
    const float volts = float(raw * 0.00075 - 6.144);
    return float(double(std::nearbyint(double(volts) * 1000)) / 1000);
  }
};
}  // namespace

TEST_F(AmplifierRunTest, RecordingStoresTheAmplifiersSignalAndEndsByItself) {
  StartAmplifier();
  View.RecTime = "0.0005";       // 1.8 s: 180 frames
  Recorder->bnStartMeasClick();  // returns when the run has ended
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
  EXPECT_EQ(Recorder->Buffers().PointsStored, 180);
  EXPECT_DOUBLE_EQ(Recorder->Buffers().SampleRate, 100);
  EXPECT_NEAR(Recorder->Buffers().TimeData[179], 1.79, 1e-9);
  ASSERT_EQ(View.Conversions.size(), 1);

  const std::vector<float> all = FloatsAfterHeader(PathOf("test1.aq8"));
  ASSERT_EQ(all.size(), 180u * 8);
  // Every stored frame is a whole frame of the stream, in order. (A frame may
  // be missed when the machine stalls for longer than the 50 ms frame
  // time-out; it is never replaced by a misassembled one.)
  const auto matches = [&](int j, qint64 f) {
    for (int k = 0; k < 8; ++k)
      if (all[size_t(j * 8 + k)] != Stored(TOrca8xEmulator::DefaultSignal(f, k))) return false;
    return true;
  };
  qint64 frame = -1;
  int missed = 0;
  for (int j = 0; j < 180; ++j) {
    const qint64 from = frame + 1;
    const qint64 to = frame < 0 ? 16384 : frame + 20;
    qint64 found = -1;
    for (qint64 f = from; f < to && found < 0; ++f)
      if (matches(j, f)) found = f;
    ASSERT_GE(found, 0) << "stored frame " << j << " is not a frame of the stream";
    if (frame >= 0) missed += int(found - frame - 1);
    frame = found;
  }
  EXPECT_LE(missed, 5);
  EXPECT_TRUE(Recorder->RunLog().Lines().contains(QString(54, '-')));
  EXPECT_TRUE(Recorder->Comment1().endsWith("smpl.frq= 100.000Hz"));
}

TEST_F(AmplifierRunTest, AmplifierThatVanishesEndsTheRunAndKeepsTheData) {
  TOrca8xOptions options;
  options.VanishAfter = 60;
  StartAmplifier(options);
  View.RecTime = "0.01";
  Dialogs.ExpectMessage("The recording has been stopped; the data recorded so far are kept.")
      .ExpectConfirm("Convert data to hour-based files?", true);
  Recorder->bnStartMeasClick();
  // Ended by the lost line, not by the recording time nor by the silence after it.
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::DeviceLost);
  EXPECT_GE(Recorder->Buffers().PointsStored, 50);
  EXPECT_LE(Recorder->Buffers().PointsStored, 60);
  EXPECT_EQ(View.Conversions.size(), 1);
  QFile file(PathOf("test1.aq8"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size() - ReadFileHeader(file), qint64(Recorder->Buffers().PointsStored) * 8 * 4);
  // Said once, in a lab user's words; the port's own reason is for the log.
  const QString lost =
      "The connection to the amplifier was lost: its USB cable or adapter may have been "
      "unplugged.";
  ASSERT_FALSE(Dialogs.ShownTexts().isEmpty());
  EXPECT_EQ(Dialogs.ShownTexts().first(),
            lost + "\rThe recording has been stopped; the data recorded so far are kept.");
  EXPECT_EQ((Dialogs.ShownTexts() + View.Statuses).filter("amplifier").size(), 1);
  EXPECT_TRUE(Recorder->RunLog().Lines().contains(lost));
  EXPECT_EQ(
      Recorder->RunLog().Lines().filter(QRegularExpression("^Amplifier port error: .+")).size(), 1);
}

TEST_F(AmplifierRunTest, StopIsServedWhileNoFrameArrives) {
  TOrca8xOptions options;
  options.Silent = true;
  StartAmplifier(options);
  View.RecTime = "0.01";
  // Pressed once the run is on, while its loop waits for frames that never come.
  QTimer stop;
  QObject::connect(&stop, &QTimer::timeout, [this, &stop] {
    if (!Recorder->IsRunning()) return;
    stop.stop();
    Recorder->bnStartMeasClick();
  });
  stop.start(10);
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::StoppedByUser);
  EXPECT_EQ(Recorder->Buffers().PointsStored, 0);
  EXPECT_TRUE(View.Conversions.isEmpty());
}

TEST_F(AmplifierRunTest, SilentAmplifierEndsTheRunWithinASecond) {
  TOrca8xOptions options;
  options.Silent = true;
  StartAmplifier(options);
  View.RecTime = "0.01";
  Dialogs.ExpectMessage("The amplifier stopped sending data.");
  Recorder->bnStartMeasClick();
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::DeviceLost);
  EXPECT_TRUE(Recorder->RunLog().Lines().contains("The amplifier stopped sending data."));
  EXPECT_FALSE(Recorder->Files().Appending());
}

namespace {
// On the manual clock, moved by the test: the run clock says what time it is.
class AmplifierResumeTest : public AmplifierRunTest {
protected:
  TManualClock Clock;
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
};
}  // namespace

// The amplifier is unplugged mid-run and plugged in again 5 s later: the run
// goes on, the stretch is filled by the run clock, every frame is exact.
TEST_F(AmplifierResumeTest, AnAmplifierBackAfterFiveSecondsContinuesTheRun) {
  Options.ResumeMinutes = 1;
  TOrca8xOptions options;
  options.VanishAfter = 150;
  StartAmplifier(options);
  View.RecTime = "0.003";  // 10.8 s: 1080 frames
  TPty second;
  std::unique_ptr<TOrca8xEmulator> back;
  int before = -1;
  qint64 fillTick = -1;
  View.OnBlockStored = [&](int first, int) {
    if (before >= 0 && first == before && fillTick < 0) fillTick = Clock.TickCount();
  };
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (before >= 0 || !Recorder->WaitingForDevice()) return;
    before = Recorder->Buffers().PointsStored;
    // The run clock stands where the frames say, then five seconds pass with
    // the amplifier plugged in again.
    const qint64 runMs =
        qint64(quint32(Clock.TickCount() - Recorder->Devices().Sampler()->StartTick));
    ASSERT_TRUE(second.Open());
    ASSERT_TRUE(second.LinkAs(PathOf("ports"), 7));
    back = std::make_unique<TOrca8xEmulator>(second);
    Clock.Advance(qMax<qint64>(before * 10 - runMs, 0) + 5000);
  });
  driver.start(5);
  Recorder->bnStartMeasClick();  // returns when the run has ended
  driver.stop();
  ASSERT_GT(before, 0);
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
  EXPECT_EQ(Recorder->Buffers().PointsStored, 1080);

  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  ASSERT_EQ(record.Gaps.size(), 1);
  const TRunGap gap = record.Gaps[0];
  EXPECT_EQ(gap.Cause, "device lost");
  EXPECT_TRUE(gap.Filled);
  EXPECT_EQ(gap.Sample, before);
  ASSERT_GE(fillTick, 0);
  const qint64 clockGap =
      qint64(quint32(fillTick - Recorder->Devices().Sampler()->StartTick)) / 10 - before;
  EXPECT_GE(gap.Count, 500);
  EXPECT_NEAR(double(gap.Count), double(clockGap), 1.0);

  const std::vector<float> all = FloatsAfterHeader(PathOf("test1.aq8"));
  ASSERT_EQ(all.size(), 1080u * 8);
  const auto matches = [&](qint64 j, qint64 f) {
    for (int k = 0; k < 8; ++k)
      if (all[size_t(j * 8 + k)] != Stored(TOrca8xEmulator::DefaultSignal(f, k))) return false;
    return true;
  };
  // Before the loss: frames of the first amplifier in order; after the
  // return: the second's from its first frame on; between: the last values.
  const auto expectStream = [&](qint64 from, qint64 to, qint64 firstFrame) {
    qint64 frame = firstFrame - 1;
    for (qint64 j = from; j < to; ++j) {
      qint64 found = -1;
      for (qint64 f = frame + 1; f < frame + 20 && found < 0; ++f)
        if (matches(j, f)) found = f;
      ASSERT_GE(found, 0) << "stored frame " << j << " is not the next frame of the stream";
      frame = found;
    }
  };
  expectStream(0, before, 0);
  for (qint64 j = before; j < gap.Sample + gap.Count; ++j)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(all[size_t(j * 8 + k)], all[size_t((before - 1) * 8 + k)]) << j;
  expectStream(gap.Sample + gap.Count, 1080, 0);
  EXPECT_NEAR(Recorder->Buffers().TimeData[1079], 10.79, 1e-6);
  const QString marks = QString::fromUtf8(ReadFile(PathOf("test1_marks.csv")));
  EXPECT_TRUE(marks.contains(QString("%1;").arg(before)) && marks.contains("device lost"));
  EXPECT_TRUE(marks.contains(QString("%1;").arg(gap.Sample + gap.Count)) &&
              marks.contains("device back"));
}
