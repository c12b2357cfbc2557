// The run record from the terminal: recovery of a run killed outright,
// conversion again, verification, and the names a run's files take.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>

#include "app/headless.h"
#include "app/run_recovery.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"

namespace {
using HeadlessTest = THeadlessRunTest;
}  // namespace

// A run killed outright is one command from its hour files: the same samples
// as a normal conversion gives, a log that says what happened, a completed record.
TEST_F(HeadlessTest, AKilledRunIsRecovered) {
  TBackgroundRun run(Dir.path(), "crash", "0.01");
  // Killed once a block beyond the first is stored.
  ASSERT_TRUE(WaitForData(PathOf("crash.aq4")));
  ASSERT_TRUE(WaitForData(PathOf("crash.aq4"), DataBytes(PathOf("crash.aq4"))));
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
  EXPECT_EQ(listed,
            (QStringList{"crash-ch1.D01", "crash-ch2.D01", "crash-ch3.D01", "crash-ch4.D01",
                         "crash.aq4", "crash_log.txt", "crash_marks.csv", "crash_overview.png"}));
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
