#include "files/run_record.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include "common/temp_dir.h"
#include "platform/errors.h"

namespace {
class RunRecordTest : public TTempDirTest {};

TRunRecord Sample() {
  TRunRecord r;
  r.Program = "Tavrin+d";
  r.Version = "1.30";
  r.DataFile = "bean.aq4";
  r.Channels = 4;
  r.NominalRateHz = 100;
  r.RequestedHours = 0.5;
  r.Start = QDateTime(QDate(2026, 12, 12), QTime(18, 0, 1), Qt::OffsetFromUTC, 3600);
  r.State = "recording";
  r.DeviceModel = "158";
  r.RangeVolts = {5, 5, 10, 10};
  r.Comments = {"Myzus on bean", ""};
  r.Gaps = {TRunGap{120, -1, "device overrun", 1.25}, TRunGap{300, 25, "handler busy", 3.0}};
  return r;
}
}  // namespace

TEST_F(RunRecordTest, SurvivesTheRoundTripThroughItsFile) {
  TRunRecord r = Sample();
  SaveRunRecord(PathOf("bean_run.json"), r);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"bean_run.json"});
  const QJsonObject o = QJsonDocument::fromJson(ReadFile(PathOf("bean_run.json"))).object();
  EXPECT_EQ(o["format"].toString(), "tavrin-run/1");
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
  EXPECT_EQ(back.MeasuredRateHz, 99.944);
  EXPECT_EQ(back.End, r.End);
  EXPECT_EQ(back.RangeVolts, r.RangeVolts);
  ASSERT_EQ(back.Gaps.size(), 2);
  EXPECT_EQ(back.Gaps[0].Count, -1);
  EXPECT_EQ(back.Gaps[1].Count, 25);
  EXPECT_EQ(back.Gaps[1].Cause, "handler busy");
}

TEST_F(RunRecordTest, WhatIsNotARecordIsRefused) {
  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {{"empty", ""},
               {"not json", "ZQR: 12-12-2026"},
               {"another format", R"({"format":"other/1","channels":4,"nominal_rate_hz":100})"},
               {"no channels", R"({"format":"tavrin-run/1","nominal_rate_hz":100})"},
               {"no rate", R"({"format":"tavrin-run/1","channels":4})"}};
  for (const auto& c : cases) {
    WriteFile("x_run.json", c.Bytes);
    EXPECT_THROW(LoadRunRecord(PathOf("x_run.json")), TError) << c.Name;
  }
  EXPECT_THROW(LoadRunRecord(PathOf("missing_run.json")), TError);
}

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
  QTemporaryDir dir;
  for (const auto& c : cases) {
    QString source;
    const std::optional<double> rate = RecordedRate(dir.path() + "/none.aq4", c.Line, &source);
    EXPECT_EQ(rate.value_or(0), c.Rate) << c.Line;
  }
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
  const struct {
    const char* Name;
    QByteArray Bytes;
  } cases[] = {
      {"data file elsewhere",
       R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":100,"data_file":"../x.aq4"})"},
      {"listed file elsewhere",
       R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":100,"data_file":"x.aq4",)"
       R"("files":[{"name":"/etc/passwd","bytes":1,"sha256":"00"}]})"},
      {"absurd rate",
       R"({"format":"tavrin-run/1","channels":4,"nominal_rate_hz":1e300,"data_file":"x.aq4"})"}};
  for (const auto& c : cases) {
    WriteFile("x_run.json", c.Bytes);
    EXPECT_THROW(LoadRunRecord(PathOf("x_run.json")), TError) << c.Name;
  }
}
