/*
 * Tests the run record kept beside a recording. SaveRunRecord writes a TRunRecord as a JSON object
 * tagged tavrin-run/1, and LoadRunRecord reads it back, refusing anything malformed or out of
 * range with a one-line TError. VerifyRunFiles checks the files a record names against its folder,
 * and RecordedRate picks a sampling rate, taking a record beside the data file before the header
 * line. Most tests start from Sample(). They either save it and read it back, or spoil one field
 * of its JSON with With() and expect a refusal that names that field. The folder and the file
 * helpers (Dir, PathOf, WriteFile, ReadFile) come from TTempDirTest.
 */
#include "files/run_record.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/temp_dir.h"
#include "common/tmpfs.h"
#include "platform/errors.h"

namespace {
// Adds nothing of its own; the fixture exists so that each test can reach the TTempDirTest folder
// and helpers.
class RunRecordTest : public TTempDirTest {};

// A record caught mid-run: its state is recording and it has no end or measured rate yet, so both
// are saved as JSON null. Its three gaps have an unknown count, a known count, and an estimated
// count, and the round-trip test checks each of them.
TRunRecord Sample() {
  TRunRecord r;
  r.Program = "Tavrin+d";
  r.Version = "1.30";
  r.DataFile = "bean.aq4";
  r.Channels = 4;
  r.NominalRateHz = 100;
  r.RequestedHours = 0.5;
  // An offset of 3600 seconds makes the start be written with +01:00, and the wall-clock time
  // stays as it was given.
  r.Start = QDateTime(QDate(2026, 12, 12), QTime(18, 0, 1), Qt::OffsetFromUTC, 3600);
  r.State = "recording";
  r.DeviceModel = "158";
  r.RangeVolts = {5, 5, 10, 10};
  r.Comments = {"Myzus on bean", ""};
  // TRunGap fields are given by position: sample, count, cause, seconds, then the estimated flag
  // (and, further down, the filled flag). A count of -1 means the count is not known.
  r.Gaps = {TRunGap{120, -1, "device overrun", 1.25}, TRunGap{300, 25, "handler busy", 3.0},
            TRunGap{900, 75, "device overrun", 9.0, true}};
  return r;
}
}  // namespace

// Saves once mid-run and inspects the raw JSON, then saves the finished run over the same path and
// reads back the typed record.
TEST_F(RunRecordTest, SurvivesTheRoundTripThroughItsFile) {
  TRunRecord r = Sample();
  SaveRunRecord(PathOf("bean_run.json"), r);
  // Saving leaves only the record in the folder, with no temporary or backup file beside it.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"bean_run.json"});
  const QJsonObject o = QJsonDocument::fromJson(ReadFile(PathOf("bean_run.json"))).object();
  EXPECT_EQ(o["format"].toString(), "tavrin-run/1");
  // Values not yet known are stored as null, not left out or written as zero.
  EXPECT_TRUE(o["end"].isNull());
  EXPECT_TRUE(o["measured_rate_hz"].isNull());
  EXPECT_EQ(o["start"].toString(), "2026-12-12T18:00:01+01:00");
  EXPECT_TRUE(o["gaps"].toArray()[0].toObject()["count"].isNull());

  r.State = "completed";
  r.MeasuredRateHz = 99.944;
  r.End = r.Start.addSecs(1800);
  SaveRunRecord(PathOf("bean_run.json"), r);  // replaces the first one whole
  const TRunRecord back = LoadRunRecord(PathOf("bean_run.json"));
  EXPECT_EQ(back.State, "completed");
  // The measured rate is compared exactly, so the double must pass through the JSON text
  // unchanged.
  EXPECT_EQ(back.MeasuredRateHz, 99.944);
  EXPECT_EQ(back.End, r.End);
  EXPECT_EQ(back.RangeVolts, r.RangeVolts);
  ASSERT_EQ(back.Gaps.size(), 3);
  // A null count reads back as -1, so an unknown count survives the trip in both directions.
  EXPECT_EQ(back.Gaps[0].Count, -1);
  EXPECT_EQ(back.Gaps[1].Count, 25);
  EXPECT_EQ(back.Gaps[1].Cause, "handler busy");
  EXPECT_FALSE(back.Gaps[1].Estimated);
  EXPECT_EQ(back.Gaps[2].Count, 75);
  EXPECT_TRUE(back.Gaps[2].Estimated);
}

