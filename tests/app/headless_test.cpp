// The headless commands, run for real (real clock, short recordings).
#include "app/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "acq/models.h"
#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "app/run_recovery.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "common/temp_dir.h"
#include "common/tmpfs.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/console_dialogs.h"

namespace {
class HeadlessTest : public THeadlessTest {
protected:
  int Run(QStringList args) { return RunHeadless(args << "--data-dir" << Dir.path()); }

  QStringList Files() const {
    QStringList names = QDir(Dir.path()).entryList(QDir::Files, QDir::Name);
    names.removeAll("sim.ini");
    return names;
  }

  static qint64 Samples(const QString& hourFile) {
    QFile f(hourFile);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return (f.size() - ReadFileHeader(f)) / 4;
  }
};
}  // namespace

TEST_F(HeadlessTest, DemoRecordingEndsWithLogAndHourFiles) {
  ASSERT_EQ(Run({"--record", "r1", "--hours", "0.0005", "--comment2", "demo run", "--comment3",
                 "third line"}),
            0);
  EXPECT_EQ(Files(), (QStringList{"r1-ch1.D01", "r1-ch2.D01", "r1-ch3.D01", "r1-ch4.D01", "r1.aq4",
                                  "r1_log.txt", "r1_marks.csv", "r1_run.json"}));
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
  QTimer::singleShot(800, [] { std::raise(SIGINT); });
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
  EXPECT_EQ(Files(), (QStringList{"r3.aq4", "r3_log.txt", "r3_marks.csv",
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
  QThread::msleep(1500);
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

namespace {
// A recording by the real program, in the background.
struct TBackgroundRun {
  QProcess Process;
  TBackgroundRun(const QString& dir, const QString& name, const QString& hours) {
    Process.start(TAVRIN_EXE, {"--record", name, "--hours", hours, "--comment2", "bg", "--data-dir",
                               dir, "--yes"});
  }
  ~TBackgroundRun() {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
  // Waits until the run has written its first block.
  bool WaitForData(const QString& path) {
    for (int i = 0; i < 100; ++i) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly) && f.size() > ReadFileHeader(f)) return true;
      QThread::msleep(50);
    }
    return false;
  }
};
}  // namespace

// A second recording into a file that is being recorded is refused, --yes or
// not; the lock of a run that was killed does not block the next one.
TEST_F(HeadlessTest, AFileBeingRecordedIsRefusedToASecondRun) {
  TBackgroundRun first(Dir.path(), "same", "0.01");
  ASSERT_TRUE(first.WaitForData(PathOf("same.aq4")));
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
  ASSERT_TRUE(run.WaitForData(PathOf("hup.aq4")));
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

// A run killed outright is one command from its hour files: the same samples
// as a normal conversion gives, a log that says what happened, a completed record.
TEST_F(HeadlessTest, AKilledRunIsRecovered) {
  TBackgroundRun run(Dir.path(), "crash", "0.01");
  ASSERT_TRUE(run.WaitForData(PathOf("crash.aq4")));
  QThread::msleep(500);
  run.Process.kill();
  ASSERT_TRUE(run.Process.waitForFinished(5000));
  EXPECT_EQ(LoadRunRecord(PathOf("crash_run.json")).State, "recording");
  EXPECT_EQ(UnfinishedRecordings(Dir.path()), QStringList{PathOf("crash.aq4")});

  // The same samples cut the ordinary way, for comparison.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("plain"));
  ASSERT_TRUE(QFile::copy(PathOf("crash.aq4"), PathOf("plain/crash.aq4")));
  ASSERT_EQ(RunHeadless({"--convert", PathOf("plain/crash.aq4"), "--rate", "100"}), 0);

  ASSERT_EQ(RunHeadless({"--recover", PathOf("crash.aq4")}), 0);
  const TRunRecord record = LoadRunRecord(PathOf("crash_run.json"));
  EXPECT_EQ(record.State, "recovered");
  EXPECT_FALSE(record.MeasuredRateHz.has_value());
  EXPECT_GT(record.PointsRecorded, 0);
  EXPECT_TRUE(VerifyRunFiles(PathOf("crash_run.json"), record).isEmpty());
  // Every file of the run is listed, as after a run that ended.
  QStringList listed;
  for (const TRunFile& file : record.Files) listed << file.Name;
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"crash-ch1.D01", "crash-ch2.D01", "crash-ch3.D01", "crash-ch4.D01",
                                 "crash.aq4", "crash_log.txt", "crash_marks.csv"}));
  for (int ch = 0; ch < 4; ++ch) {
    const std::vector<float> recovered =
        FloatsAfterHeader(PathOf(QString("crash-ch%1.D01").arg(ch + 1)));
    EXPECT_EQ(qint64(recovered.size()), record.PointsRecorded);
    EXPECT_EQ(recovered, FloatsAfterHeader(PathOf(QString("plain/crash-ch%1.D01").arg(ch + 1))));
  }
  EXPECT_TRUE(ReadFile(PathOf("crash_log.txt")).contains("never ended"));
  QFile file(PathOf("crash.aq4"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QStringList lines;
  ReadFileHeader(file, &lines);
  EXPECT_TRUE(lines[0].endsWith("smpl.frq= 100.000Hz")) << lines[0].toStdString();
  // Done once: there is nothing left to recover.
  EXPECT_TRUE(UnfinishedRecordings(Dir.path()).isEmpty());
  EXPECT_EQ(RunHeadless({"--recover", PathOf("crash.aq4")}), 1);
}

namespace {
// "name bytes checksum" of the entries of a record, hour files or the others.
QStringList Entries(const TRunRecord& record, bool hourFiles) {
  QStringList entries;
  for (const TRunFile& f : record.Files)
    if (IsHourFileOf(record.DataFile, f.Name) == hourFiles)
      entries << QString("%1 %2 %3").arg(f.Name).arg(f.Bytes).arg(f.Sha256);
  return entries;
}
QStringList HourFilesListed(const TRunRecord& record) {
  QStringList names;
  for (const QString& entry : Entries(record, true)) names << entry.section(' ', 0, 0);
  names.sort();
  return names;
}
}  // namespace

// A run cut into hour files again from the terminal: its record lists the
// hour files now there, so --verify holds, while the other entries stay, so a
// data file changed since the run is still found. Without edits the hour
// files are those of the run, an empty comment line included.
TEST_F(HeadlessTest, ConvertingARunAgainKeepsItsRecordTrue) {
  ASSERT_EQ(Run({"--record", "again", "--hours", "0.11", "--comment2", "c", "--speed", "max"}), 0);
  const QString data = PathOf("again.aq4"), recordPath = PathOf("again_run.json");
  QList<QByteArray> runHours;
  for (int ch = 0; ch < 4; ++ch) runHours << ReadFile(HourFileName(data, ch, 1));
  const TRunRecord run = LoadRunRecord(recordPath);
  const auto hours = [](int count) {
    QStringList names;
    for (int h = 1; h <= count; ++h)
      for (int ch = 1; ch <= 4; ++ch)
        names << QString("again-ch%1.D%2").arg(ch).arg(h, 2, 10, QChar('0'));
    names.sort();
    return names;
  };
  ASSERT_EQ(HourFilesListed(run).join(' ').toStdString(), hours(1).join(' ').toStdString());
  const struct {
    QStringList Args;
    int Hours;  // listed afterwards
  } cases[] = {
      {{}, 1},
      {{"--rate", "10"}, 2},  // 39600 frames: two hours at 10 Hz
      {{}, 1},                // the second hour's files stay, no longer the run's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    ASSERT_EQ(RunHeadless(QStringList{"--convert", data} + c.Args), 0);
    const TRunRecord record = LoadRunRecord(recordPath);
    const QStringList problems = VerifyRunFiles(recordPath, record);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(HourFilesListed(record).join(' ').toStdString(),
              hours(c.Hours).join(' ').toStdString());
    EXPECT_EQ(Entries(record, false).join('\n').toStdString(),
              Entries(run, false).join('\n').toStdString());
    EXPECT_EQ(record.State, run.State);
    EXPECT_EQ(record.PointsRecorded, run.PointsRecorded);
    EXPECT_EQ(record.Start, run.Start);
  }
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(ReadFile(HourFileName(data, ch, 1)), runHours[ch]) << ch;
  EXPECT_TRUE(QFile::exists(HourFileName(data, 0, 2)));

  // A data file changed since the run: its conversion does not hide that.
  {
    QFile f(data);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(f.size() - 1));
    const char flipped = char(~f.peek(1).at(0));
    f.write(&flipped, 1);
  }
  ASSERT_EQ(RunHeadless({"--convert", data}), 0);
  EXPECT_EQ(VerifyRunFiles(recordPath, LoadRunRecord(recordPath)).join('\n').toStdString(),
            "again.aq4: the checksum differs from the record");

  // Left alone: a record whose run has not ended, and a record of another file.
  ASSERT_TRUE(QFile::copy(data, PathOf("other.aq4")));
  ASSERT_TRUE(QFile::copy(recordPath, PathOf("other_run.json")));
  TRunRecord recording = LoadRunRecord(recordPath);
  recording.State = "recording";
  SaveRunRecord(recordPath, recording);
  for (const QString& name : QStringList{"again", "other"}) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray before = ReadFile(PathOf(name + "_run.json"));
    ASSERT_EQ(RunHeadless({"--convert", PathOf(name + ".aq4")}), 0);
    EXPECT_EQ(ReadFile(PathOf(name + "_run.json")), before);
  }
}

