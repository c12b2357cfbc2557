/*
 * Tests the exporter that turns a stored recording into an EDF or BDF file, or into text files
 * with one file per channel and hour. Each test builds a recording with WriteRecording and usually
 * a run record with SaveRecord. It then calls ExportRecording through Export, which gathers every
 * log line, and reads the result back with ReadEdf or Lines. The parameterised suites cover how
 * every device value lands on the digital grid, full-scale ends and clipping, and the range chosen
 * when none is recorded. The other tests check headers, annotations, text layout, refusals and
 * cancellation, and require that a refused or cancelled export leaves the folder as it was.
 */
#include "files/export.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <charconv>

#include "tests/files/export_fixture.h"

namespace {
// Adds a captured log and two helpers to the fixture; every test in this file derives from it.
class ExportTest : public ExportFixture {
protected:
  // Holds only the lines of the latest Export call, because Export clears it first.
  // ExportRangeTest calls ExportRecording itself and clears it by hand.
  QStringList LogLines;

  // Fills a request and runs the export with an empty progress callback, so nothing can stop it
  // midway. Channels and Rate stay 0 unless a test passes them: the old-style file test passes 3
  // channels, and the text-seconds test passes the rate.
  TExportResult Export(const QString& path, TExportFormat format, const QString& outDir = {},
                       int channels = 0, double rate = 0) {
    LogLines.clear();
    TExportRequest request;
    request.Path = path;
    request.Format = format;
    request.OutDir = outDir;
    request.Channels = channels;
    request.Rate = rate;
    return ExportRecording(request, {}, [this](const QString& line) { LogLines << line; });
  }