// A stretch filled while the device was away is told apart from a loss; a
// record written before filled gaps existed reads as it did.
TEST_F(RunRecordTest, FilledGapsAreMarkedAndOlderRecordsStillRead) {
  TRunRecord r = Sample();
  // A fourth gap with the filled flag set and the estimated flag false, counting 3000 samples.
  r.Gaps << TRunGap{1000, 3000, "device lost", 10.0, false, true};
  SaveRunRecord(PathOf("bean_run.json"), r);
  const QJsonArray gaps =
      QJsonDocument::fromJson(ReadFile(PathOf("bean_run.json"))).object()["gaps"].toArray();
  ASSERT_EQ(gaps.size(), 4);
  // A gap that is not filled carries no filled key at all, so its JSON looks like a gap from a
  // record written before the key existed.
  EXPECT_FALSE(gaps[1].toObject().contains("filled"));
  EXPECT_EQ(gaps[3].toObject()["filled"], QJsonValue(true));
  EXPECT_EQ(gaps[3].toObject()["count"].toInteger(), 3000);
  const TRunRecord back = LoadRunRecord(PathOf("bean_run.json"));
  ASSERT_EQ(back.Gaps.size(), 4);
  EXPECT_FALSE(back.Gaps[1].Filled);
  EXPECT_TRUE(back.Gaps[3].Filled);
  EXPECT_EQ(back.Gaps[3].Cause, "device lost");

  // An older record written by hand, with no filled key, data_file, files or end. It must still
  // load, and its gap must read as not filled.
  WriteFile("old_run.json",
            R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":100,)"
            R"("start":"2026-12-12T18:00:01+01:00",)"
            R"("gaps":[{"sample":5,"count":7,"cause":"device overrun","seconds":1}]})");
  const TRunRecord old = LoadRunRecord(PathOf("old_run.json"));
  ASSERT_EQ(old.Gaps.size(), 1);
  EXPECT_EQ(old.Gaps[0].Count, 7);
  EXPECT_FALSE(old.Gaps[0].Filled);
}

// Each case lacks one thing LoadRunRecord requires: parseable JSON, the tavrin-run/1 format tag, a
// channel count, or a nominal rate. A file that does not exist gets the same TError.
TEST_F(RunRecordTest, WhatIsNotARecordIsRefused) {
  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {{"empty", ""},
               {"not json", "ZQR: 12-12-2026"},
               {"another format", R"({"format":"other/1","channels":4,"nominal_rate_hz":100})"},
               {"no channels", R"({"format":"tavrin-run/1","nominal_rate_hz":100})"},
               {"no rate", R"({"format":"tavrin-run/1","channels":4})"}};
  // The cases share one file name, so each write replaces the previous case; the streamed name
  // tells which case failed.
  for (const auto& c : cases) {
    WriteFile("x_run.json", c.Bytes);
    EXPECT_THROW(LoadRunRecord(PathOf("x_run.json")), TError) << c.Name;
  }
  EXPECT_THROW(LoadRunRecord(PathOf("missing_run.json")), TError);
}

// Without a run record, the rate comes from the smpl.frq field of the header line, rounded to
// whole hertz: 99.944 gives 100 and 300,120 with a decimal comma gives 300. A nan or a missing
// field gives no value. A record beside the data file wins over the header line.
TEST(RecordedRate, RunRecordFirstThenTheHeaderRoundedToWholeHertz) {
  const struct {
    const char* Line;
    double Rate;  // 0: none
  } cases[] = {
      {"ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq=  99.944Hz", 100},
      {"ZQR: 05-07-2010 14:12:54/rec.time= 0,01/smpl.frq= 300,120Hz", 300},
      {"ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq=  10.000Hz", 10},
      {"ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq=     nanHz", 0},
      {"a header line that says nothing of a rate", 0},
  };
  // A plain TEST, so it uses its own temporary folder. No record lies beside none.aq4, so every
  // case falls through to the header line.
  QTemporaryDir dir;
  for (const auto& c : cases) {
    QString source;
    // source receives a description of where the rate was found; this loop checks only the rate.
    const std::optional<double> rate = RecordedRate(dir.path() + "/none.aq4", c.Line, &source);
    EXPECT_EQ(rate.value_or(0), c.Rate) << c.Line;
  }
  // rec_run.json beside rec.aq4 is the record for that data file. Its nominal rate of 300 wins
  // over the header line, which alone would give 100.
  TRunRecord r = Sample();
  r.NominalRateHz = 300;
  SaveRunRecord(dir.path() + "/rec_run.json", r);
  QString source;
  EXPECT_EQ(RecordedRate(dir.path() + "/rec.aq4", cases[0].Line, &source), 300.0);
  EXPECT_EQ(source, "the nominal rate of the run record");
}

