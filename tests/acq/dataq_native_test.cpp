// The native DI-149 and DI-155 control against the units' emulators on real
// pseudo terminals: every scan exact, losses placed and counted, the other
// reading of srate corrected, failures ending through the control error, and
// nothing outside the documented commands ever sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cmath>
#include <functional>
#include <memory>

#include "acq/dataq_control.h"
#include "acq/dataq_stream.h"
#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "common/wait_for.h"
#include "doubles/fakes.h"
#include "tools/dataq_unit_emulator.h"
#include "tools/pty.h"

namespace {

// The COM number is used twice, in the simulated device entry Plug makes and in the device ID
// string Start hands the control, and the control finds the emulated unit through it.
constexpr int Com = 70;

// Conditions are waited for, never timed; the unit's thread and the
// control's poll timer both need the event loop to run meanwhile.
bool WaitFor(const std::function<bool()>& condition) {
  // Callers assert the result, so a false return from ProcessEventsUntil fails the case at the
  // wait where it happened.
  return ProcessEventsUntil(condition);
}

// One OnOverRun signal as the fixture saw it: AtScan is the number of whole scans already
// collected when it came, and Lost is the control's count of scans lost there, or -1 when
// ScansLostAtOverRun had no value.
struct TOverrun {
  qint64 AtScan = 0;
  qint64 Lost = -1;
};

// Fixture for one emulated unit at a time. Plug opens a pseudo terminal, lists it as a simulated
// device and starts the emulator on it. Start configures and starts the single control, whose
// signals fill Counts, Overruns, Errors and Notes. Unplug clears all of it, so cases that loop can
// Plug again in each round.
class DataqNativeTest : public ::testing::Test {
protected:
  // Unplugging here as well runs the unknown-command check after a case's last round and calls
  // ResetSimulatedDevices before the next test.
  void TearDown() override { Unplug(); }

  // Ends what the last case left: the run, the unit, what was collected.
  void Unplug() {
    // Stop first, then drop every connection: the lambdas capture this and write into the
    // containers cleared below, so nothing emitted later may reach them.
    Control.DataqStop();
    Control.disconnect();
    // Unit is empty when a case never plugged one, as with the port that does not open.
    if (Unit) {
      // Checked on every Unplug, so in looping cases each round answers for its own commands.
      EXPECT_TRUE(Unit->UnknownCommands().isEmpty())
          << "sent outside the documented set: "
          << Unit->UnknownCommands().join(" | ").toStdString();
      Unit->Stop();
    }
    // The emulator was built on the pseudo terminal and is destroyed before it.
    Unit.reset();
    Pty.reset();
    ResetSimulatedDevices();
    Counts.clear();
    Overruns.clear();
    Errors.clear();
    Notes.clear();
  }

  // Unplug first so each round starts from nothing. An ASSERT failure here returns from Plug only:
  // gtest records it, but the calling test goes on.
  void Plug(TDataqUnitModel model, TDataqUnitFaults faults = {}) {
    Unplug();
    Pty = std::make_unique<TPty>();
    ASSERT_TRUE(Pty->Open()) << Pty->Error().toStdString();
    TSimulatedDevice device;
    device.ComNumber = Com;
    // Any model other than DI149 is listed as the DI-155, both by display name and by the id that
    // the control's device ID also carries.
    device.Model = model == TDataqUnitModel::DI149 ? "DI-149" : "DI-155";
    device.ModelId = model == TDataqUnitModel::DI149 ? "149" : "155";
    device.Tty = Pty->SlavePath();
    SetSimulatedDevices({device});
    Model = model;
    Unit = std::make_unique<TDataqUnitEmulator>(*Pty, model, faults);
  }