TEST_F(HeadlessTest, VerifyNamesEveryFileThatNoLongerMatches) {
  ASSERT_EQ(Run({"--record", "v", "--hours", "0.0005", "--comment2", "c"}), 0);
  const QString record = PathOf("v_run.json");
  EXPECT_EQ(RunHeadless({"--verify", record}), 0);
  {
    QFile f(PathOf("v-ch2.D01"));  // one byte flipped
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(100);
    char byte = 0;
    f.getChar(&byte);
    f.seek(100);
    f.putChar(char(byte ^ 0x01));
  }
  EXPECT_EQ(RunHeadless({"--verify", record}), 1);
  ASSERT_TRUE(QFile::copy(PathOf("v-ch2.D01"), PathOf("keep")));
  ASSERT_TRUE(QFile::remove(PathOf("v-ch2.D01")));
  ASSERT_TRUE(QFile::rename(PathOf("keep"), PathOf("v-ch2.D01")));
  QFile(PathOf("v-ch3.D01")).resize(200);  // cut short
  const QStringList problems = VerifyRunFiles(record, LoadRunRecord(record));
  ASSERT_EQ(problems.size(), 2) << problems.join('\n').toStdString();
  EXPECT_TRUE(problems[0].startsWith("v-ch2.D01: the checksum differs"));
  EXPECT_TRUE(problems[1].startsWith("v-ch3.D01: 200 bytes"));
  EXPECT_EQ(RunHeadless({"--verify", PathOf("v_log.txt")}), 1);  // not a record
}