// A record is read from a folder the user does not control: it may name only
// files beside itself, and only rates a device can have.
TEST_F(RunRecordTest, ARecordCannotPointOutsideItsFolder) {
  // Each record names a file outside its own folder, either through a parent path or through an
  // absolute name in the file list, or it names a rate no device has. Each must be refused on
  // load.
  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {
      {"data file elsewhere", R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":100,)"
                              R"("start":"2026-12-12T18:00:01+01:00",)"
                              R"("start":"2026-12-12T18:00:01+01:00","data_file":"../x.aq4"})"},
      {"listed file elsewhere", R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":100,)"
                                R"("start":"2026-12-12T18:00:01+01:00",)"
                                R"("start":"2026-12-12T18:00:01+01:00","data_file":"x.aq4",)"
                                R"("files":[{"name":"/etc/passwd","bytes":1,"sha256":"00"}]})"},
      {"absurd rate", R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":1e300,)"
                      R"("start":"2026-12-12T18:00:01+01:00","data_file":"x.aq4"})"}};
  for (const auto& c : cases) {
    WriteFile("x_run.json", c.Bytes);
    EXPECT_THROW(LoadRunRecord(PathOf("x_run.json")), TError) << c.Name;
  }
}

namespace {
// The value at a dotted path ("gaps.1.sample") replaced, arrays indexed by number.
QJsonValue With(const QJsonValue& at, QStringList path, const QJsonValue& value) {
  // An empty path ends the descent, and the leaf is replaced by the new value.
  if (path.isEmpty()) return value;
  const QString key = path.takeFirst();
  // In an array, the segment is read as a number and used as the index; text that is not a number
  // reads as 0.
  if (at.isArray()) {
    QJsonArray array = at.toArray();
    array[key.toInt()] = With(array[key.toInt()], path, value);
    return array;
  }
  // Anything that is not an array is handled as an object. A missing key yields an undefined
  // value, which toObject turns into an empty object, so deeper segments build nested objects.
  QJsonObject object = at.toObject();
  object[key] = With(object[key], path, value);
  return object;
}

// Builds count entries of one byte each. They are all named bean.aq4 when sameName is set, and
// otherwise f0, f1 and so on; the cases use them to test the limits on list size and on duplicate
// names.
QJsonArray FileList(int count, bool sameName) {
  QJsonArray files;
  for (int i = 0; i < count; ++i)
    files << QJsonObject{{"name", sameName ? QString("bean.aq4") : QString("f%1").arg(i)},
                         {"bytes", 1},
                         {"sha256", "00"}};
  return files;
}
}  // namespace