  // Starts as the sampler does: channels 0.. and, for the DI-155, range positions.
  void Start(int channels, double rate, QList<qint32> gains = {}) {
    // Scans and At divide and index by Rows, so it must be set before any data arrives.
    Rows = channels;
    QList<qint32> list;
    for (int i = 0; i < channels; ++i) list << i;
    // Without explicit gains, every channel gets range position 4 on the DI-155 and 0 on the
    // DI-149.
    if (gains.isEmpty()) gains = QList<qint32>(channels, Model == TDataqUnitModel::DI155 ? 4 : 0);
    Gains = gains;
    Control.SetDeviceDriver({});
    // A DI-149, for example, gives "COM70 149 38400".
    Control.SetDeviceID(QStringLiteral("COM%1 %2 38400")
                            .arg(Com)
                            .arg(Model == TDataqUnitModel::DI149 ? "149" : "155"));
    Control.SetADChannelCount(qint16(channels));
    // The event point is a tenth of a second's scans, counted in samples and never under one scan:
    // 100 Hz on 4 channels gives 10 × 4 = 40, and 5 Hz on 2 channels gives qMax(1, 0) × 2 = 2.
    Control.SetEventPoint(qMax(1, int(rate / 10)) * channels);
    Control.SetSampleRate(rate);
    Control.DataqSetChannelList(list);
    Control.DataqSetGainList(gains);
    // Each OnNewData block is pulled at once and appended scan by scan, channel within scan, which
    // is the layout At and Scans read. The signal's count must equal the block's samples.
    QObject::connect(&Control, &TDataqSdk::OnNewData, [this](int count) {
      const TDataqBlock block = Control.DataqGetData();
      EXPECT_EQ(block.Rows() * block.Scans(), count);
      for (int j = 0; j < block.Scans(); ++j)
        for (int k = 0; k < block.Rows(); ++k) Counts.push_back(block.At(k, j));
    });
    QObject::connect(&Control, &TDataqSdk::OnOverRun, [this] {
      // Taking Scans() at the signal places the loss among the scans handed out so far, which is
      // what UnitScans relies on.
      Overruns.push_back({Scans(), Control.ScansLostAtOverRun().value_or(-1)});
    });
    QObject::connect(&Control, &TDataqSdk::OnControlError, [this](int code) { Errors << code; });
    QObject::connect(&Control, &TDataqSdk::OnNote, [this](const QString& t) { Notes << t; });
    // The start comes only after every connection is made, so no early signal goes unrecorded.
    Control.DataqStart();
  }

  // Only whole scans count, by integer division; qMax keeps the division defined before Start sets
  // Rows.
  qint64 Scans() const { return qint64(Counts.size()) / qMax(Rows, 1); }
  bool Collect(qint64 scans) {
    // The wait also ends at the first control error, and it succeeds only when the count was
    // reached with no error at all.
    return WaitFor([&] { return Scans() >= scans || !Errors.isEmpty(); }) && Errors.isEmpty();
  }
  qint32 At(qint64 scan, int row) const { return Counts[size_t(scan * Rows + row)]; }

  // The unit's scan for each scan handed out, losses skipped.
  std::vector<qint64> UnitScans() const {
    std::vector<qint64> map;
    qint64 unit = 0;
    size_t next = 0;
    // Before scan s, the losses of every overrun recorded at s are added, so several overruns at
    // one place add up. Overruns stays in AtScan order because Scans() only grows. With losses of
    // 1 at 50 and at 79, scans 0–49 map to 0–49, 50–78 to 51–79, and 79 onward to 81 onward.
    for (qint64 s = 0; s < Scans(); ++s) {
      for (; next < Overruns.size() && Overruns[next].AtScan == s; ++next)
        unit += Overruns[next].Lost;
      map.push_back(unit++);
    }
    return map;
  }

