// `tavrin --export`: a recording made by the run logic, exported from the
// terminal and read back sample by sample.
#include <edflib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "acq/simulated_devices.h"
#include "app/headless.h"
#include "common/headless_fixture.h"
#include "common/temp_dir.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/console_dialogs.h"

namespace {
// Each test records a ramp through the headless run logic, exports it with `--export` and reads
// the result back, so a lost or shifted count shows up as a wrong sample.
class ExportHeadlessTest : public THeadlessTest {
protected:
  // A ramp recording of a simulated 4-channel device: every sample tells its scan.
  QString RecordRamp(const QString& name) {
    WriteFile("sim.ini", "[COM3]\nModel=DI-158\nSignal=ramp\n");
    // 0.01 h is 36 s; at the 100 scans per second the checks below assume, that is about 3600
    // frames, which the `frames > 3000` assertion relies on.
    EXPECT_EQ(
        RunHeadless({"--record", name, "--hours", "0.01", "--comment2", "ramp", "--device", "COM3",
                     "--simulate", PathOf("sim.ini"), "--speed", "max", "--data-dir", Dir.path()}),
        0);
    return PathOf(name + ".aq4");
  }

  // Reads the data file's sample area block by block into one vector, interleaved by channel, so
  // channel c of frame i sits at index i * channels + c.
  static std::vector<float> Samples(const QString& path, int channels) {
    TSampleAreaReader reader;
    reader.Open(path);
    reader.Start(channels);
    std::vector<float> all, block;
    while (reader.Next(block)) all.insert(all.end(), block.begin(), block.end());
    return all;
  }
};

TEST_F(ExportHeadlessTest, RampRecordingExportsEverySampleOnItsCount) {
  const QString path = RecordRamp("ramp");
  const TRunRecord record = LoadRunRecord(RunRecordPath(path));
  ASSERT_EQ(record.RangeVolts.size(), 4);
  const std::vector<float> values = Samples(path, 4);
  const qint64 frames = qint64(values.size()) / 4;
  ASSERT_GT(frames, 3000);

  const QString out = PathOf("exports");
  for (const char* format : {"edf", "bdf"}) {
    ASSERT_EQ(RunHeadless({"--export", path, "--format", format, "--out", out}), 0) << format;
    const QString file = out + "/ramp." + format;
    edf_hdr_struct h;
    ASSERT_EQ(
        edfopen_file_readonly(QFile::encodeName(file).constData(), &h, EDFLIB_READ_ALL_ANNOTATIONS),
        0)
        << format;
    ASSERT_EQ(h.edfsignals, 4);
    // One EDF data record per 100 frames, rounded up: 3601 frames give 37 records.
    EXPECT_EQ(h.datarecords_in_file, (frames + 99) / 100);
    EXPECT_EQ(h.startdate_year, record.Start.date().year());
    EXPECT_EQ(h.starttime_second, record.Start.time().second());
    for (int c = 0; c < 4; ++c) {
      // One count is the channel's range divided by 32768, so the stored float is count * step and
      // the exported physical value divided by step must round back to the same count.
      const double step = record.RangeVolts[c] / 32768;
      std::vector<double> physical(size_t(h.signalparam[c].smp_in_file));
      ASSERT_EQ(edfread_physical_samples(h.handle, c, int(physical.size()), physical.data()),
                int(physical.size()));
      for (qint64 i = 0; i < frames; ++i) {
        // The ramp's count of scan i at list position c, as the device gave it.
        const int count = int((i + 1000 * c) % 65536) - 32768;
        ASSERT_EQ(values[size_t(i * 4 + c)], float(count * step)) << i;
        ASSERT_EQ(std::lround(physical[size_t(i)] / step), count)
            << format << " ch" << c << " " << i;
      }
    }
    // The run's marks (the end of the recording at least) at their samples' times.
    const QList<TMark> marks = TMarksFile::Read(MarksPath(path));
    EXPECT_FALSE(marks.isEmpty());
    EXPECT_EQ(h.annotations_in_file, marks.size());
    for (int n = 0; n < h.annotations_in_file && n < marks.size(); ++n) {
      edf_annotation_struct a;
      ASSERT_EQ(edf_get_annotation(h.handle, n, &a), 0);
      // Onsets are in EDFLIB_TIME_DIMENSION units and a mark's sample is at sample / 100 seconds,
      // so sample 250 must have an onset of 2.5 s in those units.
      EXPECT_EQ(a.onset, marks[n].Sample * EDFLIB_TIME_DIMENSION / 100) << n;
      EXPECT_EQ(QString::fromUtf8(a.annotation), marks[n].Text) << n;
    }
    edfclose_file(h.handle);
  }

  // CSV gives one text file per channel, each line a time in seconds with two decimals, a
  // semicolon and the value.
  ASSERT_EQ(RunHeadless({"--export", path, "--format", "csv", "--out", out}), 0);
  for (int c = 0; c < 4; ++c) {
    QFile text(out + QString("/ramp-ch%1.D01.txt").arg(c + 1));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = text.readAll().split('\n');
    // The file ends with a newline, so splitting on '\n' leaves an empty last element and yields
    // frames + 1 parts.
    ASSERT_EQ(lines.size(), frames + 1);  // the last line ends with a newline
    // `mid(5)` skips the five characters of "0.00;" to reach frame 0's value.
    ASSERT_TRUE(lines[0].startsWith("0.00;"));
    EXPECT_EQ(lines[0].mid(5).toFloat(), values[size_t(c)]);
    // The last frame's line starts with its time: frame 3599 gives "35.99;".
    EXPECT_TRUE(lines[size_t(frames - 1)].startsWith(
        QString::number(double(frames - 1) / 100, 'f', 2).toLatin1() + ";"));
  }
  // A finished export leaves no file with ".incomplete" in its name.
  EXPECT_EQ(QDir(out).entryList(QDir::Files).filter(".incomplete"), QStringList());
}

TEST_F(ExportHeadlessTest, BadUsageAndMissingFiles) {
  const QString good = PathOf("g.aq2");
  {
    TDataFileWriter writer;
    writer.Create(good, {"ZQR: 05-07-2010 14:12:54/rec.time= 24.00/smpl.frq= 100.000Hz", "", ""});
    const float values[4] = {0, 0, 0, 0};
    writer.AppendBlock(values, 4);
  }
  WriteFile("old.acq", "x\r\ny\r\nz\r\n");
  // Status 2 covers usage errors: no format, an unknown format, channel 9, rate 5 and an .acq
  // source. Status 1 covers a missing file and EDF at a rate that is not whole hertz. Status 0
  // means the export ran.
  const struct {
    QStringList Args;
    int Status;
  } cases[] = {
      {{"--export", good}, 2},
      {{"--export", good, "--format", "gdf"}, 2},
      {{"--export", good, "--format", "edf", "--channels", "9"}, 2},
      {{"--export", good, "--format", "edf", "--rate", "5"}, 2},
      {{"--export", PathOf("old.acq"), "--format", "edf"}, 2},
      {{"--export", PathOf("missing.aq4"), "--format", "csv"}, 1},
      {{"--export", good, "--format", "edf", "--rate", "99.5"}, 1},  // EDF needs whole hertz
      {{"--export", good, "--format", "csv", "--rate", "99.5"}, 0},
      {{"--export", good, "--format", "edf"}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunHeadless(c.Args), c.Status) << c.Args.join(' ').toStdString();
  // Without `--out` the outputs land beside the source. Only the two successful cases, CSV and
  // EDF, add files.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files),
            (QStringList{"g-ch1.D01.txt", "g-ch2.D01.txt", "g.aq2", "g.edf", "old.acq"}));
}

// Runs the built executable as its own process, because the progress lines and written paths go to
// its standard error.
TEST_F(ExportHeadlessTest, ProgramPrintsProgressAndTheFilesWritten) {
  const QString path = RecordRamp("prog");
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--export", path, "--format", "edf"});
  ASSERT_TRUE(tavrin.waitForFinished(60000));
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains("Exporting: ")) << err.toStdString();
  EXPECT_TRUE(err.contains("(100 %)")) << err.toStdString();
  EXPECT_TRUE(err.contains(QDir::toNativeSeparators(PathOf("prog.edf")))) << err.toStdString();
}
}  // namespace