// A record from a folder the user does not control, spoilt one field at a
// time: each is refused with one line that names the field.
TEST_F(RunRecordTest, AHostileFieldIsRefusedByName) {
  // A complete record with a file list, an end and a measured rate, so every field the cases spoil
  // exists in the JSON.
  TRunRecord valid = Sample();
  valid.DataFile = "bean.aq4";
  valid.Files = {TRunFile{"bean.aq4", 1000, "ab"}, TRunFile{"bean_log.txt", 10, "cd"}};
  valid.End = valid.Start.addSecs(60);
  valid.MeasuredRateHz = 99.9;
  const QJsonObject json = valid.ToJson();
  // Each case spoils one dotted path, and the refusal must cite it with array positions in
  // brackets, so gaps.1.sample becomes gaps[1].sample. Together with the edges below, the cases
  // bound the rate to 10 to 300 Hz and a sample to 2^53, the largest integer a double holds
  // exactly. They also refuse duplicate names, and 1000 distinct names are refused while 208 are
  // read.
  const struct {
    const char* Path;
    QJsonValue Value;
    const char* Named;  // in the refusal
  } cases[] = {
      {"nominal_rate_hz", 0.001, "nominal_rate_hz"},
      {"nominal_rate_hz", 9.99, "nominal_rate_hz"},
      {"nominal_rate_hz", 300.5, "nominal_rate_hz"},
      {"nominal_rate_hz", "100", "nominal_rate_hz"},
      {"measured_rate_hz", -1, "measured_rate_hz"},
      {"requested_hours", 1e308, "requested_hours"},
      {"channels", 4.5, "channels"},
      {"gaps.1.sample", 1e308, "gaps[1].sample"},
      {"gaps.1.sample", -1, "gaps[1].sample"},
      {"gaps.1.sample", 2.5, "gaps[1].sample"},
      {"gaps.1.sample", 9007199254740994.0, "gaps[1].sample"},
      {"gaps.1.count", 1e308, "gaps[1].count"},
      {"gaps.1.count", -2, "gaps[1].count"},
      {"gaps.0.seconds", -1, "gaps[0].seconds"},
      {"points_recorded", 1e19, "points_recorded"},
      {"overruns", -1, "overruns"},
      {"files.0.bytes", 1e308, "files[0].bytes"},
      {"files.1.name", "..", "files[1].name"},
      {"files", FileList(100000, true), "files"},
      {"files", FileList(2, true), "files"},
      {"files", FileList(1000, false), "files"},
      {"data_file", "..", "data_file"},
      {"start", "garbage", "start"},
      {"start", QJsonValue(), "start"},
      {"start", "2026-02-30T10:00:00+01:00", "start"},
      {"end", "yesterday", "end"},
  };
  for (const auto& c : cases) {
    // The trace shows the value as compact JSON cut to 60 characters, so the 100000-entry list
    // does not flood the output.
    SCOPED_TRACE(
        std::string(c.Path) + " = " +
        QJsonDocument(QJsonArray{c.Value}).toJson(QJsonDocument::Compact).left(60).toStdString());
    // Each case spoils a copy, and json stays the valid record for the next case.
    const QJsonValue spoilt = With(json, QString(c.Path).split('.'), c.Value);
    WriteFile("x_run.json", QJsonDocument(spoilt.toObject()).toJson());
    try {
      LoadRunRecord(PathOf("x_run.json"));
      ADD_FAILURE() << "accepted";
    } catch (const TError& e) {
      // The message must name the field and fit on a single line.
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Named))) << e.Message().toStdString();
      EXPECT_FALSE(e.Message().contains('\n')) << e.Message().toStdString();
    }
  }
  // The record unspoilt, and at the edges of what a run can have, is read.
  const struct {
    const char* Path;
    QJsonValue Value;
  } edges[] = {{"nominal_rate_hz", 10},
               {"nominal_rate_hz", 300},
               {"gaps.1.sample", 9007199254740992.0},
               {"gaps.1.count", QJsonValue()},
               {"end", QJsonValue()},
               {"files", FileList(8 * 26, false)}};
  // The valid record must load on its own before the edges are tried.
  WriteFile("x_run.json", QJsonDocument(json).toJson());
  EXPECT_NO_THROW(LoadRunRecord(PathOf("x_run.json")));
  // The accepted edges are rates of exactly 10 and 300, a sample of 2^53, a null count or end, and
  // 208 distinct listed files.
  for (const auto& e : edges) {
    SCOPED_TRACE(e.Path);
    WriteFile("x_run.json",
              QJsonDocument(With(json, QString(e.Path).split('.'), e.Value).toObject()).toJson());
    EXPECT_NO_THROW(LoadRunRecord(PathOf("x_run.json")));
  }
}

