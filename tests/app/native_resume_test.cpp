// A run from a DI-149 whose unit is pulled and plugged in again 5 s later,
// re-enumerated under another tty, against the unit emulator on real ptys
// (real clock): the run goes on and every later sample keeps its true time.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>

#include "acq/models.h"
#include "acq/simulated_seams.h"
#include "app/recorder.h"
#include "common/file_samples.h"
#include "common/recorder_fixture.h"
#include "common/wait_for.h"
#include "files/run_record.h"
#include "platform/registry.h"
#include "tools/dataq_unit_emulator.h"
#include "tools/pty.h"

namespace {

// Two simulated DI-149 entries, COM70 and COM71, each have a tty linked under ports/ in the
// temporary directory, and the registry is filled from them. Plug opens a pty, links it as the
// given COM port and starts a unit emulator on it. TearDown fails the test if either emulator saw
// a command it did not know, and stops both units before the base TearDown.
class NativeResumeTest : public TRecorderTest {
protected:
  static constexpr int Channels = 2;
  static constexpr double Rate = 100;

  // The base SetUp runs last, after the devices, the registry and the options are in place.
  void SetUp() override {
    QList<TSimulatedDevice> devices;
    for (const int com : {70, 71}) {
      TSimulatedDevice device;
      device.ComNumber = com;
      device.Model = "DI-149";
      device.ModelId = "149";
      device.Tty = PathOf(QStringLiteral("ports/COM%1").arg(com));
      devices << device;
    }
    SetSimulatedDevices(devices);
    Registry = SimulatedRegistryEntries();
    Options.ProcessPriority = 0;
    TRecorderTest::SetUp();
  }
  void TearDown() override {
    for (auto* unit : {First.get(), Second.get()})
      if (unit) {
        EXPECT_TRUE(unit->UnknownCommands().isEmpty())
            << unit->UnknownCommands().join(" | ").toStdString();
        unit->Stop();
      }
    TRecorderTest::TearDown();
  }

  std::unique_ptr<TDataqUnitEmulator> Plug(TPty& pty, int com, TDataqUnitFaults faults = {}) {
    EXPECT_TRUE(pty.Open()) << pty.Error().toStdString();
    EXPECT_TRUE(pty.LinkAs(PathOf("ports"), com));
    return std::make_unique<TDataqUnitEmulator>(pty, TDataqUnitModel::DI149, faults);
  }

  // The value the file holds for a given unit scan and channel: the emulator's counts × 16, scaled
  // to the ±10 V range.
  float Volts(qint64 unitScan, int channel) const {
    return float(CountsToVolts(TDataqUnitEmulator::Di149Counts(unitScan, channel) * 16, 10, -10));
  }

  TFixtureRegistry Registry;
  TSeamOverride<TDeviceRegistry> RegistryOverride{&TSeamSet::Registry, Registry};
  TPty FirstPty, SecondPty;
  std::unique_ptr<TDataqUnitEmulator> First, Second;
};

TEST_F(NativeResumeTest, AUnitBackAfterFiveSecondsOnAnotherTtyContinuesTheRun) {
  // One minute of waiting for the device covers the 5 s the unit stays away.
  Options.ResumeMinutes = 1;
  TDataqUnitFaults pulled;
  pulled.UnplugAfterSeconds = 2;
  First = Plug(FirstPty, 70, pulled);
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM70", "149", Channels));
  // 0.0025 h × 3600 = 9 s, which gives 900 scans at 100 Hz.
  View.RecTime = "0.0025";  // 9 s: 900 scans
  int before = -1;
  QTimer driver;
  // The timer polls every 5 ms. On the first tick where the recorder waits for the device, it
  // keeps the points stored so far in `before` and plugs the second unit on COM71 5 s later. The
  // check on `before >= 0` makes this happen once only.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (before >= 0 || !Recorder->WaitingForDevice()) return;
    before = Recorder->Buffers().PointsStored;
    QTimer::singleShot(5000, [&] { Second = Plug(SecondPty, 71); });
  });
  driver.start(5);
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Recorder->IsRunning(); }, 60000));
  driver.stop();
  // The first unit is pulled after 2 s, so more than 150 scans (1.5 s) must have been stored
  // before the wait began.
  ASSERT_GT(before, 150);
  ASSERT_TRUE(Second);
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
  ASSERT_EQ(Recorder->Buffers().PointsStored, 900);

  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  ASSERT_EQ(record.Gaps.size(), 1);
  const TRunGap gap = record.Gaps[0];
  EXPECT_EQ(gap.Cause, "device lost");
  EXPECT_TRUE(gap.Filled);
  EXPECT_EQ(gap.Sample, before);
  // The true time of the second unit's first scan, from the first's, by the
  // units' own clocks.
  const double apart =
      std::chrono::duration<double>(Second->LastStart() - First->LastStart()).count();
  EXPECT_GE(gap.Count, 450);
  // The gap is the time between the two units' starts in scans, minus the scans already stored.
  // For example, 7.0 s apart × 100 Hz − 200 stored gives a gap of 500 ± 1.
  EXPECT_NEAR(double(gap.Count), apart * Rate - before, 1.0);

  const std::vector<float> all = FloatsAfterHeader(PathOf("test1.aq2"));
  ASSERT_EQ(all.size(), 900u * Channels);
  const qint64 resumed = gap.Sample + gap.Count;
  for (qint64 j = 0; j < 900; ++j)
    for (int k = 0; k < Channels; ++k) {
      // Before the gap the first unit's ramp is expected. Inside the gap the last scan before the
      // loss is repeated (the gap is filled). From `resumed` on, the second unit's ramp starts
      // again at its own scan 0.
      const float expected = j < before    ? Volts(j, k)
                             : j < resumed ? Volts(before - 1, k)
                                           : Volts(j - resumed, k);
      ASSERT_EQ(all[size_t(j * Channels + k)], expected) << "scan " << j << ", channel " << k;
    }
  // The last scan, 899, sits at 899 / 100 Hz = 8.99 s, so the gap kept true time.
  EXPECT_NEAR(Recorder->Buffers().TimeData[899], 8.99, 1e-6);
  const QByteArray log = ReadFile(PathOf("test1_log.txt"));
  EXPECT_TRUE(log.contains("came back as the DI-149 on COM71")) << log.toStdString();
  const QString marks = QString::fromUtf8(ReadFile(PathOf("test1_marks.csv")));
  // The marks file must hold a line starting with the scan where the device was lost and one with
  // the scan where it came back.
  EXPECT_TRUE(marks.contains(QString("%1;").arg(before)) && marks.contains("device lost"));
  EXPECT_TRUE(marks.contains(QString("%1;").arg(resumed)) && marks.contains("device back"));
}

}  // namespace