  // Splits a text file into lines after dropping one final newline, so "a;1\nb;2\n" gives two
  // lines rather than a trailing empty one; an empty file gives one empty line.
  static QStringList Lines(const QString& path) {
    QString text = QString::fromUtf8(ReadFile(path));
    if (text.endsWith('\n')) text.chop(1);
    return text.split('\n');
  }
};

// How a device's samples lie on the digital grid of an export.
struct TGridCase {
  const char* Name;
  TExportFormat Format;
  const char* Model;
  // Full-scale volts of the device in the run record; with counts it also sets the volt value of
  // each count through CountVolts.
  double Range;
  // When set, the samples are whole millivolts from -6144 to 6144 instead of counts from -32768 to
  // 32767.
  bool Millivolts;
  int DigitalPerUnit;  // digital steps per count or per millivolt
  bool Exact;          // digital = unit * DigitalPerUnit, else within one step of it
};

// Runs the grid test once for each TGridCase in the Devices list below.
class ExportGridTest : public ExportTest, public ::testing::WithParamInterface<TGridCase> {};

TEST_P(ExportGridTest, EverySampleKeepsItsGridValueExactly) {
  const TGridCase& g = GetParam();
  // Every value the device can give, upwards on ch1 and downwards on ch2.
  const int low = g.Millivolts ? -6144 : -32768;
  // Bounds of every value the device can give, in counts or millivolts depending on the case.
  const int high = g.Millivolts ? 6144 : 32767;
  std::vector<int> units;
  std::vector<float> values;
  for (int u = low; u <= high; ++u) {
    units.push_back(u);
    // Mirror of u across the range, so ch2 walks downwards: for counts, u = -32768 gives 32767,
    // and u = 32767 gives -32768.
    const int down = low + high - u;
    // Frames are interleaved as ch1 then ch2, so values[2*i] belongs to ch1 and values[2*i+1]
    // belongs to ch2.
    values.push_back(g.Millivolts ? float(u / 1000.0) : CountVolts(u, g.Range));
    values.push_back(g.Millivolts ? float(down / 1000.0) : CountVolts(down, g.Range));
  }
  const QString path = WriteRecording("grid.aq2", values);
  // Two channels at 100 Hz, so the test expects each data record to hold 100 samples of every
  // channel.
  SaveRecord(path, Record(2, 100, g.Model, g.Range));

  const TExportResult result = Export(path, g.Format);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  const TEdfContents edf = ReadEdf(result.Files.value(0));
  ASSERT_EQ(edf.Digital.size(), 2u);
  const size_t n = units.size();
  // Rounds up to whole data records: 65536 counts give 656 records holding 65600 samples, with 64
  // of padding; 12289 millivolt values give 123 records, with 11 of padding.
  const size_t records = (n + 99) / 100;
  ASSERT_EQ(edf.Digital[0].size(), records * 100);
  // Volts of one device unit: 10 / 32768 at the 10 V range, or 0.001 for millivolts.
  const double step = g.Millivolts ? 0.001 : g.Range / 32768;
  // Half a step of the file's grid; a rounding of the reader's arithmetic beyond it.
  const double halfStep = (edf.PhysicalMax[0] - edf.PhysicalMin[0]) /
                          (double(edf.DigitalMax[0]) - edf.DigitalMin[0]) / 2 * (1 + 1e-9);
  for (size_t i = 0; i < n; ++i) {
    const int up = units[i], down = low + high - units[i];
    // In EDF a count maps to one digital step, but BDF spans ±8388607 over the range. At 10 V,
    // count 32767 becomes 32767 * 8388607 / 32768 ≈ 8388351.00003, which rounds to 8388351 against
    // 32767 * 256 = 8388352, so it is one step off. That is why only ch1 is checked within one
    // step.
    if (g.Exact) {
      ASSERT_EQ(edf.Digital[0][i], up * g.DigitalPerUnit) << "sample " << i;
      ASSERT_EQ(edf.Digital[1][i], down * g.DigitalPerUnit) << "sample " << i;
    } else {
      ASSERT_LE(std::abs(edf.Digital[0][i] - up * g.DigitalPerUnit), 1) << "sample " << i;
    }
    // What a reader computes from the header's eight-character ranges.
    ASSERT_NEAR(edf.Physical[0][i], double(values[2 * i]), halfStep) << "sample " << i;
    ASSERT_NEAR(edf.Physical[1][i], double(values[2 * i + 1]), halfStep) << "sample " << i;
    // Going back from the reader's physical value to units must give the very count or millivolt
    // that was written.
    ASSERT_EQ(std::lround(edf.Physical[0][i] / step), up) << "sample " << i;
  }
  // The padding repeats the last sample.
  for (size_t i = n; i < records * 100; ++i)
    ASSERT_EQ(edf.Digital[0][i], edf.Digital[0][n - 1]) << "sample " << i;
}

// DigitalPerUnit follows from the scales tested in ScalesOfTheDevices: EDF counts map one to one;
// BDF millivolts use ±6144000 for ±6.144 V, which is 1000 steps a millivolt. The last lambda names
// each instance after its Name.
INSTANTIATE_TEST_SUITE_P(
    Devices, ExportGridTest,
    ::testing::Values(
        TGridCase{"edf_dataq_10V", TExportFormat::Edf, "158", 10, false, 1, true},
        TGridCase{"edf_demo_5V", TExportFormat::Edf, "Demo", 5, false, 1, true},
        TGridCase{"edf_pgl_0_1V", TExportFormat::Edf, "710", 0.1, false, 1, true},
        TGridCase{"edf_amplifier_mV", TExportFormat::Edf, "ORCA8X", 6.144, true, 1, true},
        TGridCase{"bdf_dataq_10V", TExportFormat::Bdf, "158", 10, false, 256, false},
        TGridCase{"bdf_pgl_0_1V", TExportFormat::Bdf, "710", 0.1, false, 256, false},
        TGridCase{"bdf_amplifier_mV", TExportFormat::Bdf, "ORCA8X", 6.144, true, 1000, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExportTest, HeaderTellsChannelsRateStartAndComments) {
  // Four channels of 250 frames at 100 Hz, which is 2.5 seconds; the header must therefore count 3
  // data records.
  std::vector<float> values(4 * 250, 0.5f);
  const QString path = WriteRecording("head.aq4", values);
  SaveRecord(path, Record(4, 100, "158", 5));
  const TExportResult result = Export(path, TExportFormat::Edf);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  EXPECT_EQ(result.Files, QStringList{PathOf("head.edf")});
  const TEdfContents edf = ReadEdf(PathOf("head.edf"));
  EXPECT_EQ(edf.FileType, EDFLIB_FILETYPE_EDFPLUS);
  EXPECT_EQ(edf.Labels, (QStringList{"ch1", "ch2", "ch3", "ch4"}));
  EXPECT_EQ(edf.Rates, (QList<int>{100, 100, 100, 100}));
  EXPECT_EQ(edf.Dimensions, (QStringList{"V", "V", "V", "V"}));
  EXPECT_EQ(edf.DigitalMin.value(0), -32768);
  EXPECT_EQ(edf.DigitalMax.value(0), 32767);
  EXPECT_DOUBLE_EQ(edf.PhysicalMin.value(0), -5);
  // The top digital value 32767 lies one count below full scale, so the physical maximum is 5 *
  // 32767 / 32768 rather than 5.
  EXPECT_NEAR(edf.PhysicalMax.value(0), 5.0 * 32767 / 32768, 1e-6);
  EXPECT_EQ(edf.Records, 3);
  // The run's own wall time, as the header line shows it.
  EXPECT_EQ(edf.Start, QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
  EXPECT_EQ(edf.RecordingAdditional, "aphid on bean / plant 12");
}

TEST_F(ExportTest, RecordingFieldKeepsWhatTheLibraryAllows) {
  const QString path = WriteRecording("long.aq2", std::vector<float>(200, 0));
  TRunRecord record = Record(2, 100, "158", 10);
  // The header's recording field, as the file holds it.
  auto field = [this](const QString& file) { return ReadFile(PathOf(file)).mid(88, 80).trimmed(); };
  record.Comments = {QString(80, 'a'), "more"};
  SaveRecord(path, record);
  ASSERT_TRUE(Export(path, TExportFormat::Edf).Done);
  // After the fixed prefix only 39 of the 80 'a' remain, and the second comment "more" does not
  // appear at all.
  EXPECT_EQ(field("long.edf"), "Startdate 14-MAR-2026 X X X " + QByteArray(39, 'a'))
      << field("long.edf").toStdString();

  // An empty first comment is skipped. In the file, ä is written as a and ° as ?, as the expected
  // field shows.
  record.Comments = {"", QString::fromUtf8("Blattläuse; 20 °C")};
  SaveRecord(path, record);
  ASSERT_TRUE(Export(path, TExportFormat::Bdf).Done);
  EXPECT_EQ(field("long.bdf"), "Startdate 14-MAR-2026 X X X Blattlause; 20 ?C");
}

TEST_F(ExportTest, MarksAndGapsBecomeAnnotationsAtTheirTimes) {
  const QString path = WriteRecording("marked.aq2", std::vector<float>(2 * 450, 0.25f));
  TRunRecord record = Record(2, 100, "Demo", 5);
  // Gap times come from the sample index at 100 Hz: sample 200 gives 2.0 s, and sample 300 gives
  // 3.0 s even though its own field says 3.1. A lost count of -1 gives a text without a count.
  record.Gaps = {TRunGap{200, 12, "device overrun", 2.0, true},
                 TRunGap{300, -1, "handler busy", 3.1}};
  SaveRecord(path, record);
  // The marks file lies beside the recording, separated by semicolons, with a quoted text that
  // holds a semicolon and doubled quotes. Its malformed line, its negative sample and its cut last
  // line must all be dropped. Each time comes from the sample column, so 150 gives 1.5 s.
  WriteFile("marked_marks.csv",
            "sample;seconds;time;key;text\n"
            "150;1.5;2026-03-14T09:26:54.5+01:00;1;Mark 1\n"
            "250;2.5;2026-03-14T09:26:55.5+01:00;;\"watered; light \"\"off\"\"\"\n"
            "not a mark at all\n"
            "-5;0;2026-03-14T09:26:53+01:00;;before the start\n"
            "420;4.2;2026-03-14T09:26:57.2+01:00;;end of recording\n"
            "430;4.3;2026-03-14T09:2");  // cut by a crash
  for (TExportFormat format : {TExportFormat::Edf, TExportFormat::Bdf}) {
    const TExportResult result = Export(path, format);
    ASSERT_TRUE(result.Done) << result.Message.toStdString();
    const TEdfContents edf = ReadEdf(result.Files.value(0));
    // The closing annotation sits at 450 frames / 100 Hz = 4.5 s; the 5 data records hold 500
    // samples, which leaves 50 of padding.
    const QList<std::pair<double, QString>> expected{
        {1.5, "Mark 1"},
        {2.0, "gap: ~12 samples lost (device overrun)"},
        {2.5, "watered; light \"off\""},
        {3.0, "gap: samples lost (handler busy)"},
        {4.2, "end of recording"},
        {4.5, "end of data, 50 samples of padding"}};
    ASSERT_EQ(edf.Annotations.size(), expected.size()) << ExportFormatText(format).toStdString();
    for (int i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(edf.Annotations[i].first, expected[i].first, 1e-4) << i;
      EXPECT_EQ(edf.Annotations[i].second.toStdString(), expected[i].second.toStdString()) << i;
    }
    // A gap of known size lasts as long as its samples would have; the rest are moments.
    EXPECT_NEAR(edf.Durations.value(1), 0.12, 1e-4);
    // A duration read back as -1 marks an annotation without a duration.
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(edf.Durations.value(i), -1.0) << i;
  }
}

TEST_F(ExportTest, ManyMarksInAShortRecordingAllFit) {
  const QString path = WriteRecording("busy.aq2", std::vector<float>(2 * 300, 0));
  SaveRecord(path, Record(2, 100, "158", 10));
  QByteArray marks = "sample;seconds;time;key;text\n";
  // Twenty marks 15 samples apart in 300 frames (three data records); the seconds column is 0
  // everywhere, so placement rests on the sample column alone, and the last mark, at 285, sits at
  // 2.85 s.
  for (int i = 0; i < 20; ++i)
    marks += QByteArray::number(i * 15) + ";0;t;;m" + QByteArray::number(i) + "\n";
  WriteFile("busy_marks.csv", marks);
  ASSERT_TRUE(Export(path, TExportFormat::Edf).Done);
  const TEdfContents edf = ReadEdf(PathOf("busy.edf"));
  ASSERT_EQ(edf.Annotations.size(), 20);
  EXPECT_NEAR(edf.Annotations[19].first, 2.85, 1e-4);
  EXPECT_EQ(edf.Annotations[19].second, "m19");
}

TEST_F(ExportTest, LongMarkTextsAreCutOnACharacterBoundary) {
  const QString path = WriteRecording("cut.aq2", std::vector<float>(2 * 100, 0));
  SaveRecord(path, Record(2, 100, "158", 10));
  // 39 ASCII letters followed by three letters of two UTF-8 bytes each; the cut must drop all of
  // the two-byte letters here and never keep half of one.
  const QString text = QString(39, 'x') + QString::fromUtf8("äöü");
  WriteFile("cut_marks.csv", "sample;seconds;time;key;text\n10;0.1;t;;" + text.toUtf8() + "\n");
  ASSERT_TRUE(Export(path, TExportFormat::Edf).Done);
  const TEdfContents edf = ReadEdf(PathOf("cut.edf"));
  ASSERT_EQ(edf.Annotations.size(), 1);
  EXPECT_EQ(edf.Annotations[0].second, QString(39, 'x'));
  EXPECT_TRUE(LogLines.join('\n').contains("is cut")) << LogLines.join('\n').toStdString();
}

TEST_F(ExportTest, ScalesOfTheDevices) {
  struct TCase {
    TExportFormat Format;
    double Range;
    bool Millivolts;
    int DigitalMin, DigitalMax;
    double PhysicalMin, PhysicalMax, Step;
  };
  // Step is the volts of one digital step. In the first case, (10 * 32767 / 32768 + 10) / 65535 =
  // 10 / 32768. In the last case a 100 V millivolt range keeps 1 mV steps, but the range is cut to
  // ±32767 digital values, ±32.767 V.
  const TCase cases[] = {
      {TExportFormat::Edf, 10, false, -32768, 32767, -10, 10.0 * 32767 / 32768, 10.0 / 32768},
      {TExportFormat::Bdf, 10, false, -8388607, 8388607, -10, 10, 10.0 / 8388607},
      {TExportFormat::Edf, 6.144, true, -6144, 6144, -6.144, 6.144, 0.001},
      {TExportFormat::Bdf, 6.144, true, -6144000, 6144000, -6.144, 6.144, 1e-6},
      {TExportFormat::Edf, 100, true, -32767, 32767, -32.767, 32.767, 0.001},  // 16 bits at most
  };
  for (const TCase& c : cases) {
    const TExportScale s = ExportScale(c.Format, c.Range, c.Millivolts);
    EXPECT_EQ(s.DigitalMin, c.DigitalMin) << c.Range;
    EXPECT_EQ(s.DigitalMax, c.DigitalMax) << c.Range;
    EXPECT_DOUBLE_EQ(s.PhysicalMin, c.PhysicalMin) << c.Range;
    EXPECT_DOUBLE_EQ(s.PhysicalMax, c.PhysicalMax) << c.Range;
    EXPECT_DOUBLE_EQ(s.Step(), c.Step) << c.Range;
  }
}

TEST_F(ExportTest, ValuesOutsideTheRangeAreClippedAndTold) {
  // Frames are (20, -20), (1, NaN) and (0, 0) at a 10 V range: 20 goes to the top, -20 to the
  // bottom, and NaN is written as 0. All three count in the log line.
  const QString path = WriteRecording("clip.aq2", {20.f, -20.f, 1.f, std::nanf(""), 0.f, 0.f});
  SaveRecord(path, Record(2, 100, "158", 10));
  ASSERT_TRUE(Export(path, TExportFormat::Edf).Done);
  const TEdfContents edf = ReadEdf(PathOf("clip.edf"));
  EXPECT_EQ(edf.Digital[0][0], 32767);
  EXPECT_EQ(edf.Digital[1][0], -32768);
  EXPECT_EQ(edf.Digital[1][1], 0);
  EXPECT_TRUE(LogLines.join('\n').contains("3 values lay outside the range"))
      << LogLines.join('\n').toStdString();
}

// A sample stored as a float lies a hair beyond the range's end when it is at
// full scale: half a digital step is not clipping, and what is clipped is counted.
struct TEdgeCase {
  const char* Name;
  TExportFormat Format;
  const char* Model;
  double Range;
  std::vector<float> Values;  // ch1; ch2 stays 0
  std::vector<int> Digital;   // ch1 in the file
  const char* Told;           // the clipping line, or none
};

class ExportEdgeTest : public ExportTest, public ::testing::WithParamInterface<TEdgeCase> {};

TEST_P(ExportEdgeTest, FullScaleIsHeldAndClippingIsCounted) {
  const TEdgeCase& c = GetParam();
  std::vector<float> frames;
  // Only ch1 carries the case's values; ch2 gets a 0 for each frame.
  for (float v : c.Values) frames.insert(frames.end(), {v, 0.f});
  const QString path = WriteRecording("edge.aq2", frames);
  SaveRecord(path, Record(2, 100, c.Model, c.Range));
  const TExportResult result = Export(path, c.Format);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  const TEdfContents edf = ReadEdf(result.Files.value(0));
  ASSERT_EQ(edf.Digital.size(), 2u);
  for (size_t i = 0; i < c.Digital.size(); ++i)
    EXPECT_EQ(edf.Digital[0][i], c.Digital[i]) << "sample " << i;
  const QString log = LogLines.join('\n');
  // A case without Told requires that no clipping line appears at all.
  if (c.Told)
    EXPECT_TRUE(log.contains(c.Told)) << log.toStdString();
  else
    EXPECT_FALSE(log.contains("outside the range")) << log.toStdString();
}

// Half a millivolt step is 0.0005 V, so ±6.1444 stays in range and -6.1446 is clipped. At 5 V one
// count is about 0.00015 V, so 5.0 lies a whole count above the top of 5 * 32767 / 32768 and
// -5.0002 lies beyond half a count below -5; both are clipped and told.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExportEdgeTest,
    ::testing::Values(TEdgeCase{"edf_amplifier_full_scale",
                                TExportFormat::Edf,
                                "ORCA8X",
                                6.144,
                                {-6.144f, 6.144f},
                                {-6144, 6144},
                                nullptr},
                      TEdgeCase{"bdf_amplifier_full_scale",
                                TExportFormat::Bdf,
                                "ORCA8X",
                                6.144,
                                {-6.144f, 6.144f},
                                {-6144000, 6144000},
                                nullptr},
                      TEdgeCase{"edf_dataq_full_scale",
                                TExportFormat::Edf,
                                "158",
                                5,
                                {-5.f, ExportFixture::CountVolts(32767, 5)},
                                {-32768, 32767},
                                nullptr},
                      TEdgeCase{"bdf_dataq_full_scale",
                                TExportFormat::Bdf,
                                "158",
                                5,
                                {-5.f, 5.f},
                                {-8388607, 8388607},
                                nullptr},
                      TEdgeCase{"edf_amplifier_within_half_a_step",
                                TExportFormat::Edf,
                                "ORCA8X",
                                6.144,
                                {-6.1444f, 6.1444f},
                                {-6144, 6144},
                                nullptr},
                      TEdgeCase{"edf_amplifier_one_beyond",
                                TExportFormat::Edf,
                                "ORCA8X",
                                6.144,
                                {-6.1446f, 0.f},
                                {-6144, 0},
                                "1 value lay outside the range and was set to its nearest end."},
                      TEdgeCase{"edf_dataq_two_beyond",
                                TExportFormat::Edf,
                                "158",
                                5,
                                {5.f, -5.0002f},
                                {32767, -32768},
                                "2 values lay outside the range and were set to its nearest end."}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without a recorded range each channel gets the smallest range of our runs
// that holds its values, so a 5 V device keeps one digital step a count.
struct TRangeCase {
  const char* Name;
  TExportFormat Format;
  bool Recorded;  // a run record without ranges, else none
  std::vector<float> Ch1, Ch2;
  // The physical range each channel must get in the file, compared against its PhysicalMin.
  double Range1, Range2;
  // A part of the log that must appear, such as the chosen ranges or the clipping count.
  const char* Told;
};

class ExportRangeTest : public ExportTest, public ::testing::WithParamInterface<TRangeCase> {};

TEST_P(ExportRangeTest, SmallestRunRangeThatHoldsEveryValue) {
  const TRangeCase& c = GetParam();
  std::vector<float> frames;
  for (size_t i = 0; i < std::max(c.Ch1.size(), c.Ch2.size()); ++i)
    frames.insert(frames.end(), {c.Ch1.at(i), c.Ch2.at(i)});
  const QString path = WriteRecording("free.aq2", frames);
  // Without Recorded no run record is saved at all; with it a record exists but holds no ranges.
  if (c.Recorded) {
    TRunRecord record = Record(2, 100, "Demo", 5);
    record.RangeVolts.clear();
    SaveRecord(path, record);
  }
  LogLines.clear();
  // The progress callback keeps only its last call and always lets the export go on.
  qint64 lastDone = -1, lastTotal = -1;
  TExportRequest request;
  request.Path = path;
  request.Format = c.Format;
  const TExportResult result = ExportRecording(
      request,
      [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
        return true;
      },
      [this](const QString& line) { LogLines << line; });
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  EXPECT_EQ(lastDone, lastTotal) << "the progress reaches its end";
  const QString log = LogLines.join('\n');
  EXPECT_TRUE(log.contains(c.Told)) << log.toStdString();

  const TEdfContents edf = ReadEdf(result.Files.value(0));
  ASSERT_EQ(edf.Physical.size(), 2u);
  const double ranges[] = {c.Range1, c.Range2};
  const std::vector<float>* values[] = {&c.Ch1, &c.Ch2};
  for (size_t ch = 0; ch < 2; ++ch) {
    EXPECT_DOUBLE_EQ(edf.PhysicalMin[int(ch)], -ranges[ch]) << "ch" << ch + 1;
    const double halfStep = (edf.PhysicalMax[int(ch)] - edf.PhysicalMin[int(ch)]) /
                            (double(edf.DigitalMax[int(ch)]) - edf.DigitalMin[int(ch)]) / 2 *
                            (1 + 1e-9);
    for (size_t i = 0; i < values[ch]->size(); ++i) {
      const float v = values[ch]->at(i);
      // A value beyond the expected range is clipped, so it cannot lie within half a step of what
      // was written.
      if (std::abs(v) > ranges[ch]) continue;  // clipped, and told
      EXPECT_NEAR(edf.Physical[ch][i], double(v), halfStep) << "ch" << ch + 1 << " sample " << i;
    }
  }
}

// Turns device counts into the volts the fixture gives them at a range.
std::vector<float> Counts(std::initializer_list<int> counts, double range) {
  std::vector<float> v;
  for (int c : counts) v.push_back(ExportFixture::CountVolts(c, range));
  return v;
}

// A 10 V device whose ch2 stays within ±16383 counts (about ±4.9997 V) gets 5 V on ch2 and 10 V on
// ch1. The log lists the smaller range first. At ±12 V the largest range, 10 V, is used and the
// two ends are counted as clipped.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ExportRangeTest,
    ::testing::Values(
        TRangeCase{"edf_5V_device", TExportFormat::Edf, false, Counts({-32768, -1235, 1, 32767}, 5),
                   Counts({-1, 0, 7, 2}, 5), 5, 5,
                   "(no run record); the smallest of the program's ranges that holds every "
                   "value is used: +/-5 V."},
        TRangeCase{"bdf_5V_device",
                   TExportFormat::Bdf,
                   false,
                   {-5.f, 0.f, 5.f},
                   {0.f, 0.f, 0.f},
                   5,
                   5,
                   "is used: +/-5 V."},
        TRangeCase{"edf_10V_device_with_a_small_signal", TExportFormat::Edf, false,
                   Counts({-32768, 0, 32767}, 10), Counts({-16000, 3, 16383}, 10), 10, 5,
                   "is used: +/-5 V for ch2; +/-10 V for ch1."},
        TRangeCase{"edf_6_25V_device_and_the_amplifier",
                   TExportFormat::Edf,
                   false,
                   Counts({-32768, 0, 32767}, 6.25),
                   {-6.144f, 0.f, 6.143f},
                   6.25,
                   6.144,
                   "is used: +/-6.144 V for ch2; +/-6.25 V for ch1."},
        TRangeCase{"edf_beyond_every_range",
                   TExportFormat::Edf,
                   false,
                   {-12.f, 0.f, 12.f},
                   {0.f, 0.f, 0.f},
                   10,
                   5,
                   "2 values lay outside the range"},
        TRangeCase{"bdf_record_without_ranges", TExportFormat::Bdf, true,
                   Counts({-32768, 9, 32767}, 5), Counts({-32768, 9, 32767}, 5), 5, 5,
                   "The run record tells no range for ch1, ch2; the smallest of the program's "
                   "ranges that holds every value is used: +/-5 V."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExportTest, TextFilesHaveTimeAndVoltsPerChannelAndHour) {
  // Frames are (0.30517578, -6.144), (0.1, 1e-5) and (-0, 5). The volts are printed as short as
  // the expected lines show: 1e-5 as 0.00001, 5 without decimals, and -0 keeping its sign.
  const QString path = WriteRecording("txt.aq2", {0.30517578f, -6.144f, 0.1f, 1e-5f, -0.f, 5.f});
  SaveRecord(path, Record(2, 100, "158", 10));
  const TExportResult result = Export(path, TExportFormat::Csv);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  EXPECT_EQ(result.Files, (QStringList{PathOf("txt-ch1.D01.txt"), PathOf("txt-ch2.D01.txt")}));
  EXPECT_EQ(Lines(PathOf("txt-ch1.D01.txt")),
            (QStringList{"0.00;0.30517578", "0.01;0.1", "0.02;-0"}));
  EXPECT_EQ(Lines(PathOf("txt-ch2.D01.txt")),
            (QStringList{"0.00;-6.144", "0.01;0.00001", "0.02;5"}));
}

TEST_F(ExportTest, TextVoltsReadBackAsTheSameFloats) {
  std::vector<float> values;
  // i * 7919 modulo 65536 spreads the values over all counts; each count is scaled by 2^-15 and by
  // 0.1 into floats that need many digits.
  for (int i = 0; i < 2000; ++i)
    values.push_back(std::ldexp(float(i * 7919 % 65536 - 32768), -15) * 0.1f);
  const QString path = WriteRecording("exact.aq2", values);
  ASSERT_TRUE(Export(path, TExportFormat::Csv).Done);
  const QStringList lines = Lines(PathOf("exact-ch1.D01.txt"));
  ASSERT_EQ(lines.size(), 1000);
  for (int i = 0; i < 1000; ++i) {
    const QByteArray volts = lines[i].section(';', 1).toLatin1();
    float back = 0;
    // from_chars parses the text back into a float; an exact match shows the printed text is
    // enough to recover the stored value.
    std::from_chars(volts.constData(), volts.constData() + volts.size(), back);
    ASSERT_EQ(back, values[size_t(2 * i)]) << lines[i].toStdString();
  }
}

TEST_F(ExportTest, TextFilesSplitAtTheHour) {
  // 10 Hz: 36000 frames an hour.
  const QString path = WriteRecording("hours.aq2", std::vector<float>(2 * 36003, 1.5f));
  SaveRecord(path, Record(2, 10, "158", 10));
  const QString out = PathOf("out");
  const TExportResult result = Export(path, TExportFormat::Csv, out);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  EXPECT_EQ(Files(out), (QStringList{"hours-ch1.D01.txt", "hours-ch1.D02.txt", "hours-ch2.D01.txt",
                                     "hours-ch2.D02.txt"}));
  const QStringList first = Lines(out + "/hours-ch2.D01.txt");
  ASSERT_EQ(first.size(), 36000);
  EXPECT_EQ(first.last(), "3599.9;1.5");
  EXPECT_EQ(Lines(out + "/hours-ch2.D02.txt"),
            (QStringList{"3600.0;1.5", "3600.1;1.5", "3600.2;1.5"}));
}

TEST_F(ExportTest, TextSecondsAtRatesWithoutAShortDecimal) {
  const QString path = WriteRecording("r300.aq2", std::vector<float>(2 * 4, 0));
  // The same recording is exported at three rates through the request; each export overwrites the
  // same text file. 1/300 and 1/99.5 have no short decimal, so six places are printed, while 40 Hz
  // needs only three.
  for (const auto& [rate, expected] :
       {std::pair{300.0, QStringList{"0.000000;0", "0.003333;0", "0.006667;0", "0.010000;0"}},
        std::pair{99.5, QStringList{"0.000000;0", "0.010050;0", "0.020101;0", "0.030151;0"}},
        std::pair{40.0, QStringList{"0.000;0", "0.025;0", "0.050;0", "0.075;0"}}}) {
    ASSERT_TRUE(Export(path, TExportFormat::Csv, {}, 0, rate).Done) << rate;
    EXPECT_EQ(Lines(PathOf("r300-ch1.D01.txt")), expected) << rate;
  }
}

TEST_F(ExportTest, OldStyleFileExportsWithTheChannelsGiven) {
  std::vector<float> values;
  for (int i = 0; i < 3 * 150; ++i) values.push_back(CountVolts(i * 100 - 20000, 10));
  // An old-style .acq file with three header lines; its own header gives no channel count, so the
  // first export is refused until the channel count is passed.
  const QString path = WriteRecording("old.acq", values, {Line1, "old two", "-"});
  const TExportResult refused = Export(path, TExportFormat::Edf);
  EXPECT_FALSE(refused.Done);
  EXPECT_TRUE(refused.Message.contains("channel count")) << refused.Message.toStdString();

  const TExportResult result = Export(path, TExportFormat::Edf, {}, 3);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  const QString log = LogLines.join('\n');
  EXPECT_TRUE(log.contains("+/-10 V")) << log.toStdString();
  EXPECT_TRUE(log.contains("Rate: 100 Hz")) << log.toStdString();
  const TEdfContents edf = ReadEdf(PathOf("old.edf"));
  EXPECT_EQ(edf.Labels, (QStringList{"ch1", "ch2", "ch3"}));
  EXPECT_EQ(edf.Start, QDateTime(QDate(2010, 7, 5), QTime(14, 12, 54)));
  EXPECT_EQ(edf.RecordingAdditional, "old two");
  ASSERT_EQ(edf.Digital[2].size(), 200u);
  // Checks the first 150 of the 450 written values: value i belongs to channel i % 3 and frame i /
  // 3, and at 10 V each digital value equals its count. The 150 frames fill two records, 200
  // samples per channel.
  for (int i = 0; i < 150; ++i) ASSERT_EQ(edf.Digital[i % 3][size_t(i / 3)], i * 100 - 20000);
}

TEST_F(ExportTest, RecordingThatNeverEndedExportsWhatWasStored) {
  const QString path = WriteRecording("crash.aq4", std::vector<float>(4 * 100, 0.5f));
  TRunRecord record = Record(4, 100, "Demo", 5);
  // A run record still in the recording state stands for a run that never ended. The export goes
  // on and logs a hint naming --recover.
  record.State = "recording";
  SaveRecord(path, record);
  const TExportResult result = Export(path, TExportFormat::Edf);
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  EXPECT_TRUE(LogLines.join('\n').contains("--recover"));
  EXPECT_EQ(ReadEdf(result.Files.value(0)).Digital[3].size(), 100u);
}

TEST_F(ExportTest, RefusedExportsLeaveNoFile) {
  const QString noRate = WriteRecording("norate.acq", std::vector<float>(40, 0), {"x", "y", "z"});
  const QString empty = WriteRecording("empty.aq2", {});
  const QString good = WriteRecording("good.aq2", std::vector<float>(40, 0));
  WriteFile("afile", "not a folder");
  struct TCase {
    QString Path;
    TExportFormat Format;
    QString OutDir;
    int Channels;
    double Rate;
    const char* Why;
  };
  // Each case must fail for the reason given. 99.5 Hz is refused for EDF, although the text export
  // accepts it above. An output folder that is a plain file cannot be made.
  const TCase cases[] = {
      {noRate, TExportFormat::Edf, {}, 2, 0, "no sample rate"},
      {empty, TExportFormat::Bdf, {}, 0, 0, "no whole frame"},
      {good, TExportFormat::Edf, {}, 0, 99.5, "whole hertz"},
      {good, TExportFormat::Csv, PathOf("afile"), 0, 0, "cannot be made"},
      {PathOf("missing.aq4"), TExportFormat::Csv, {}, 0, 0, "No such file"},
  };
  const QStringList before = Files(Dir.path());
  for (const TCase& c : cases) {
    const TExportResult result = Export(c.Path, c.Format, c.OutDir, c.Channels, c.Rate);
    EXPECT_FALSE(result.Done) << c.Why;
    EXPECT_TRUE(result.Message.contains(c.Why)) << result.Message.toStdString();
    // The folder listing is compared after every case, so not even a partial file may stay.
    EXPECT_EQ(Files(Dir.path()), before) << c.Why;
  }
}

TEST_F(ExportTest, CancelledExportRemovesItsFilesAndKeepsAnOlderExport) {
  // Several blocks, so that the cancel comes in the middle.
  const QString path = WriteRecording("cancel.aq8", std::vector<float>(8 * 20000, 0.5f));
  SaveRecord(path, Record(8, 100, "158", 10));
  WriteFile("cancel.edf", "an older export");
  const QStringList before = Files(Dir.path());
  for (TExportFormat format : {TExportFormat::Edf, TExportFormat::Bdf, TExportFormat::Csv}) {
    int calls = 0;
    TExportRequest request;
    request.Path = path;
    request.Format = format;
    qint64 seen = 0;
    const TExportResult result = ExportRecording(request, [&](qint64 done, qint64 total) {
      EXPECT_EQ(total, 20000);
      seen = done;
      // Returning false asks the export to stop.
      return ++calls < 2;
    });
    EXPECT_FALSE(result.Done);
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 20000);
    EXPECT_EQ(result.Message, "The export was cancelled.");
    EXPECT_EQ(Files(Dir.path()), before) << ExportFormatText(format).toStdString();
  }
  // An export that is cancelled must not replace an earlier file of the same name.
  EXPECT_EQ(ReadFile(PathOf("cancel.edf")), "an older export");
}

TEST_F(ExportTest, FormatNames) {
  // Format names are matched without regard to case, and "txt" is no export format.
  EXPECT_EQ(ExportFormatFromText("EDF"), TExportFormat::Edf);
  EXPECT_EQ(ExportFormatFromText("bdf"), TExportFormat::Bdf);
  EXPECT_EQ(ExportFormatFromText("csv"), TExportFormat::Csv);
  EXPECT_EQ(ExportFormatFromText("txt"), std::nullopt);
  EXPECT_EQ(ExportEdfPath("/d/bean.aq4", "/out", TExportFormat::Bdf), "/out/bean.bdf");
  EXPECT_EQ(ExportEdfPath("/d/bean.aq4", "", TExportFormat::Edf), "/d/bean.edf");
  // Channel index 2 becomes ch3, and hour 7 is written with two digits as D07.
  EXPECT_EQ(ExportTextPath("/d/bean.aq4", "/out", 2, 7), "/out/bean-ch3.D07.txt");
}
}  // namespace
