/*
 * Exercises TSampler against a simulated acquisition control and a manual clock. The fixture
 * starts the clock 4096 ticks before the 32-bit wrap and puts simulated devices on COM5 and COM6,
 * leaving COM9 empty on purpose. Each streaming test follows the same order: configure positions,
 * Start, move the clock, Pump the control so it raises its data event, then ReadData and inspect
 * the retained counts, times and converted volts. Other tests cover channel bookkeeping, port and
 * model parsing, demo signals, unit conversion, voltage spans and the error log, with no hardware
 * involved.
 */
#include "acq/sampler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "acq/models.h"
#include "acq/simulated_dataq_sdk.h"
#include "doubles/manual_clock.h"

namespace {
// A sampler configured as the program does it: channel i at position i, default ranges.
std::unique_ptr<TSampler> Configured(const QString& port, const QString& model, int channels,
                                     TDataqSdk* sdk, bool pgl = false) {
  // Builds the sampler the way the program does: 38400 baud, the given control attached, and
  // positions 0 to channels-1 each mapped to channel i with the model's default range code.
  auto s = std::make_unique<TSampler>(port, 38400, model);
  s->DataqSdk = sdk;
  s->IsPGL = pgl;
  for (int i = 0; i < channels; ++i) s->SetChannel(i, i, s->DefaultRangeCode());
  return s;
}

class SamplerTest : public ::testing::Test {
protected:
  TManualClock Clock{0xFFFFF000u};  // the tick count wraps four seconds in
  // Routes the clock seam to the manual clock, so the sampler's ticks and the simulated control's
  // production both follow Clock.Advance.
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TSimulatedDataqSdk Sdk;

  // COM5 and COM6 get simulated devices and COM9 gets none; BlockWithoutDimensionsIsAnError
  // depends on that gap.
  void SetUp() override {
    TSimulatedDevice d;
    d.ComNumber = 5;
    d.Model = "DI-158";
    d.ModelId = "158";
    TSimulatedDevice dataq155 = d;
    dataq155.ComNumber = 6;
    dataq155.Model = "DI-155";
    dataq155.ModelId = "155";
    SetSimulatedDevices({d, dataq155});
  }
  // Clears the simulated set so devices from one test do not leak into the next.
  void TearDown() override { ResetSimulatedDevices(); }
};
}  // namespace

// Positions 8 and -1 fall outside the list, so SetChannel ignores them and RangeAt reports -1 for
// them; mapping a position to channel -1 frees it and lowers ChannelCount.
TEST(SamplerChannelsTest, PositionsOutsideTheListAreIgnored) {
  TSampler s("COM3", 38400, "158");
  s.SetChannel(0, 0, 1);
  s.SetChannel(1, 1, 2);
  s.SetChannel(8, 3, 1);
  s.SetChannel(-1, 3, 1);
  EXPECT_EQ(s.ChannelCount, 2);
  EXPECT_EQ(s.RangeAt(1), 2);
  EXPECT_EQ(s.RangeAt(8), -1);
  EXPECT_EQ(s.RangeAt(-1), -1);
  s.SetChannel(1, -1, 0);  // freeing a position counts it out
  EXPECT_EQ(s.ChannelCount, 1);
  s.ClearChannels();
  EXPECT_EQ(s.ChannelCount, 0);
  EXPECT_EQ(s.ChannelAt(0), -1);
}