  std::unique_ptr<TPty> Pty;
  TDataqUnitModel Model = TDataqUnitModel::DI149;
  std::unique_ptr<TDataqUnitEmulator> Unit;
  // A single control serves the whole case across rounds; Unplug stops and disconnects it rather
  // than replacing it.
  TDataqControl Control;
  int Rows = 0;
  QList<qint32> Gains;
  std::vector<qint32> Counts;
  std::vector<TOverrun> Overruns;
  QList<int> Errors;
  QStringList Notes;
};

TEST_F(DataqNativeTest, Di149EverySampleOfTheRampAtEveryRateAndListLength) {
  struct TCase {
    double Rate;
    int Channels;
  };
  for (const TCase c :
       {TCase{100, 2}, TCase{100, 4}, TCase{100, 8}, TCase{300, 2}, TCase{300, 4}, TCase{300, 8}}) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " channels");
    Plug(TDataqUnitModel::DI149);
    Start(c.Channels, c.Rate);
    ASSERT_TRUE(Control.IsNative());
    // rate / 2 scans is half a second: 50 at 100 Hz, 150 at 300 Hz.
    ASSERT_TRUE(Collect(qint64(c.Rate / 2))) << Control.ErrorDetail().toStdString();
    Control.DataqStop();
    EXPECT_EQ(Control.SampleRate(), c.Rate);
    EXPECT_EQ(Control.InfoSerial(), QString("6112345601"));
    EXPECT_TRUE(Overruns.empty());
    for (qint64 s = 0; s < Scans(); ++s)
      for (int k = 0; k < c.Channels; ++k)
        ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di149Counts(s, k) * 16)
            << "scan " << s << ", " << k;
  }
}

TEST_F(DataqNativeTest, Di155EveryRangeCodeGivesTheRightVolts) {
  // Every range position of the program's DI-155 list, over 1 to 4 channels,
  // each channel at its own range.
  for (int first = 0; first < 7; ++first) {
    // Rounds 0 to 6 give 1, 2, 3, 4, 1, 2, 3 channels. Channel k takes position (first + k) % 7,
    // so round 5 with two channels uses positions 5 and 6, which are range codes 105 and 106.
    const int channels = 1 + first % 4;
    SCOPED_TRACE(testing::Message() << channels << " channels from range code " << 100 + first);
    Plug(TDataqUnitModel::DI155);
    QList<qint32> gains;
    for (int k = 0; k < channels; ++k) gains << (first + k) % 7;
    Start(channels, 300, gains);
    ASSERT_TRUE(Collect(150)) << Control.ErrorDetail().toStdString();
    Control.DataqStop();
    // 300 Hz over three elements needs a divisor of 833 1/3: the rate in effect is read back.
    EXPECT_DOUBLE_EQ(Control.SampleRate(), Di155Rate(300, channels)->ScanRate);
    for (qint64 s = 0; s < Scans(); ++s)
      for (int k = 0; k < channels; ++k) {
        const int code = 100 + gains[k];
        const int unitGain = Di155GainCode(gains[k]);
        // The factor 4 is for the 14-bit field (65536 >> 14). The emulator's counts are taken at
        // the gain code Di155GainCode gives for that position.
        ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di155Counts(s, k, unitGain) * 4)
            << "scan " << s << ", channel " << k;
        const double volts = CountsToVolts(At(s, k), RangeHigh(code, false), RangeLow(code, false));
        // Within one code of the unit at that gain.
        ASSERT_NEAR(volts, TDataqUnitEmulator::Di155Volts(s, k), RangeHigh(code, false) / 8192)
            << "scan " << s << ", channel " << k;
      }
  }
}

TEST_F(DataqNativeTest, Di149TenHertzIsTheAveragedRamp) {
  Plug(TDataqUnitModel::DI149);
  Start(2, 10);
  ASSERT_TRUE(Collect(12)) << Control.ErrorDetail().toStdString();
  EXPECT_EQ(Control.SampleRate(), 10);
  // The rate table gives divisor 37500 with factor 2 for 10 Hz, so the unit scans at 20 Hz and
  // each scan handed out is the mean of emulator scans 2s and 2s + 1.
  EXPECT_TRUE(Unit->Commands().contains("srate 37500"))
      << Unit->Commands().join(" | ").toStdString();
  for (qint64 s = 0; s < Scans(); ++s)
    for (int k = 0; k < 2; ++k) {
      const double sum = (TDataqUnitEmulator::Di149Counts(2 * s, k) +
                          TDataqUnitEmulator::Di149Counts(2 * s + 1, k)) *
                         16.0;
      ASSERT_EQ(At(s, k), qint32(std::floor(sum / 2 + 0.5))) << "scan " << s << ", " << k;
    }
}

