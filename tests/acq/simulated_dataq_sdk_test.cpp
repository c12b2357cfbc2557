/*
 * Checks the simulated acquisition control on its own. From the manual clock, it produces ramp or
 * sine scans for the simulated device on the configured port. It raises OnNewData when EventPoint
 * more samples are waiting, and hands them out once as a two-dimensional block of positions by
 * scans. It also fires injected control errors and overruns at set times. A start it cannot serve
 * is refused, and its error is delivered through the event loop. The fixture records each signal,
 * configures the control as the sampler does, and pumps after every clock step so events arrive at
 * once.
 */
#include "acq/simulated_dataq_sdk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>
#include <memory>
#include <vector>

#include "acq/models.h"
#include "common/wait_for.h"
#include "doubles/manual_clock.h"

namespace {

// ModelId is derived from the model name, and every device gets the same serial reply, which
// ReportsTheDeviceInfoOnceStarted checks.
TSimulatedDevice Device(int com, const char* model = "DI-158") {
  TSimulatedDevice d;
  d.ComNumber = com;
  d.Model = model;
  d.ModelId = ModelIdFromName(model);
  d.SerialReply = "123456701";
  return d;
}

// The expected ramp value for a scan and position. For example, Ramp(0, 2) = 2000 - 32768 =
// -30768, and Ramp(65536, 0) wraps back to -32768.
qint32 Ramp(qint64 scan, int position) {
  return static_cast<qint32>((scan + 1000 * position) % 65536) - 32768;
}

class SimulatedDataqSdkTest : public ::testing::Test {
protected:
  TManualClock Clock;
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  // Held by pointer so a handler can delete the control mid-pump, as
  // AHandlerThatStopsOrDeletesTheControlEndsThePump does.
  std::unique_ptr<TSimulatedDataqSdk> Sdk = std::make_unique<TSimulatedDataqSdk>();
  QList<int> NewData;
  int Overruns = 0;
  QList<int> Errors;

  void SetUp() override {
    SetSimulatedDevices({Device(3)});
    // Using Sdk as the context object lets Qt drop these connections when the control is
    // destroyed.
    QObject::connect(Sdk.get(), &TDataqSdk::OnNewData, Sdk.get(), [this](int n) { NewData << n; });
    QObject::connect(Sdk.get(), &TDataqSdk::OnOverRun, Sdk.get(), [this] { ++Overruns; });
    QObject::connect(Sdk.get(), &TDataqSdk::OnControlError, Sdk.get(),
                     [this](int code) { Errors << code; });
  }
  void TearDown() override { ResetSimulatedDevices(); }

  // Configures the control as the sampler does and starts it.
  void Start(int channels, double rate, int eventPoint, const QString& port = "COM3") {
    Sdk->SetDeviceDriver(QString());
    Sdk->SetDeviceID(port + " 158 38400");
    Sdk->SetADChannelCount(static_cast<qint16>(channels));
    Sdk->SetMaxBurstRate(1200);
    Sdk->SetEventPoint(eventPoint);
    Sdk->SetSampleRate(rate);
    QList<qint32> list;
    for (int i = 0; i < channels; ++i) list << i;
    Sdk->DataqSetChannelList(list);
    Sdk->DataqSetGainList(QList<qint32>(channels, 1));
    Sdk->DataqStart();
  }

  // Pump runs right after the clock moves, so everything due is raised before the test looks. One
  // pump raises at most one data event, however many samples are ready.
  void Advance(qint64 ms) {
    Clock.Advance(ms);
    Sdk->Pump();
  }

