// The headless commands, run for real (real clock, short recordings).
#include "app/headless.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <csignal>

#include "acq/models.h"
#include "acq/options.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "common/tmpfs.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/run_record.h"

namespace {
using HeadlessTest = THeadlessRunTest;
}  // namespace

TEST_F(HeadlessTest, DemoRecordingEndsWithLogAndHourFiles) {
  ASSERT_EQ(Run({"--record", "r1", "--hours", "0.0005", "--comment2", "demo run", "--comment3",
                 "third line"}),
            0);
  EXPECT_EQ(Files(), (QStringList{"r1-ch1.D01", "r1-ch2.D01", "r1-ch3.D01", "r1-ch4.D01", "r1.aq4",
                                  "r1_log.txt", "r1_marks.csv", "r1_overview.png", "r1_run.json"}));
  EXPECT_EQ(Samples(PathOf("r1-ch3.D01")), 180);
  const QByteArray log = ReadFile(PathOf("r1_log.txt"));
  EXPECT_TRUE(log.contains("Number of samples/channel: 180 (180)\r\n"));

  // Cutting the file again gives the same hour files.
  const QByteArray first = ReadFile(PathOf("r1-ch2.D01"));
  ASSERT_TRUE(QFile::remove(PathOf("r1-ch2.D01")));
  EXPECT_EQ(RunHeadless({"--convert", PathOf("r1.aq4"), "--rate", "100"}), 0);
  EXPECT_EQ(ReadFile(PathOf("r1-ch2.D01")), first);
}

TEST_F(HeadlessTest, InterruptStopsTheRunKeepsAndConvertsTheData) {
  // Ctrl-C once the run has stored its first block.
  QTimer interrupt;
  QObject::connect(&interrupt, &QTimer::timeout, [this, &interrupt] {
    if (DataBytes(PathOf("r2.aq4")) <= 0) return;
    interrupt.stop();
    std::raise(SIGINT);
  });
  interrupt.start(10);
  EXPECT_EQ(Run({"--record", "r2", "--hours", "0.01", "--comment2", "stopped"}), 1);
  const qint64 samples = Samples(PathOf("r2-ch1.D01"));
  EXPECT_GT(samples, 0);
  EXPECT_LT(samples, 3600);
  EXPECT_TRUE(ReadFile(PathOf("r2_log.txt")).contains("Stopped by user"));
}

TEST_F(HeadlessTest, SimulatedDataqDeviceWithAControlErrorEndsTheRun) {
  WriteFile("sim.ini", "[COM3]\nModel=DI-158 ; a DATAQ device\nControlError=2@0.5\n");
  EXPECT_EQ(Run({"--record", "r3", "--hours", "0.01", "--comment2", "x", "--device", "COM3",
                 "--simulate", PathOf("sim.ini"), "--no-convert"}),
            1);
  EXPECT_EQ(Files(), (QStringList{"r3.aq4", "r3_log.txt", "r3_marks.csv", "r3_overview.png",
                                  "r3_run.json"}));  // no conversion asked for
  const QByteArray log = ReadFile(PathOf("r3_log.txt"));
  EXPECT_TRUE(log.contains("Control error: 2\r\n"));
  EXPECT_TRUE(log.contains("  Communication Error (2)\r\n"));
  EXPECT_EQ(LoadRunRecord(PathOf("r3_run.json")).State, "aborted");
}