TEST_F(DataqNativeTest, StrayAndMissingBytesLoseOnlyTheirScansAndSaySoWhere) {
  TDataqUnitFaults faults;
  // Four elements: eight bytes a scan. Scan 50 loses three bytes; a byte with
  // its sync bit set lands inside scan 80.
  faults.Drops << TDataqUnitFaults::TDrop{8 * 50 + 3, 3};
  faults.Inserts << TDataqUnitFaults::TInsert{8 * 80 + 1, QByteArray("\x03")};
  Plug(TDataqUnitModel::DI149, faults);
  Start(4, 100);
  ASSERT_TRUE(Collect(120)) << Control.ErrorDetail().toStdString();
  // Each fault costs exactly one overrun and one scan.
  ASSERT_EQ(Overruns.size(), 2u);
  EXPECT_EQ(Overruns[0].AtScan, 50);
  EXPECT_EQ(Overruns[0].Lost, 1);
  // The position is 79, not 80: after the loss at 50 every unit scan is handed out one place
  // earlier, so the spoiled unit scan 80 would have been scan 79.
  EXPECT_EQ(Overruns[1].AtScan, 79);
  EXPECT_EQ(Overruns[1].Lost, 1);
  const std::vector<qint64> unit = UnitScans();
  for (qint64 s = 0; s < Scans(); ++s)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di149Counts(unit[size_t(s)], k) * 16) << "scan " << s;
}

TEST_F(DataqNativeTest, Di155SratePerElementIsDetectedAndCorrectedOnce) {
  TDataqUnitFaults faults;
  faults.Di155SratePerElement = true;
  Plug(TDataqUnitModel::DI155, faults);
  Start(4, 100);
  ASSERT_TRUE(Collect(150)) << Control.ErrorDetail().toStdString();
  ASSERT_EQ(Notes.size(), 1) << Notes.join(" | ").toStdString();
  // 1875 is the rate table's DI-155 divisor for 100 Hz over four elements; 7500 = 1875 × 4 is the
  // per-element divisor for the same rate.
  EXPECT_TRUE(Notes[0].contains("srate corrected once from 1875 to 7500"))
      << Notes[0].toStdString();
  EXPECT_EQ(Control.SampleRate(), 100);
  // There are two starts: the one at the wrong pace and the one after the single correction.
  EXPECT_EQ(Unit->Starts(), 2);
  // What came at the wrong pace is not the run's: the run begins with the restart.
  for (qint64 s = 0; s < Scans(); ++s)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di155Counts(s, k, 4) * 4) << "scan " << s;
}

TEST_F(DataqNativeTest, ARateOffOtherwiseEndsWithWhatWasMeasured) {
  TDataqUnitFaults faults;
  // The emulator sends at 1.5 times the set pace. The control must end with code 9 and a detail
  // that names the rate it measured.
  faults.RateFactor = 1.5;
  Plug(TDataqUnitModel::DI149, faults);
  Start(2, 100);
  ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
  EXPECT_EQ(Errors, QList<int>({9}));
  EXPECT_TRUE(Control.ErrorDetail().contains("scans/s where 100.0 were set"))
      << Control.ErrorDetail().toStdString();
}

TEST_F(DataqNativeTest, AUnitLeftStreamingIsStoppedAndStartedAfresh) {
  TDataqUnitFaults faults;
  faults.StreamingAtOpen = true;
  Plug(TDataqUnitModel::DI149, faults);
  // The wait makes sure the control meets a unit that is already sending.
  ASSERT_TRUE(WaitFor([&] { return Unit->ScansSent() > 20; }));
  Start(2, 300);
  ASSERT_TRUE(Collect(200)) << Control.ErrorDetail().toStdString();
  // The first command must be stop, and the scans still match from emulator scan 0 on, so nothing
  // sent before the fresh start reaches the data.
  EXPECT_EQ(Unit->Commands().value(0), QString("stop"));
  for (qint64 s = 0; s < Scans(); ++s)
    for (int k = 0; k < 2; ++k)
      ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di149Counts(s, k) * 16) << "scan " << s;
}