// Without --rate a file is cut at the rate it was recorded at: whole hours.
TEST_F(HeadlessTest, ConvertTakesTheRateTheFileWasRecordedAt) {
  for (const char* rate : {"10", "300"}) {
    SCOPED_TRACE(rate);
    const QString name = QString("r") + rate;
    ASSERT_EQ(Run({"--record", name, "--hours", "1.5", "--rate", rate, "--comment2", "c", "--speed",
                   "max"}),
              0);
    const qint64 perHour = 3600 * QString(rate).toInt();
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(withRecord);
      if (!withRecord) {
        ASSERT_TRUE(QFile::remove(PathOf(name + "_run.json")));
      }
      for (int ch = 0; ch < 4; ++ch) QFile::remove(HourFileName(PathOf(name + ".aq4"), ch, 1));
      ASSERT_EQ(RunHeadless({"--convert", PathOf(name + ".aq4")}), 0);
      EXPECT_EQ(Samples(HourFileName(PathOf(name + ".aq4"), 0, 1)), perHour);
      EXPECT_EQ(Samples(HourFileName(PathOf(name + ".aq4"), 3, 2)), perHour / 2);
    }
  }
}

// Lines piped into a headless recording are marks; a lone digit is its preset.
TEST_F(HeadlessTest, LinesOnStandardInputAreMarks) {
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--record", "piped", "--hours", "0.0005", "--comment2", "c",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForStarted(5000));
  QFile data(PathOf("piped.aq4"));
  for (int i = 0; i < 100 && !(data.exists() && data.size() > 200); ++i) QThread::msleep(20);
  tavrin.write("2\ninsect fell off; put back\n\n");
  tavrin.closeWriteChannel();
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  EXPECT_EQ(tavrin.exitCode(), 0) << tavrin.readAllStandardError().toStdString();
  const QList<TMark> marks = TMarksFile::Read(PathOf("piped_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[0].Key, "2");
  EXPECT_EQ(marks[0].Text, "Mark 2");
  EXPECT_EQ(marks[1].Key, "");
  EXPECT_EQ(marks[1].Text, "insect fell off; put back");
  EXPECT_LE(marks[0].Sample, marks[1].Sample);
  EXPECT_EQ(marks[2].Text, "end of recording");
  EXPECT_EQ(marks[2].Sample, 180);
}

TEST_F(HeadlessTest, ARecordThatDoesNotFitItsFileRecoversNothing) {
  {
    TDataFileWriter writer;
    writer.Create(PathOf("odd.aq4"),
                  {FormatHeaderLine(QDateTime::currentDateTime(), 1, 100), "a", "b"});
    std::vector<float> block(4 * 100, 1.0f);
    writer.AppendBlock(block.data(), int(block.size()));
  }
  const struct {
    int Channels;
    const char* DataFile;
  } records[] = {
      {8, "odd.aq4"},    // the file name says 4
      {4, "other.aq4"},  // the record of another recording
  };
  for (const auto& r : records) {
    SCOPED_TRACE(r.DataFile);
    TRunRecord record;
    record.DataFile = r.DataFile;
    record.Channels = r.Channels;
    record.NominalRateHz = 100;
    record.Start = QDateTime::currentDateTime();
    record.State = "recording";
    SaveRunRecord(PathOf("odd_run.json"), record);
    const QByteArray before = ReadFile(PathOf("odd.aq4"));
    EXPECT_EQ(RunHeadless({"--recover", PathOf("odd.aq4")}), 1);
    EXPECT_EQ(ReadFile(PathOf("odd.aq4")), before);  // untouched
    EXPECT_FALSE(QFile::exists(HourFileName(PathOf("odd.aq4"), 0, 1)));
  }
}

// The terminal prints the converter's failures where they happen among its
// lines, as the window shows them in boxes; a recovery shows them the same way.
TEST_F(HeadlessTest, ConversionFailuresAreSaidWhereTheyHappen) {
  const QDateTime start(QDate(2026, 12, 12), QTime(18, 0, 1), Qt::OffsetFromUTC, 3600);
  const auto writeData = [&](const QString& name) {
    TDataFileWriter writer;
    writer.Create(PathOf(name), {FormatHeaderLine(start, 1, 100), "a", "b"});
    std::vector<float> block(4 * 150, 1.0f);
    writer.AppendBlock(block.data(), int(block.size()));
  };
  const QString folder = QString::fromLocal8Bit(std::strerror(EISDIR));
  const QString incomplete = THourFileConverter::IncompleteSuffix;

  writeData("cut.aq4");
  const QString cut = PathOf("cut.aq4");
  ASSERT_TRUE(QDir().mkdir(HourFileName(cut, 1, 1)));
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--convert", cut, "--rate", "100"});
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  const QString said = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitCode(), 1) << said.toStdString();
  const QStringList lines = said.split('\n');
  const qsizetype made = lines.indexOf(HourFileName(cut, 0, 1));
  ASSERT_GE(made, 0) << said.toStdString();
  EXPECT_EQ(lines.mid(made + 1, 3), QStringList({"Error creating file (writing header): " + folder,
                                                 "", HourFileName(cut, 2, 1)}))
      << said.toStdString();
  const qsizetype last = lines.indexOf("Incomplete: " + HourFileName(cut, 3, 1) + incomplete);
  ASSERT_GE(last, 0) << said.toStdString();
  EXPECT_EQ(lines.value(last + 1), "Error during conversion: " + folder) << said.toStdString();

  writeData("lost.aq4");
  TRunRecord record;
  record.DataFile = "lost.aq4";
  record.Channels = 4;
  record.NominalRateHz = 100;
  record.Start = start;
  record.State = "recording";
  SaveRunRecord(PathOf("lost_run.json"), record);
  ASSERT_TRUE(QDir().mkdir(HourFileName(PathOf("lost.aq4"), 1, 1)));
  TScriptedDialogs boxes;
  TSeamOverride<TDialogs> useBoxes(&TSeamSet::Dialogs, boxes);
  boxes.ExpectMessage("Error creating file (writing header): " + folder)
      .ExpectMessage("Error during conversion: " + folder);
  const TRecoveryResult result = RecoverRecording(
      PathOf("lost.aq4"), [](const QString&) {}, [](qint64, qint64) {});
  EXPECT_FALSE(result.Done);
  EXPECT_EQ(result.Message, "The recording could not be converted into hour-based files.");
}

// The data file of a run that lost it before the end is not in the list of
// files; the record still names it, and --verify must miss it.
TEST_F(HeadlessTest, VerifyFailsWhenTheDataFileIsGone) {
  WriteFile("gone_log.txt", "log\r\n");
  WriteFile("gone_marks.csv", "marks\r\n");
  TRunRecord record;
  record.DataFile = "gone.aq4";
  record.Channels = 4;
  record.NominalRateHz = 100;
  record.Start = QDateTime(QDate(2026, 12, 12), QTime(18, 0, 1), Qt::OffsetFromUTC, 3600);
  record.State = "completed";
  record.Files = {DescribeFile(PathOf("gone_log.txt")), DescribeFile(PathOf("gone_marks.csv"))};
  SaveRunRecord(PathOf("gone_run.json"), record);
  EXPECT_EQ(RunHeadless({"--verify", PathOf("gone_run.json")}), 1);
  WriteFile("gone.aq4", "data");
  EXPECT_EQ(RunHeadless({"--verify", PathOf("gone_run.json")}), 0);
}

// Recovery writes the data file's header, the log, the hour files and the
// record: a link among them, to a file elsewhere, is never written through.
TEST_F(HeadlessTest, RecoveryRefusesAFileOfTheRunThatIsALink) {
  const QDateTime start(QDate(2026, 12, 12), QTime(18, 0, 1), Qt::OffsetFromUTC, 3600);
  // Each takes a name in the test's folder.
  const auto writeData = [&](const QString& name) {
    TDataFileWriter writer;
    writer.Create(PathOf(name), {FormatHeaderLine(start, 1, 100), "a", "b"});
    std::vector<float> block(4 * 100, 1.0f);
    writer.AppendBlock(block.data(), int(block.size()));
  };
  const auto writeRecord = [&](const QString& name) {
    TRunRecord record;
    record.DataFile = "n.aq4";
    record.Channels = 4;
    record.NominalRateHz = 100;
    record.Start = start;
    record.State = "recording";
    SaveRunRecord(PathOf(name), record);
  };
  const struct {
    const char* Linked;  // the run's file that is a link to the victim
    std::function<void(const QString&)> WriteVictim;
  } cases[] = {
      {"n.aq4", writeData},
      {"n_log.txt", [&](const QString& name) { WriteFile(name, "precious\r\n"); }},
      {"n-ch1.D01", [&](const QString& name) { WriteFile(name, "precious"); }},
      {"n_run.json", writeRecord},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Linked);
    const QString run = QString("run%1/").arg(folder);
    const QString elsewhere = QString("elsewhere%1/").arg(folder++);
    ASSERT_TRUE(QDir(Dir.path()).mkpath(run));
    ASSERT_TRUE(QDir(Dir.path()).mkpath(elsewhere));
    const QString victim = PathOf(elsewhere + c.Linked);
    c.WriteVictim(elsewhere + c.Linked);
    if (QString(c.Linked) != "n.aq4") writeData(run + "n.aq4");
    if (QString(c.Linked) != "n_run.json") writeRecord(run + "n_run.json");
    ASSERT_TRUE(QFile::link(victim, PathOf(run + c.Linked)));
    const QByteArray victimBefore = ReadFile(victim);
    const QByteArray dataBefore = ReadFile(PathOf(run + "n.aq4"));

    QStringList said;
    const TRecoveryResult result = RecoverRecording(
        PathOf(run + "n.aq4"), [&](const QString& line) { said << line; }, [](qint64, qint64) {});
    EXPECT_FALSE(result.Done);
    EXPECT_TRUE(result.Message.contains(QLatin1String(c.Linked)) &&
                result.Message.contains(QLatin1String("symbolic link")))
        << result.Message.toStdString();
    EXPECT_EQ(ReadFile(victim), victimBefore);
    EXPECT_EQ(ReadFile(PathOf(run + "n.aq4")), dataBefore);
    EXPECT_FALSE(QFile::exists(PathOf(run + "n-ch2.D01")));
    if (QString(c.Linked) == "n.aq4") {
      EXPECT_TRUE(UnfinishedRecordings(PathOf(run)).isEmpty());
    }
  }
}