TEST_F(HeadlessTest, BadCommandsAreRefusedWithoutRecording) {
  const struct {
    QStringList Args;
    int Status;
  } cases[] = {
      {{"--record", "r4", "--hours", "0.01"}, 2},  // no comment 2
      {{"--record", "r4", "--hours", "0.01", "--comment2", "c", "--rate", "5"}, 2},
      {{"--record", "r4", "--hours", "0.01", "--comment2", "c", "--bogus"}, 2},
      {{"--record", "r4", "--hours", "25", "--comment2", "c"}, 2},
      {{"--record", "r4", "--hours", "0.01", "--comment2", "c", "--device", "COM9"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Args), c.Status) << c.Args.join(' ').toStdString();
  EXPECT_EQ(RunHeadless({"--convert", "/nonexistent/file.aq4"}), 1);
  EXPECT_EQ(RunHeadless({"--convert", PathOf("x.aq4"), "--data-dir", "y"}), 2);
  EXPECT_TRUE(Files().isEmpty());
  WriteFile("old.acq", "a\r\nb\r\nc\r\n");
  EXPECT_EQ(RunHeadless({"--convert", PathOf("old.acq")}), 2);
  EXPECT_EQ(RunHeadless({"--convert", PathOf("old.acq"), "--channels", "3"}), 1);  // no samples
  EXPECT_EQ(RunHeadless({"--status"}), -1);
}

TEST_F(HeadlessTest, ExistingFileIsOverwrittenOnlyWithYes) {
  WriteFile("r5.aq4", "keep me");
  EXPECT_EQ(Run({"--record", "r5", "--hours", "0.0002", "--comment2", "c"}), 1);
  EXPECT_EQ(ReadFile(PathOf("r5.aq4")), "keep me");
  EXPECT_EQ(Run({"--record", "r5", "--hours", "0.0002", "--comment2", "c", "--yes"}), 0);
  EXPECT_NE(ReadFile(PathOf("r5.aq4")), "keep me");
}

TEST_F(HeadlessTest, RecordingKilledMidRunStaysConvertible) {
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--record", "k1", "--hours", "0.01", "--comment2", "killed",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForStarted(5000));
  ASSERT_TRUE(WaitForData(PathOf("k1.aq4")));
  tavrin.kill();  // SIGKILL: no stop, no header rewrite, no log
  ASSERT_TRUE(tavrin.waitForFinished(5000));
  QFile file(PathOf("k1.aq4"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const qint64 header = ReadFileHeader(file);
  const qint64 samples = file.size() - header;
  file.close();
  // Every block reached the file whole before the kill.
  EXPECT_GT(samples, 0);
  EXPECT_EQ(samples % (4 * 4), 0);
  EXPECT_EQ(RunHeadless({"--convert", PathOf("k1.aq4")}), 0);
  EXPECT_EQ(Samples(PathOf("k1-ch4.D01")), samples / 16);
}

// Accelerated runs go through the whole run logic: every ramp sample of a
// simulated 8-channel device must be in the intermediate file and in the hour
// files once, in order, with hour-long runs and with blocks beyond 1600 instants.
TEST_F(HeadlessTest, AcceleratedRunsKeepEverySampleOfTheRamp) {
  WriteFile("sim.ini", "[COM3]\nModel=DI-710\nSignal=ramp\n");
  const struct {
    const char* Hours;
    int ReqTime8Chan;  // applies to runs of an hour or less
    qint64 Frames;
    int Events;
  } cases[] = {
      {"2", 250, 2 * 3600 * 300, 14400},    // two hours at 0.5 s blocks
      {"0.05", 8000, 3600 * 300 / 20, 23},  // 2400 instants a block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hours);
    TOptions options;
    options.LoadOptions();
    options.ReqTime8Chan = c.ReqTime8Chan;
    options.SaveOptions();
    const QString name = QString("fast") + QString::number(c.ReqTime8Chan);
    ASSERT_EQ(Run({"--record", name, "--hours", c.Hours, "--rate", "300", "--comment2", "fast",
                   "--device", "COM3", "--simulate", PathOf("sim.ini"), "--speed", "max"}),
              0);
    const std::vector<float> frames = FloatsAfterHeader(PathOf(name + ".aq8"));
    ASSERT_EQ(qint64(frames.size()), c.Frames * 8);
    // The first sample is the ramp's lowest count: it gives the range's scale.
    const double high = -double(frames[0]);
    ASSERT_GT(high, 0);
    auto expected = [&](qint64 scan, int k) {
      return float(CountsToVolts(int((scan + 1000 * k) % 65536) - 32768, high, -high));
    };
    for (qint64 scan = 0; scan < c.Frames; ++scan)
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(frames[size_t(scan * 8 + k)], expected(scan, k)) << scan << " " << k;

    const qint64 perHour = SamplesPerHour(300);
    for (int k = 0; k < 8; ++k) {
      qint64 scan = 0;
      for (int hour = 1; scan < c.Frames; ++hour) {
        const std::vector<float> values =
            FloatsAfterHeader(HourFileName(PathOf(name + ".aq8"), k, hour));
        ASSERT_EQ(qint64(values.size()), qMin(perHour, c.Frames - scan)) << k << " " << hour;
        for (float v : values) ASSERT_EQ(v, expected(scan++, k)) << k << " " << hour;
      }
    }
    const QByteArray log = ReadFile(PathOf(name + "_log.txt"));
    EXPECT_TRUE(log.contains("Overruns: 0\r\n"));
    EXPECT_TRUE(log.contains(QString("Calls to NewData     : %1\r\n").arg(c.Events).toLatin1()));
    EXPECT_TRUE(log.contains("Measured  sample rate: 300.00 Hz\r\n"));
  }
}

TEST_F(HeadlessTest, SpeedIsOnlyForDevicesWhoseTimeIsSimulated) {
  const struct {
    QStringList Args;
    int Status;
  } cases[] = {
      {{"--speed", "0"}, 2},
      {{"--speed", "fast"}, 2},
      {{"--speed", "-3"}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(QStringList{"--record", "s1", "--hours", "0.01", "--comment2", "c"} + c.Args),
              c.Status)
        << c.Args.join(' ').toStdString();
  EXPECT_TRUE(Files().isEmpty());
  // A demo run at 50 times real time: 36 simulated seconds.
  EXPECT_EQ(Run({"--record", "s2", "--hours", "0.01", "--comment2", "c", "--speed", "50"}), 0);
  EXPECT_EQ(Samples(PathOf("s2-ch1.D01")), 3600);
  EXPECT_TRUE(ReadFile(PathOf("s2_log.txt"))
                  .contains("Measurement total time (PC clock): 0.01 hours (36.0 sec)"));
}

// A second recording into a file that is being recorded is refused, --yes or
// not; the lock of a run that was killed does not block the next one.
TEST_F(HeadlessTest, AFileBeingRecordedIsRefusedToASecondRun) {
  TBackgroundRun first(Dir.path(), "same", "0.01");
  ASSERT_TRUE(WaitForData(PathOf("same.aq4")));
  EXPECT_EQ(Run({"--record", "same", "--hours", "0.001", "--comment2", "second", "--yes"}), 1);
  QFile file(PathOf("same.aq4"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QStringList lines;
  ReadFileHeader(file, &lines);
  EXPECT_EQ(lines.value(1), "bg");  // still the first run's file
  file.close();
  // Nor is the file being recorded cut or exported half-way.
  const QStringList before = Files();
  EXPECT_EQ(RunHeadless(QStringList{"--convert", PathOf("same.aq4")}), 1);
  EXPECT_EQ(RunHeadless(QStringList{"--export", PathOf("same.aq4"), "--format", "csv"}), 1);
  EXPECT_EQ(Files(), before);
  first.Process.kill();  // no clean end: the lock file stays behind
  ASSERT_TRUE(first.Process.waitForFinished(5000));
  EXPECT_TRUE(QFile::exists(PathOf("same.lock")));
  EXPECT_EQ(Run({"--record", "same", "--hours", "0.0002", "--comment2", "third", "--yes"}), 0);
  EXPECT_FALSE(QFile::exists(PathOf("same.lock")));
}

// Another program fills the disk to zero during a run: the recording stays
// whole and says so, the run record on disk is the last good one, no hour
// file passes for a finished one, and the recording converts once there is room.
TEST_F(HeadlessTest, ADiskFilledByAnotherProgramLosesNothingAndSaysSo) {
  TTmpfs disk(24 * 1024 * 1024);  // the run and its reserve fit, barely: --yes
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  QProcess run;
  run.setReadChannel(QProcess::StandardError);
  run.start(TAVRIN_EXE, {"--record", "full", "--hours", "0.01", "--comment2", "c", "--data-dir",
                         disk.path(), "--yes"});
  const QString data = disk.filePath("full.aq4");
  // The first progress line comes with the first block stored.
  QByteArray said;
  while (!said.contains(" left (") && run.waitForReadyRead(30000))
    said += run.readAllStandardError();
  ASSERT_TRUE(said.contains(" left (")) << said.toStdString();
  disk.Fill(0);
  ASSERT_TRUE(run.waitForFinished(60000));
  const QString err = QString::fromLocal8Bit(said + run.readAllStandardError());
  EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains("The recording itself is intact in " + data)) << err.toStdString();
  EXPECT_TRUE(err.contains("Convert it later with: tavrin --convert " + data)) << err.toStdString();
  // Whole frames only, and at least the first block.
  QFile file(data);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const qint64 samples = file.size() - ReadFileHeader(file);
  file.close();
  EXPECT_GT(samples, 0);
  EXPECT_EQ(samples % 16, 0);
  for (const QString& name : QDir(disk.path()).entryList({"full-ch*"}, QDir::Files))
    EXPECT_TRUE(name.endsWith(".incomplete")) << name.toStdString();
  // The record begun at the start is still there, readable.
  EXPECT_EQ(LoadRunRecord(disk.filePath("full_run.json")).State, "recording");

  disk.Unfill();
  EXPECT_EQ(RunHeadless(QStringList{"--convert", data}), 0);
  EXPECT_EQ(Samples(disk.filePath("full-ch1.D01")), samples / 16);
}

// The terminal of an overnight run goes away (SIGHUP), its standard error is
// a pipe nobody reads any more (SIGPIPE): the run goes on to its end.
TEST_F(HeadlessTest, ARunOutlivesItsTerminalAndItsOutput) {
  TBackgroundRun run(Dir.path(), "hup", "0.0005");  // 1.8 s
  ASSERT_TRUE(run.Process.waitForStarted(5000));
  run.Process.closeReadChannel(QProcess::StandardError);
  run.Process.closeReadChannel(QProcess::StandardOutput);
  ASSERT_TRUE(WaitForData(PathOf("hup.aq4")));
  ::kill(pid_t(run.Process.processId()), SIGHUP);
  ASSERT_TRUE(run.Process.waitForFinished(15000));
  EXPECT_EQ(run.Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.Process.exitCode(), 0);
  EXPECT_EQ(Samples(PathOf("hup-ch4.D01")), 180);
  EXPECT_TRUE(ReadFile(PathOf("hup_log.txt")).contains("Recording done"));
}

TEST_F(HeadlessTest, ALogThatCouldNotBeSavedIsNotReportedAsSaved) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir("nolog_log.txt"));  // a folder where the log goes
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--record", "nolog", "--hours", "0.0002", "--comment2", "c",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitCode(), 1);
  EXPECT_FALSE(err.contains("Log: ")) << err.toStdString();
  EXPECT_TRUE(err.contains("The measurement log could not be saved")) << err.toStdString();
}