TEST_F(DataqNativeTest, AUnitThatGoesAwayEndsTheRunAfterEveryScanItSent) {
  struct TCase {
    const char* Name;
    double Unplug;
    double Silent;
    const char* Detail;
  };
  // Each round sets one fault to 1.5 s and the other to -1. The silent round is expected to be
  // reported after 2 s without data.
  for (const TCase& c : {TCase{"pulled", 1.5, -1, "is gone"},
                         TCase{"silent", -1, 1.5, "has sent nothing for 2 s"}}) {
    SCOPED_TRACE(c.Name);
    TDataqUnitFaults faults;
    faults.UnplugAfterSeconds = c.Unplug;
    faults.SilentAfterSeconds = c.Silent;
    Plug(TDataqUnitModel::DI149, faults);
    Start(2, 100);
    ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
    EXPECT_EQ(Errors, QList<int>({19}));
    EXPECT_TRUE(Control.ErrorDetail().contains(c.Detail)) << Control.ErrorDetail().toStdString();
    // Everything the unit sent before it went is handed out, and exact.
    EXPECT_GE(Scans(), 140);
    for (qint64 s = 0; s < Scans(); ++s)
      for (int k = 0; k < 2; ++k)
        ASSERT_EQ(At(s, k), TDataqUnitEmulator::Di149Counts(s, k) * 16) << "scan " << s;
  }
}

TEST_F(DataqNativeTest, APortThatDoesNotOpenIsAControlErrorWithItsReason) {
  // There is no Plug here: the device entry points at a path that does not exist, so there is no
  // emulator. Model is set by hand for Start's device ID and gains.
  TSimulatedDevice device;
  device.ComNumber = Com;
  device.Model = "DI-155";
  device.ModelId = "155";
  device.Tty = "/nonexistent/tty";
  SetSimulatedDevices({device});
  Model = TDataqUnitModel::DI155;
  Start(2, 100);
  ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
  EXPECT_EQ(Errors, QList<int>({19}));
  EXPECT_TRUE(Control.ErrorDetail().contains("cannot be opened"))
      << Control.ErrorDetail().toStdString();
}

TEST_F(DataqNativeTest, AUnitAnotherProgramHoldsIsLeftAlone) {
  Plug(TDataqUnitModel::DI149);
  TFakeProcesses processes;
  processes.Holders[Pty->SlavePath()] = {{4242, "recorder"}};
  // The fake process table says a process holds the pseudo terminal's slave path, and the seam
  // override applies it while processesOverride lives.
  TSeamOverride<TProcesses> processesOverride(&TSeamSet::Processes, processes);
  Start(2, 100);
  ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
  EXPECT_EQ(Errors, QList<int>({21}));
  EXPECT_TRUE(Control.ErrorDetail().contains("open in another program (recorder, PID 4242)"))
      << Control.ErrorDetail().toStdString();
  // Not even a "stop": it would end the other program's recording.
  EXPECT_TRUE(Unit->Commands().isEmpty()) << Unit->Commands().join(" | ").toStdString();
}

TEST(DataqControl, TheOlderModelsAreRefusedWithTheReason) {
  // This is a plain TEST without the fixture, so it resets the simulated devices itself, both
  // before and after.
  ResetSimulatedDevices();
  SetSimulatedDevices({});
  for (const char* model : {"158", "148", "710"}) {
    // Each model gets a fresh control, which must fail with code -1 and not count as native.
    TDataqControl control;
    QList<int> errors;
    QObject::connect(&control, &TDataqSdk::OnControlError, [&](int code) { errors << code; });
    control.SetDeviceID(QStringLiteral("COM3 %1 38400").arg(model));
    control.SetADChannelCount(1);
    control.SetSampleRate(100);
    control.DataqSetChannelList({0});
    control.DataqSetGainList({0});
    control.DataqStart();
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); })) << model;
    EXPECT_EQ(errors, QList<int>({-1})) << model;
    EXPECT_FALSE(control.IsNative());
    EXPECT_TRUE(control.ErrorDetail().contains("maker has published no protocol"))
        << control.ErrorDetail().toStdString();
  }
  ResetSimulatedDevices();
}

}  // namespace