// The longest name accepted, in letters of two bytes each: every file named
// after it is made, the run ends completed and exports; a byte more is refused.
TEST_F(HeadlessTest, TheLongestNameAcceptedMakesEveryFileOfTheRun) {
  const QString name = QString::fromUtf8("\u00e9").repeated(115) + "ab";  // 232 bytes
  ASSERT_EQ(Run({"--record", name, "--hours", "0.0002", "--comment2", "c", "--speed", "max"}), 0);
  const TRunRecord record = LoadRunRecord(PathOf(name + "_run.json"));
  EXPECT_EQ(record.State, "completed");
  EXPECT_TRUE(VerifyRunFiles(PathOf(name + "_run.json"), record).isEmpty());
  EXPECT_EQ(TMarksFile::Read(PathOf(name + "_marks.csv")).size(), 1);
  EXPECT_EQ(Samples(PathOf(name + "-ch4.D01")), 72);
  EXPECT_EQ(RunHeadless({"--export", PathOf(name + ".aq4"), "--format", "csv"}), 0);
  EXPECT_TRUE(QFile::exists(PathOf(name + "-ch4.D01.txt")));
  const QStringList made = Files();
  EXPECT_EQ(Run({"--record", name + "c", "--hours", "0.0002", "--comment2", "c"}), 2);
  EXPECT_EQ(Files(), made);
}