// What the record names must be there, as a file of the folder: the data file
// too, which the list leaves out when it was gone at the end of the run.
TEST_F(RunRecordTest, VerifyFindsEveryFileThatIsGoneOrNotTheRunsOwn) {
  // The record lives in run/, and the files moved to elsewhere/ become the targets of links from
  // inside run/.
  ASSERT_TRUE(QDir(Dir.path()).mkpath("run"));
  ASSERT_TRUE(QDir(Dir.path()).mkpath("elsewhere"));
  const QString recordPath = PathOf("run/bean_run.json");
  const struct {
    const char* Name;
    bool DataFileListed;
    std::function<void()> Spoil;
    const char* Problem;  // the line's start; empty: none
  } cases[] = {
      {"everything there", true, [] {}, ""},
      {"data file there, not listed", false, [] {}, ""},
      {"data file gone, not listed", false, [&] { QFile::remove(PathOf("run/bean.aq4")); },
       "bean.aq4: missing"},
      {"data file gone, listed", true, [&] { QFile::remove(PathOf("run/bean.aq4")); },
       "bean.aq4: missing"},
      {"data file a link to a copy", false,
       [&] {
         QFile::rename(PathOf("run/bean.aq4"), PathOf("elsewhere/bean.aq4"));
         QFile::link(PathOf("elsewhere/bean.aq4"), PathOf("run/bean.aq4"));
       },
       "bean.aq4: a symbolic link"},
      {"listed file a link to a copy", true,
       [&] {
         QFile::rename(PathOf("run/bean_log.txt"), PathOf("elsewhere/bean_log.txt"));
         QFile::link(PathOf("elsewhere/bean_log.txt"), PathOf("run/bean_log.txt"));
       },
       "bean_log.txt: a symbolic link"},
  };
  // Each case begins with fresh files and a freshly saved record, so a removal or link from one
  // case cannot carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* name :
         {"run/bean.aq4", "run/bean_log.txt", "elsewhere/bean.aq4", "elsewhere/bean_log.txt"})
      QFile::remove(PathOf(name));
    WriteFile("run/bean.aq4", QByteArray(1000, 'd'));
    WriteFile("run/bean_log.txt", "the log\r\n");
    TRunRecord record = Sample();
    record.DataFile = "bean.aq4";
    // DescribeFile adds a file to the list. When DataFileListed is false, the data file is named
    // only through DataFile, yet VerifyRunFiles must still check it.
    if (c.DataFileListed) record.Files << DescribeFile(PathOf("run/bean.aq4"));
    record.Files << DescribeFile(PathOf("run/bean_log.txt"));
    SaveRunRecord(recordPath, record);
    // The spoiling happens after the save, so the record describes the files as they were before
    // it.
    c.Spoil();
    // Each problem is one line that begins with the file name. A symbolic link is reported even
    // though it leads to the very file that was described.
    const QStringList problems = VerifyRunFiles(recordPath, LoadRunRecord(recordPath));
    if (QByteArray(c.Problem).isEmpty()) {
      EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    } else {
      ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
      EXPECT_TRUE(problems[0].startsWith(QLatin1String(c.Problem))) << problems[0].toStdString();
    }
  }
}

// Another program took the last byte of the disk: the record in place stays
// whole, and the caller learns why the new one was not written.
TEST(RunRecordOnAFullDisk, AFailedSaveKeepsThePreviousRecordAndSaysWhy) {
  // Runs on a small tmpfs of its own and is skipped, with the reason, where the mount fails.
  TTmpfs disk(64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  const QString path = disk.filePath("bean_run.json");
  TRunRecord record = Sample();
  SaveRunRecord(path, record);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray before = saved.readAll();
  saved.close();
  // The disk is filled only after the first save, so a previous record is already in place.
  ASSERT_EQ(disk.Fill(0), 0);

  record.State = "completed";
  try {
    // The save must throw, and its message must carry the system's text for a full device.
    SaveRunRecord(path, record);
    ADD_FAILURE() << "a save on a full disk was taken for done";
  } catch (const TError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << e.Message().toStdString();
  }
  // The old bytes must be untouched and no leftover file may sit beside the record, so the failed
  // save neither wrote in place nor left a partial new file.
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), before);
  EXPECT_EQ(LoadRunRecord(path).State, "recording");
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), QStringList{"bean_run.json"});

  disk.Unfill();  // room again: the save goes through
  SaveRunRecord(path, record);
  EXPECT_EQ(LoadRunRecord(path).State, "completed");
}