// The port number is taken from the digits after "COM", and text without digits ("COMx", "Demo
// port") gives 1; the model string alone decides control device, amplifier or demo.
TEST(SamplerChannelsTest, DeviceKindAndPortNumberFollowModelAndPortText) {
  const struct {
    const char* Port;
    const char* Model;
    int Com;
    bool Dataq, Amp, Demo;
  } cases[] = {{"COM12", "710", 12, true, false, false},
               {"Demo port", "Demo", 1, false, false, true},
               {"COM7", "ORCA8X", 7, false, true, false},
               {"COMx", "158", 1, true, false, false}};
  for (const auto& c : cases) {
    TSampler s(c.Port, 38400, c.Model);
    EXPECT_EQ(s.ComPortNumber(), c.Com) << c.Port;
    EXPECT_EQ(s.IsDataqDevice(), c.Dataq) << c.Model;
    EXPECT_EQ(s.IsAmplifier(), c.Amp) << c.Model;
    EXPECT_EQ(s.IsDemo, c.Demo) << c.Model;
  }
}

// Two separate guards are checked here. Without a control, Start records its error and leaves
// Running at 0, and ReadData returns -1 with a different text. With a control but no channels, the
// control is never started.
TEST_F(SamplerTest, StartRefusesWithoutControlOrChannels) {
  TSampler none("COM5", 38400, "158");
  none.SetChannel(0, 0, 1);
  none.Start(true, 100, 100);
  EXPECT_EQ(none.LastError, "DataqSdk not defined");
  EXPECT_EQ(none.Running, 0);
  EXPECT_EQ(none.ReadData(4), -1);
  EXPECT_EQ(none.LastError, "DataqSdk object not defined");

  TSampler empty("COM5", 38400, "158");
  empty.DataqSdk = &Sdk;
  empty.Start(true, 100, 100);
  EXPECT_EQ(empty.LastError, "No channels defined");
  EXPECT_EQ(empty.Running, 0);
  EXPECT_FALSE(Sdk.IsRunning());
}

// Each case passes 25 scans' worth of samples as the event point at 100 Hz. The DeviceID is
// composed as "port model baud". The gain list is the per-model form of the range code, so model
// 155's default code 104 reaches the control as 4.
TEST_F(SamplerTest, ConfiguresTheControlPerModel) {
  const struct {
    const char* Port;
    const char* Model;
    int Channels;
    double Burst;
    QList<qint32> Gains;
  } cases[] = {{"COM5", "158", 4, 1200, {1, 1, 1, 1}},
               {"COM6", "155", 2, 2500, {4, 4}},  // range 104 goes to the device as 4
               {"COM5", "149", 4, 1250, {0, 0, 0, 0}},
               {"COM5", "710", 2, 2400, {1, 1}}};
  for (const auto& c : cases) {
    auto s = Configured(c.Port, c.Model, c.Channels, &Sdk);
    s->Start(true, 25 * c.Channels, 100);
    EXPECT_EQ(Sdk.DeviceID(), QString(c.Port) + " " + c.Model + " 38400");
    EXPECT_EQ(Sdk.DeviceDriver(), "");
    EXPECT_EQ(Sdk.ADChannelCount(), c.Channels);
    EXPECT_EQ(Sdk.MaxBurstRate(), c.Burst) << c.Model;
    EXPECT_EQ(Sdk.EventPoint(), 25 * c.Channels);
    EXPECT_EQ(Sdk.SampleRate(), 100);
    EXPECT_EQ(Sdk.GainList(), c.Gains) << c.Model;
    EXPECT_EQ(Sdk.ChannelList().size(), c.Channels);
    EXPECT_EQ(s->Running, 1);
    s->Stop();
    EXPECT_EQ(s->Running, 0);
  }
}