namespace {
// Lines like `yes m` writes them, into a pipe, as fast as it takes them,
// until told to stop.
class TEndlessInput {
public:
  TEndlessInput() {
    if (::pipe(Fds) != 0) return;
    ::fcntl(Fds[1], F_SETFL, O_NONBLOCK);
    Writer = std::thread([this] { Write(); });
  }
  ~TEndlessInput() {
    Stop = true;
    if (Writer.joinable()) Writer.join();
    for (int fd : Fds)
      if (fd >= 0) ::close(fd);
  }
  int ReadEnd() const { return Fds[0]; }
  // The child holds the read end now.
  void CloseReadEnd() {
    ::close(Fds[0]);
    Fds[0] = -1;
  }
  qint64 LinesWritten() const { return Bytes / 2; }

private:
  void Write() {
    const QByteArray lines = QByteArray("m\n").repeated(4096);
    qint64 at = 0;
    while (!Stop) {
      const ssize_t n = ::write(Fds[1], lines.constData() + at, size_t(lines.size() - at));
      if (n > 0) {
        Bytes += n;
        at = (at + n) % lines.size();
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{Fds[1], POLLOUT, 0};
        ::poll(&p, 1, 50);
      } else {
        return;  // the reader has gone
      }
    }
  }

  int Fds[2] = {-1, -1};
  std::atomic<bool> Stop{false};
  std::atomic<qint64> Bytes{0};
  std::thread Writer;
};

// The test process outlives the reader of its pipe.
struct TIgnoreSigpipe {
  void (*Old)(int) = std::signal(SIGPIPE, SIG_IGN);
  ~TIgnoreSigpipe() { std::signal(SIGPIPE, Old); }
};

qint64 DataFrames(const QString& path, int channels) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return (f.size() - ReadFileHeader(f)) / (4 * channels);
}
}  // namespace