  // Everything fetched so far, one list per scan-list position.
  std::vector<std::vector<qint32>> Fetched;
  // Row k of a block is scan-list position k, and its columns are appended in scan order. The
  // ASSERT returns only from this helper, not from the calling test.
  void Fetch() {
    const TDataqBlock block = Sdk->DataqGetData();
    ASSERT_EQ(block.DimensionCount(), 2);
    Fetched.resize(block.Rows());
    for (int k = 0; k < block.Rows(); ++k)
      for (int j = 0; j < block.Scans(); ++j) Fetched[k].push_back(block.At(k, j));
  }
};

TEST_F(SimulatedDataqSdkTest, RaisesADataEventOnceEventPointSamplesAreReady) {
  // 10 scans of 4 channels is 40 samples, which takes 100 ms at 100 Hz.
  Start(4, 100, 40);  // 10 scans of 4 channels: every 100 ms
  EXPECT_TRUE(Sdk->IsRunning());
  Advance(99);
  EXPECT_TRUE(NewData.isEmpty());
  Advance(1);
  EXPECT_EQ(NewData, QList<int>({40}));
  Advance(0);  // nothing new: no second event for the same samples
  EXPECT_EQ(NewData.size(), 1);

  TDataqBlock block = Sdk->DataqGetData();
  EXPECT_EQ(block.DimensionCount(), 2);
  EXPECT_EQ(block.Rows(), 4);
  EXPECT_EQ(block.Scans(), 10);
  EXPECT_EQ(Sdk->DataqGetData().Scans(), 0);  // fetched once only

  // Another 150 ms adds 15 scans, so the event reports all 60 unfetched samples. The next event
  // waits until 100 are waiting (60 + 40), which is reached at the second 50 ms step below.
  Advance(150);
  EXPECT_EQ(NewData, QList<int>({40, 60}));
  // An unfetched block does not repeat its event until another EventPoint is produced.
  Advance(50);
  EXPECT_EQ(NewData.size(), 2);
  Advance(50);
  EXPECT_EQ(NewData, QList<int>({40, 60, 100}));
  EXPECT_EQ(Sdk->DataqGetData().Scans(), 25);
  EXPECT_EQ(Overruns, 0);
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(SimulatedDataqSdkTest, RampArrivesWithoutALostOrDoubledScanAcrossBlocksAndTheWrap) {
  // At 300 Hz, a 1 ms step is only 0.3 scan. After more than 230 s the ramp has passed scan 65536,
  // so every fractional carry and the wrap are crossed.
  Start(3, 300, 90);
  // Uneven steps, some shorter than a scan, over more than 65536 scans.
  const std::vector<qint64> steps = {1, 2, 37, 250, 999, 3, 13, 1000, 4567};
  qint64 total = 0;
  for (int i = 0; total < 230000; ++i) {
    const qint64 step = steps[i % steps.size()];
    Advance(step);
    total += step;
    Fetch();
  }
  // Integer division gives exactly the whole scans produced in total ms at 300 Hz.
  const qint64 expected = total * 300 / 1000;
  ASSERT_EQ(Fetched.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(static_cast<qint64>(Fetched[k].size()), expected) << k;
    for (qint64 i = 0; i < expected; ++i)
      ASSERT_EQ(Fetched[k][i], Ramp(i, k)) << "position " << k << " scan " << i;
  }
  EXPECT_EQ(Fetched[0][65535], 32767);
  EXPECT_EQ(Fetched[0][65536], -32768);
  EXPECT_EQ(Fetched[2][0], -30768);
  EXPECT_EQ(Overruns, 0);
}

TEST_F(SimulatedDataqSdkTest, SineIsTheDemoSixHertzWaveOnEveryChannel) {
  TSimulatedDevice d = Device(3);
  d.Signal = TSimulatedSignal::Sine;
  SetSimulatedDevices({d});
  // A 6 Hz period at 240 Hz is 40 scans, so scans 0, 10, 20 and 30 hit the zero, peak, zero and
  // trough. Scan 5 is an eighth of the period, which gives 16384 × √0.5.
  Start(2, 240, 2);  // 240 Hz: a quarter period of 6 Hz is 10 scans
  Advance(1000);
  Fetch();
  ASSERT_EQ(Fetched[0].size(), 240u);
  EXPECT_EQ(Fetched[0], Fetched[1]);
  EXPECT_EQ(Fetched[0][0], 0);
  EXPECT_EQ(Fetched[0][10], 16384);
  EXPECT_EQ(Fetched[0][20], 0);
  EXPECT_EQ(Fetched[0][30], -16384);
  EXPECT_EQ(Fetched[0][40], 0);
  EXPECT_EQ(Fetched[0][5], static_cast<qint32>(std::nearbyint(16384 * std::sqrt(0.5))));
}

TEST_F(SimulatedDataqSdkTest, RateErrorChangesTheScansDeliveredButNotTheRateReported) {
  struct TCase {
    double RateError;
    int Scans;  // in 100 s at 100 Hz
  };
  // 100 s at 100 Hz is 10000 scans. A RateError of 0.011 adds 1.1 % (10110), and -0.02 removes 2 %
  // (9800), while SampleRate still reports 100.
  for (const TCase& c : std::vector<TCase>{{0, 10000}, {0.011, 10110}, {-0.02, 9800}}) {
    TSimulatedDevice d = Device(3);
    d.RateError = c.RateError;
    SetSimulatedDevices({d});
    Start(2, 100, 100);
    for (int s = 0; s < 100; ++s) {
      Advance(1000);
      Fetch();
    }
    EXPECT_EQ(Fetched[0].size(), static_cast<size_t>(c.Scans)) << c.RateError;
    EXPECT_EQ(Sdk->SampleRate(), 100) << c.RateError;
    // Each case replaces the device and restarts, so the old run is stopped and the fetched lists
    // are emptied first.
    Sdk->DataqStop();
    Fetched.clear();
  }
}

TEST_F(SimulatedDataqSdkTest, ReportsTheDeviceInfoOnceStarted) {
  // Before a start, the info reads are empty. After it, the board id is the model number and the
  // serial is the device's SerialReply.
  EXPECT_EQ(Sdk->InfoBoardID(), 0);
  EXPECT_EQ(Sdk->InfoSerial(), QString());
  Start(4, 250, 40);
  EXPECT_EQ(Sdk->SampleRate(), 250);
  EXPECT_EQ(Sdk->InfoBoardID(), 158);
  EXPECT_EQ(Sdk->InfoSerial(), QString("123456701"));
  EXPECT_EQ(Sdk->InfoRev(), 1);
  Advance(1000);
  Fetch();
  EXPECT_EQ(Fetched[0].size(), 250u);
}

TEST_F(SimulatedDataqSdkTest, InjectedFaultsAreRaisedOnceWhenTheirTimeHasPassed) {
  TSimulatedDevice d = Device(3);
  // Control errors are code@seconds and overruns are seconds, all counted from DataqStart.
  d.ControlErrors = {{19, 30}, {2, 45}};
  d.Overruns = {10};
  SetSimulatedDevices({d});
  Start(2, 100, 20);
  // The overrun is due at exactly 10000 ms and the first error at exactly 30000 ms; one
  // millisecond earlier, neither is raised.
  Advance(9999);
  EXPECT_EQ(Overruns, 0);
  Advance(1);
  EXPECT_EQ(Overruns, 1);
  Advance(19999);
  EXPECT_TRUE(Errors.isEmpty());
  Advance(1);
  EXPECT_EQ(Errors, QList<int>({19}));
  Advance(0);
  Advance(1000);
  EXPECT_EQ(Errors, QList<int>({19}));
  Advance(60000);  // both late faults in one look, in time order
  EXPECT_EQ(Errors, QList<int>({19, 2}));
  Advance(60000);
  EXPECT_EQ(Errors, QList<int>({19, 2}));
  EXPECT_EQ(Overruns, 1);
}

TEST_F(SimulatedDataqSdkTest, StopEndsProductionEventsAndFaults) {
  TSimulatedDevice d = Device(3);
  d.ControlErrors = {{19, 30}};
  SetSimulatedDevices({d});
  Start(2, 100, 20);
  // 250 ms gives 25 scans, but the single pump raises one event carrying all 50 samples.
  Advance(250);
  EXPECT_EQ(NewData.size(), 1);
  Sdk->DataqStop();
  EXPECT_FALSE(Sdk->IsRunning());
  // After the stop, the error due at 30 s never fires and no more data events come.
  Advance(60000);
  EXPECT_EQ(NewData.size(), 1);
  EXPECT_TRUE(Errors.isEmpty());
  // What was produced before the stop can still be fetched; nothing after it.
  EXPECT_EQ(Sdk->DataqGetData().Scans(), 25);
  EXPECT_EQ(Sdk->DataqGetData().Scans(), 0);

  // A new start counts scans and fault times from itself.
  Start(2, 100, 20);
  Advance(100);
  Fetch();
  ASSERT_EQ(Fetched[0].size(), 10u);
  EXPECT_EQ(Fetched[0][0], Ramp(0, 0));
  // The error fires at 100 + 29900 = 30000 ms after the new start, which shows fault times are
  // measured from the latest start.
  Advance(29900);
  EXPECT_EQ(Errors, QList<int>({19}));
}

TEST_F(SimulatedDataqSdkTest, AStartNobodyServesFailsOnTheEventLoopWithTheRightCode) {
  SetSimulatedDevices({Device(3), Device(7, "ORCA8X")});
  struct TCase {
    const char* Name;
    QString Port;
    int Channels;
    double Rate;
    int Code;
  };
  // No device, an amplifier port or an empty port gives -1; a channel count over the model's limit
  // or zero gives 14; a zero rate gives 9.
  const std::vector<TCase> cases = {
      {"no device on the port", "COM9", 2, 100, -1},
      {"an amplifier is no DATAQ device", "COM7", 2, 100, -1},
      {"no port at all", "", 2, 100, -1},
      {"more channels than the model has", "COM3", 5, 100, 14},
      {"no channels", "COM3", 0, 100, 14},
      {"no rate", "COM3", 2, 0, 9},
  };
  for (const TCase& c : cases) {
    Errors.clear();
    NewData.clear();
    Start(c.Channels, c.Rate, 20, c.Port);
    EXPECT_FALSE(Sdk->IsRunning()) << c.Name;
    // The error is queued rather than emitted inside DataqStart, so it appears only after
    // processEvents.
    EXPECT_TRUE(Errors.isEmpty()) << c.Name << ": raised inside DataqStart";
    QCoreApplication::processEvents();
    EXPECT_EQ(Errors, QList<int>({c.Code})) << c.Name;
    Advance(1000);
    EXPECT_TRUE(NewData.isEmpty()) << c.Name;
    EXPECT_EQ(Sdk->DataqGetData().DimensionCount(), 0) << c.Name;
  }
}

// Before any start the block has no dimensions, and At throws rather than reading.
TEST_F(SimulatedDataqSdkTest, ABlockWithoutDimensionsBeforeAnyStart) {
  const TDataqBlock block = Sdk->DataqGetData();
  EXPECT_EQ(block.DimensionCount(), 0);
  EXPECT_EQ(block.Rows(), 0);
  EXPECT_THROW(block.At(0, 0), std::exception);
}

TEST_F(SimulatedDataqSdkTest, AnUnfetchedBufferOverflowsOldestFirstAndSaysSoLater) {
  Start(4, 300, 40);
  const qint64 capacity = TSimulatedDataqSdk::BufferSamples / 4;
  // The clock moves without a Pump, so 300000 scans pile up unfetched and only the newest capacity
  // scans survive.
  Clock.Advance(1000000);  // 300000 scans, more than the buffer holds
  const TDataqBlock block = Sdk->DataqGetData();
  EXPECT_EQ(Overruns, 0);  // fetching raises no event
  ASSERT_EQ(block.Scans(), capacity);
  EXPECT_EQ(block.At(1, 0), Ramp(300000 - capacity, 1));
  EXPECT_EQ(block.At(1, block.Scans() - 1), Ramp(299999, 1));
  // The overflow is reported on the next pump, only once, and never by the fetch itself.
  Sdk->Pump();
  EXPECT_EQ(Overruns, 1);
  Sdk->Pump();
  EXPECT_EQ(Overruns, 1);
}

// The overrun at 0.5 s comes before the error at 1 s. Stopping inside its handler must keep the
// same pump from raising the error or a data event.
TEST_F(SimulatedDataqSdkTest, AHandlerThatStopsOrDeletesTheControlEndsThePump) {
  TSimulatedDevice d = Device(3);
  d.ControlErrors = {{19, 1}};
  d.Overruns = {0.5};
  SetSimulatedDevices({d});
  Start(2, 100, 20);
  QMetaObject::Connection stop =
      QObject::connect(Sdk.get(), &TDataqSdk::OnOverRun, Sdk.get(), [this] { Sdk->DataqStop(); });
  Advance(2000);  // the overrun comes first and stops the run: no error, no data event
  EXPECT_EQ(Overruns, 1);
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(NewData.isEmpty());
  QObject::disconnect(stop);

  Start(2, 100, 20);
  // The counting handler from SetUp runs first, so Overruns reaches 2 before this handler deletes
  // the control inside Pump.
  QObject::connect(Sdk.get(), &TDataqSdk::OnOverRun, Sdk.get(), [this] { Sdk.reset(); });
  Clock.Advance(2000);
  Sdk->Pump();  // must return without touching the freed control
  EXPECT_EQ(Sdk, nullptr);
  EXPECT_EQ(Overruns, 2);
}

// With no Pump, the control's own poll timer, driven by the event loop, must raise the event; 100
// ms at 100 Hz is 10 scans, or 20 samples.
TEST_F(SimulatedDataqSdkTest, ThePollTimerRaisesEventsWithoutAPump) {
  Start(2, 100, 20);
  Clock.Advance(100);
  EXPECT_TRUE(ProcessEventsUntil([this] { return !NewData.isEmpty(); }));
  EXPECT_EQ(NewData, QList<int>({20}));
}

}  // namespace