// A day of blocks must not keep a day of samples: the count stays exact, the
// memory held stays bounded, and the newest block (however large) is whole.
TEST_F(SamplerTest, LongRunsKeepTheirCountButOnlyTheNewestSamples) {
  auto s = Configured("COM5", "158", 2, &Sdk);
  s->Start(true, 300, 300);
  ASSERT_EQ(s->Running, 1);
  qint64 total = 0;
  // 500 ms blocks, then one block after a 200 s stall (60000 scans, beyond what is retained).
  for (int block = 0; block <= 400; ++block) {
    Clock.Advance(block == 400 ? 200000 : 500);
    Sdk.Pump();
    const int n = s->ReadData(0);
    ASSERT_GT(n, 0);
    total += n;
    ASSERT_EQ(s->PointCount(), total);
    // Retention may grow to twice the larger of RetainedSamples and the newest block, so a block
    // bigger than RetainedSamples is still kept whole.
    ASSERT_LE(s->Retained(1).size(), size_t(2 * qMax(TSampler::RetainedSamples, n))) << block;
  }
  ASSERT_EQ(total, 400 * 150 + 60000);
  std::vector<float> newest(60000);
  ASSERT_EQ(s->GetLastValues(1, 60000, newest.data()), 60000);
  for (int j = 0; j < 60000; ++j) {
    const qint64 scan = total - 60000 + j;
    // This is the simulated ramp for position 1, with a 1000-count offset; for example, scan 0
    // gives 1000 - 32768 = -31768.
    const int counts = int((scan + 1000) % 65536 - 32768);
    ASSERT_EQ(newest[size_t(j)], float(CountsToVolts(counts, RangeHigh(s->RangeAt(1), false),
                                                     RangeLow(s->RangeAt(1), false))))
        << j;
  }
}

// Four positions at 100 Hz with an event point of 100 samples produce 25 scans per 250 ms block.
TEST_F(SamplerTest, DataqBlocksAreStoredWhole) {
  auto s = Configured("COM5", "158", 4, &Sdk);
  s->Start(true, 100, 100);
  ASSERT_EQ(s->Running, 1);
  for (int block = 0; block < 3; ++block) {
    Clock.Advance(250);
    Sdk.Pump();
    EXPECT_EQ(s->ReadData(100), 25);
    // Times step by 1 / rate from the run start, across blocks.
    EXPECT_NEAR(s->TimeAt(0), block * 0.25, 1e-9);
    EXPECT_NEAR(s->TimeAt(24), block * 0.25 + 0.24, 1e-9);
  }
  EXPECT_EQ(s->PointCount(), 75);
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < 75; ++i)
      ASSERT_EQ(s->Retained(ch)[size_t(i)], (i + 1000 * ch) % 65536 - 32768) << ch << " " << i;
  // 75 points at 100 Hz give 0.75 s.
  EXPECT_DOUBLE_EQ(s->ElapsedSeconds(75), 0.75);
}

TEST_F(SamplerTest, BlockWithoutDimensionsIsAnError) {
  auto s = Configured("COM9", "158", 2, &Sdk);  // no simulated device on COM9
  s->Start(true, 50, 100);
  EXPECT_EQ(s->ReadData(50), -1);
  EXPECT_EQ(s->LastError, "No data (dimension count=0)");
}

TEST_F(SamplerTest, DemoBlockHasSineOnEvenAndNoiseOnOddPositions) {
  auto s = Configured("Demo port", "Demo", 4, &Sdk);
  // The demo takes no event point, and its DemoRate comes from the second argument.
  s->Start(true, 0, 100);
  EXPECT_FALSE(Sdk.IsRunning());  // the demo device never touches the control
  EXPECT_DOUBLE_EQ(s->DemoRate, 100);
  Clock.Advance(500);
  // 203 divided by 4 channels gives 50 scans; the 3 leftover samples are dropped.
  ASSERT_EQ(s->ReadData(4 * 50 + 3), 50);  // Count div channel count
  for (int i = 0; i < 50; ++i) {
    const double t = s->TimeAt(i);
    EXPECT_NEAR(t, i * 0.01, 1e-9);
    // Even positions carry a 6 Hz sine, sin(12πt), scaled to ±16384 and rounded. Odd positions
    // carry noise that must stay within -8192 to 8191.
    EXPECT_EQ(s->Retained(0)[size_t(i)], std::nearbyint(std::sin(12 * M_PI * t) * 16384));
    EXPECT_EQ(s->Retained(2)[size_t(i)], s->Retained(0)[size_t(i)]);
    for (int odd : {1, 3}) {
      EXPECT_GE(s->Retained(odd)[size_t(i)], -8192);
      EXPECT_LE(s->Retained(odd)[size_t(i)], 8191);
    }
  }
  // The demo's elapsed time is the clock's, whatever the points.
  EXPECT_DOUBLE_EQ(s->ElapsedSeconds(0), 0.5);
}