// `yes m | tavrin --record ...`: an input that never ends holds up neither the
// recording nor SIGTERM. Every frame of the ramp is kept, the marks stay few
// (the refusal said once), and the run ends as a stopped run does.
TEST_F(HeadlessTest, AnEndlessInputStreamHoldsUpNeitherTheRunNorTheStop) {
  TIgnoreSigpipe ignore;
  WriteFile("sim.ini", "[COM3]\nModel=DI-158\nSignal=ramp\n");
  TEndlessInput input;
  ASSERT_GE(input.ReadEnd(), 0);
  QProcess tavrin;
  tavrin.setChildProcessModifier([fd = input.ReadEnd()] { ::dup2(fd, STDIN_FILENO); });
  tavrin.start(TAVRIN_EXE,
               {"--record", "flood", "--hours", "1", "--comment2", "c", "--device", "COM3",
                "--simulate", PathOf("sim.ini"), "--speed", "50", "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForStarted(5000));
  input.CloseReadEnd();
  // Three minutes of the run, at 100 Hz.
  const qint64 wanted = 3 * 60 * 100;
  for (int i = 0; i < 600 && DataFrames(PathOf("flood.aq4"), 4) < wanted; ++i)
    tavrin.waitForFinished(50);
  ASSERT_GE(DataFrames(PathOf("flood.aq4"), 4), wanted);
  ASSERT_EQ(tavrin.state(), QProcess::Running);
  ::kill(pid_t(tavrin.processId()), SIGTERM);
  const bool ended = tavrin.waitForFinished(30000);
  if (!ended) tavrin.kill();
  ASSERT_TRUE(ended) << "SIGTERM did not end the run";
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tavrin.exitCode(), 1) << err.toStdString();  // stopped before its end

  const std::vector<float> frames = FloatsAfterHeader(PathOf("flood.aq4"));
  const qint64 scans = qint64(frames.size()) / 4;
  ASSERT_GE(scans, wanted);
  const double high = -double(frames[0]);
  ASSERT_GT(high, 0);
  for (qint64 scan = 0; scan < scans; ++scan)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(frames[size_t(scan * 4 + k)],
                float(CountsToVolts(int((scan + 1000 * k) % 65536) - 32768, high, -high)))
          << scan << " " << k;
  const TRunRecord record = LoadRunRecord(PathOf("flood_run.json"));
  EXPECT_EQ(record.State, "stopped");
  EXPECT_EQ(record.PointsRecorded, scans);
  EXPECT_EQ(Samples(PathOf("flood-ch4.D01")), scans);

  const qsizetype marks = TMarksFile::Read(PathOf("flood_marks.csv")).size();
  EXPECT_GT(marks, 1);
  EXPECT_LT(marks * 100, input.LinesWritten());
  EXPECT_EQ(err.count("marks within a minute"), 1) << err.toStdString();
  EXPECT_EQ(QString::fromLatin1(ReadFile(PathOf("flood_log.txt"))).count("marks within a minute"),
            1);
}

// Lines already waiting when the run starts were typed before it: they take
// its first sample, and the terminal says so.
TEST_F(HeadlessTest, LinesTypedBeforeTheRunTakeItsFirstSampleAndSaySo) {
  QProcess tavrin;
  tavrin.setStandardInputFile(WriteFile("typed.txt", "1\ntyped early\n"));
  tavrin.start(TAVRIN_EXE, {"--record", "early", "--hours", "0.0002", "--comment2", "c",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitCode(), 0) << err.toStdString();
  const QList<TMark> marks = TMarksFile::Read(PathOf("early_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[0].Key, "1");
  EXPECT_EQ(marks[1].Text, "typed early");
  for (int i : {0, 1}) EXPECT_EQ(marks[i].Sample, 0) << i;
  EXPECT_EQ(marks[2].Text, "end of recording");
  for (const char* said : {"Mark 1", "typed early"})
    EXPECT_TRUE(err.contains(
        "Mark placed at the first sample (typed before the recording started): " + QString(said)))
        << err.toStdString();
}

// Output into a pipe whose reader has gone (`tavrin ... | head -c 10`): what
// cannot be written is dropped, and the exit status still says what happened.
TEST_F(HeadlessTest, AClosedOutputPipeDoesNotDecideTheExitStatus) {
  const struct {
    QStringList Args;
    int Status;
  } cases[] = {
      {{"--record", "p1", "--hours", "0.001", "--comment2", "c", "--speed", "max", "--data-dir",
        Dir.path()},
       0},
      {{"--help"}, 0},
      {{"--devices"}, 0},
      {{"--convert", PathOf("missing.aq4")}, 1},
      {{"--bogus"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // the reader is gone before the program writes a word
    QProcess tavrin;
    tavrin.setChildProcessModifier([fd = fds[1]] {
      // As a shell starts it, whatever this test process ignores.
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &action, nullptr);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    });
    tavrin.start(TAVRIN_EXE, c.Args);
    const bool ended = tavrin.waitForFinished(30000);
    ::close(fds[1]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tavrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavrin.exitCode(), c.Status);
  }
  EXPECT_EQ(Samples(PathOf("p1-ch4.D01")), 360);
  EXPECT_EQ(LoadRunRecord(PathOf("p1_run.json")).State, "completed");
}
