// Recording from a DI-149 or DI-155 declared on a tty in the simulation file,
// through the whole program, against the unit emulators on real ptys.
#include <gtest/gtest.h>

#include <QDir>

#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "app/headless.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "common/temp_dir.h"
#include "files/run_record.h"
#include "platform/console_dialogs.h"
#include "tools/dataq_unit_emulator.h"
#include "tools/pty.h"

namespace {

// Runs the headless program against a unit emulator on a pty. Declare writes a simulation file
// naming the pty's slave path as the tty of COM70. Record then records from COM70 at 300 Hz into
// the temporary directory, overwriting with --yes. DataFile finds the run's data file whatever its
// channel-count extension.
class NativeUnitTest : public THeadlessTest {
protected:
  // The simulation file declaring the unit on the pty as COM70.
  QString Declare(const char* model, const TPty& pty) {
    return WriteFile(
        "sim.ini",
        QStringLiteral("[COM70]\nModel=%1\nTty=%2\n").arg(model, pty.SlavePath()).toUtf8());
  }

  int Record(const QString& name, const char* hours, const QString& sim) {
    return RunHeadless({"--record", name, "--hours", hours, "--comment2", "x", "--rate", "300",
                        "--device", "COM70", "--simulate", sim, "--yes", "--data-dir", Dir.path()});
  }

  QString DataFile(const QString& name) const {
    const QStringList found = QDir(Dir.path()).entryList({name + ".aq?"}, QDir::Files);
    // Returns an empty path when there is no match or more than one, so the reads that follow fail
    // instead of picking a file.
    return found.size() == 1 ? PathOf(found[0]) : QString();
  }
};

TEST_F(NativeUnitTest, EverySampleOfTheRampReachesTheFiles) {
  struct TCase {
    const char* Model;
    TDataqUnitModel Unit;
    int Channels;
  };
  // The DI-149 records 8 channels and the DI-155 records 4; the channel count appears in the file
  // name `day8` or `day4`.
  for (const TCase& c :
       {TCase{"DI-149", TDataqUnitModel::DI149, 8}, TCase{"DI-155", TDataqUnitModel::DI155, 4}}) {
    SCOPED_TRACE(c.Model);
    TPty pty;
    ASSERT_TRUE(pty.Open()) << pty.Error().toStdString();
    TDataqUnitEmulator unit(pty, c.Unit);
    const QString name = QStringLiteral("day%1").arg(c.Channels);
    // 0.0005 h = 1.8 s, which gives 540 scans at 300 Hz.
    ASSERT_EQ(Record(name, "0.0005", Declare(c.Model, pty)), 0);
    // The emulator is stopped before its unknown-command list is checked, so the list is complete.
    unit.Stop();
    EXPECT_TRUE(unit.UnknownCommands().isEmpty())
        << unit.UnknownCommands().join(" | ").toStdString();

    const std::vector<float> frames = FloatsAfterHeader(DataFile(name));
    ASSERT_EQ(qint64(frames.size()), qint64(c.Channels) * 540);
    // The default ranges: ±10 V on the DI-149, ±6.25 V (range code 104) on the DI-155.
    const double high = c.Unit == TDataqUnitModel::DI149 ? 10 : 6.25;
    for (qint64 s = 0; s < 540; ++s)
      for (int k = 0; k < c.Channels; ++k) {
        // The expected value is the emulator's counts for that scan and channel, scaled as shown
        // per model, then turned into volts in the model's default range.
        const int counts = c.Unit == TDataqUnitModel::DI149
                               ? TDataqUnitEmulator::Di149Counts(s, k) * 16
                               : TDataqUnitEmulator::Di155Counts(s, k, 4) * 4;
        ASSERT_EQ(frames[size_t(s * c.Channels + k)], float(CountsToVolts(counts, high, -high)))
            << "scan " << s << ", channel " << k;
      }
    EXPECT_EQ(LoadRunRecord(PathOf(name + "_run.json")).State, "completed");
  }
}

TEST_F(NativeUnitTest, APulledUnitEndsTheRunKeepingEverySampleItSent) {
  TPty pty;
  ASSERT_TRUE(pty.Open()) << pty.Error().toStdString();
  TDataqUnitFaults faults;
  faults.UnplugAfterSeconds = 2;
  TDataqUnitEmulator unit(pty, TDataqUnitModel::DI149, faults);
  // The unit goes away 2 s into a 36 s run, so the run must end with status 1.
  EXPECT_EQ(Record("pulled", "0.01", Declare("DI-149", pty)), 1);

  const QByteArray log = ReadFile(PathOf("pulled_log.txt"));
  EXPECT_TRUE(log.contains("Control error: 19\r\n")) << log.toStdString();
  // The loss of the unit must be reported in the log exactly once.
  EXPECT_EQ(log.count("is gone"), 1) << log.toStdString();
  EXPECT_EQ(LoadRunRecord(PathOf("pulled_run.json")).State, "aborted");
  const std::vector<float> frames = FloatsAfterHeader(DataFile("pulled"));
  const qint64 scans = qint64(frames.size()) / 8;
  EXPECT_GE(scans, 300);  // two seconds at 300 Hz, less the list-length check's hold
  // Every scan that did arrive must match the ramp from scan 0 on, so the file holds no gap,
  // repeat or shifted sample.
  for (qint64 s = 0; s < scans; ++s)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(frames[size_t(s * 8 + k)],
                float(CountsToVolts(TDataqUnitEmulator::Di149Counts(s, k) * 16, 10, -10)))
          << "scan " << s << ", channel " << k;
}

}  // namespace