TEST_F(SamplerTest, DemoTimeStepFollowsTheRateActuallyProduced) {
  auto s = Configured("Demo port", "Demo", 2, &Sdk);
  s->Start(true, 0, 100);
  Clock.Advance(1000);
  // The time step comes from the rate actually produced (elapsed time over scans), not from the
  // 100 Hz asked for.
  ASSERT_EQ(s->ReadData(2 * 50), 50);  // 50 scans in 1 s: 50 Hz measured
  EXPECT_NEAR(s->TimeAt(1) - s->TimeAt(0), 0.02, 1e-12);
}

TEST_F(SamplerTest, LastValuesFillFromTheEndInVolts) {
  auto s = Configured("COM5", "158", 2, &Sdk);  // range code 1: +/-5 V
  s->Start(true, 50, 100);
  Clock.Advance(30);
  Sdk.Pump();
  // 30 ms at 100 Hz is 3 scans, which is 6 samples over two positions.
  ASSERT_EQ(s->ReadData(6), 3);
  float values[5] = {9, 9, 9, 9, 9};
  // Only 3 scans exist, so just the last three slots are written and slots 0 and 1 keep their 9s.
  // Position 0 holds counts -32768, -32767 and -32766, each scaled by 5/32768.
  EXPECT_EQ(s->GetLastValues(0, 5, values), 3);
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[1], 9);
  EXPECT_FLOAT_EQ(values[2], float(-32768 * 5.0 / 32768));
  EXPECT_FLOAT_EQ(values[4], float(-32766 * 5.0 / 32768));
  // Positions outside the list return 0 and write nothing.
  EXPECT_EQ(s->GetLastValues(8, 5, values), 0);
  EXPECT_EQ(s->GetLastValues(-1, 5, values), 0);
  float two[2];
  EXPECT_EQ(s->GetLastValues(1, 2, two), 2);  // only the newest
  EXPECT_FLOAT_EQ(two[1], float((1000 + 2 - 32768) * 5.0 / 32768));
}

TEST(SamplerConversionTest, CountsAndMillivoltsToVolts) {
  TSampler dataq("COM3", 38400, "158");
  dataq.SetChannel(0, 0, 1);
  // Counts reach the lists only through blocks; the conversion is the range table's.
  EXPECT_NEAR(CountsToVolts(32767, RangeHigh(1, false), RangeLow(1, false)), 4.99985, 1e-5);
  EXPECT_DOUBLE_EQ(CountsToVolts(-32768, RangeHigh(1, false), RangeLow(1, false)), -5);

  TSampler amp("COM7", 38400, "ORCA8X");
  amp.SetChannel(0, 0, 0);
  // Amplifier values are stored as whole millivolts rounded half to even: 62.5 becomes 62 and
  // 187.5 becomes 188. GetLastValues then returns them divided back into volts.
  amp.AddValue(0, 0.0625);  // ties go to even
  amp.AddValue(0, 0.1875);
  amp.AddValue(0, -6.144);
  amp.AddValue(8, 1.0);  // no such channel: ignored
  EXPECT_EQ(amp.Retained(0)[size_t(0)], 62);
  EXPECT_EQ(amp.Retained(0)[size_t(1)], 188);
  EXPECT_EQ(amp.Retained(0)[size_t(2)], -6144);
  float v[3];
  ASSERT_EQ(amp.GetLastValues(0, 3, v), 3);
  EXPECT_FLOAT_EQ(v[0], 0.062f);
  EXPECT_FLOAT_EQ(v[2], -6.144f);
  EXPECT_DOUBLE_EQ(amp.ElapsedSeconds(250), 2.5);
}

// With no entries, LastTime and TimeAt return 0; an index past the end returns the last entry.
TEST(SamplerTimesTest, TimeAtClampsToTheLastEntry) {
  TSampler s("COM7", 38400, "ORCA8X");
  EXPECT_EQ(s.LastTime(), 0);
  EXPECT_EQ(s.TimeAt(0), 0);
  for (double t : {0.0, 0.01, 0.02}) s.AddTime(t);
  EXPECT_DOUBLE_EQ(s.TimeAt(5), 0.02);
  EXPECT_DOUBLE_EQ(s.TimeAt(1), 0.01);
  EXPECT_DOUBLE_EQ(s.LastTime(), 0.02);
  s.ClearTimes();
  EXPECT_EQ(s.LastTime(), 0);
}

// The run starts 4096 ticks before the wrap, so StopTick is numerically smaller than StartTick.
// RunTicks still yields the 10000 ms that passed, because it takes the difference modulo 2^32.
TEST_F(SamplerTest, RunTicksSpanTheWrapOfTheTickCount) {
  auto s = Configured("Demo port", "Demo", 2, &Sdk);
  s->Start(true, 0, 100);
  Clock.Advance(10000);  // the 32-bit tick count wraps in between
  s->Stop();
  EXPECT_LT(s->StopTick, s->StartTick);
  EXPECT_DOUBLE_EQ(s->RunTicks(), 10000);
  EXPECT_DOUBLE_EQ(s->ElapsedSeconds(0), 10);
}

// An amplifier with no channels reports a fixed span of ±6.644. Model 155 reports ±10 with nothing
// in use; with codes 104 and 100 in use, it reports the widest span among them, ±50.
TEST(SamplerSpanTest, VoltageSpanCoversTheRangesInUse) {
  TSampler amp("COM7", 38400, "ORCA8X");
  double low, high;
  amp.GetVoltageSpan(low, high);
  EXPECT_DOUBLE_EQ(low, -6.644);
  EXPECT_DOUBLE_EQ(high, 6.644);

  TSampler dataq("COM3", 38400, "155");
  dataq.GetVoltageSpan(low, high);  // nothing in use: +/-10 V
  EXPECT_DOUBLE_EQ(high, 10);
  dataq.SetChannel(0, 0, 104);
  dataq.SetChannel(1, 1, 100);
  dataq.GetVoltageSpan(low, high);
  EXPECT_DOUBLE_EQ(low, -50);
  EXPECT_DOUBLE_EQ(high, 50);
}

// Numeric texts keep their code and get a text, and non-numeric text is filed as code 99. Overruns
// are counted apart from the error list.
TEST(SamplerErrorsTest, ControlErrorsKeepTheirCodesAndTexts) {
  TSampler s("COM3", 38400, "158");
  s.AddControlError("2");
  s.AddControlError("-1");
  s.AddControlError("x");
  s.AddOverrun();
  EXPECT_EQ(s.ControlErrorCount(), 3);
  EXPECT_EQ(s.ControlErrorText(0), "Communication Error (2)");
  EXPECT_EQ(s.ControlErrorCode(1), -1);
  EXPECT_EQ(s.ControlErrorCode(2), 99);
  EXPECT_EQ(s.OverrunCount, 1);
}

// Start clears errors, overruns and LastError even when its first argument is false.
TEST_F(SamplerTest, StartClearsTheErrorsAndOverrunsOfTheLastRun) {
  auto s = Configured("COM5", "158", 2, &Sdk);
  s->AddControlError("19");
  s->AddOverrun();
  s->Start(false, 50, 100);
  EXPECT_EQ(s->ControlErrorCount(), 0);
  EXPECT_EQ(s->OverrunCount, 0);
  EXPECT_TRUE(s->LastError.isEmpty());
}
