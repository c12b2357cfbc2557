/*
 * Checks TRunOverview, which reads a recording with its marks file and run record when present and
 * draws one picture: a band per channel, marks, gaps, filled stretches, hour ticks and a title. It
 * also checks WriteRunOverview, which saves that picture as a PNG. The fixture writes files
 * through the same writers a run uses. Pixel positions are never computed here: a test draws a
 * spike at a sample, finds its column with ColumnsWith, and expects marks, gaps and ticks in that
 * column.
 */
#include "display/run_overview.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/temp_dir.h"
#include "display/channel_colors.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"

namespace {

using TValue = std::function<float(qint64 frame, int channel)>;

// Small pictures: every pixel is looked at.
const TOverviewLayout Small{400, 40, 1};

// One start time is shared by the header, the marks and the run record, so the title can be
// checked for its date.
const QDateTime Start(QDate(2010, 7, 5), QTime(14, 12, 54));

class RunOverviewTest : public TTempDirTest {
protected:
  // A recording written the way a run writes it.
  QString Record(const QString& name, int channels, qint64 frames, const TValue& value,
                 double rate = 100, const QString& comment3 = QString()) {
    const QString path = PathOf(name + "." + DataFileExt(channels));
    TDataFileWriter writer;
    // The header's length is in hours: 3000 frames at 100 Hz are 30 s, about 0.0083 h. The second
    // line is a fixed comment, and the third is comment3.
    writer.Create(path, {FormatHeaderLine(Start, double(frames) / rate / 3600, rate),
                         "aphids on bean", comment3});
    std::vector<float> block;
    for (qint64 i = 0; i < frames; ++i) {
      for (int k = 0; k < channels; ++k) block.push_back(value(i, k));
      // Values go in frame by frame with the channels interleaved, and a block is written once it
      // holds 12800 values or the last frame is in.
      if (block.size() >= 12800 || i + 1 == frames) {
        writer.AppendBlock(block.data(), int(block.size()));
        block.clear();
      }
    }
    writer.Close();
    return path;
  }

  void Marks(const QString& dataFile, const QList<qint64>& samples) {
    TMarksFile marks;
    marks.Create(MarksPath(dataFile));
    for (qint64 s : samples) {
      TMark m;
      m.Sample = s;
      // Seconds assume the default 100 Hz of Record.
      m.Seconds = double(s) / 100;
      m.Time = Start;
      m.Text = "mark";
      marks.Append(m);
    }
  }

  void RunRecord(const QString& dataFile, int channels, const QList<TRunGap>& gaps) {
    TRunRecord r;
    r.DataFile = QFileInfo(dataFile).fileName();
    r.Channels = channels;
    r.NominalRateHz = 100;
    r.Start = Start;
    r.DeviceModel = "158";
    r.DeviceSerial = "123456700";
    r.DevicePort = "COM3";
    r.Comments = {"from the record 2", "from the record 3"};
    r.Gaps = gaps;
    SaveRunRecord(RunRecordPath(dataFile), r);
  }

  static TRunOverview Read(const QString& path, const TOverviewLayout& layout = Small) {
    TRunOverview overview(layout);
    overview.Read(path);
    return overview;
  }
};

bool Is(const QImage& image, int x, int y, const QColor& color) {
  return image.pixelColor(x, y) == color;
}

// The x of every column holding a pixel of a colour within rows [top, bottom].
std::set<int> ColumnsWith(const QImage& image, const QColor& color, int top, int bottom) {
  std::set<int> columns;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Is(image, x, y, color)) columns.insert(x);
  return columns;
}

}  // namespace

TEST_F(RunOverviewTest, PictureHasTheLayoutsWidthAndABandPerChannel) {
  std::map<int, int> heights;
  for (int channels : {2, 4, 8}) {
    // Width comes from the layout alone. Only the small layout's heights are kept, so that channel
    // counts are compared on one layout.
    for (const TOverviewLayout& layout : {Small, TOverviewLayout{}, TOverviewLayout{900, 70, 2}}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, width " << layout.Width);
      const QImage image =
          Read(Record("size", channels, 500, [](qint64, int) { return 0.f; }), layout).Draw();
      EXPECT_EQ(image.width(), layout.Width);
      if (layout.Width == Small.Width) heights[channels] = image.height();
    }
  }
  // Each added channel adds one band: going from 2 to 4 channels makes the picture two bands
  // higher, and from 4 to 8 four bands higher.
  EXPECT_EQ(heights[4] - heights[2], 2 * Small.BandHeight);
  EXPECT_EQ(heights[8] - heights[4], 4 * Small.BandHeight);
}

// Even channels hold a constant, odd ones a ramp up over the whole recording.
TEST_F(RunOverviewTest, EveryChannelIsDrawnInItsOwnBandAndNowhereElse) {
  for (int channels : {2, 4, 8}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const qint64 frames = 3000;
    // Even channel k is the constant k; odd ones rise by 0.001 a frame, offset by -k.
    const TRunOverview overview = Read(Record("bands", channels, frames, [](qint64 i, int k) {
      return k % 2 == 0 ? float(k) : float(i) * 0.001f - float(k);
    }));
    const QImage image = overview.Draw();
    const TOverviewGeometry& g = overview.Geometry();
    ASSERT_EQ(g.Channels, channels);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // The band a pixel falls in, within a channel's trace rows and the plot's columns; -1
        // outside all of them.
        int band = -1;
        for (int k = 0; k < channels; ++k)
          if (y >= g.TraceTop(k) && y <= g.TraceBottom(k) && x >= g.PlotLeft &&
              x < g.PlotLeft + g.PlotWidth)
            band = k;
        const bool trace =
            std::find(ChannelColors.begin(), ChannelColors.end(), pixel) != ChannelColors.end();
        // Only pixels in a channel colour are checked; frame, text and background pixels are
        // skipped.
        if (!trace) continue;
        ASSERT_GE(band, 0) << "a trace pixel outside every band at " << x << "," << y;
        EXPECT_EQ(ChannelColors[size_t(band)], pixel) << x << "," << y << " in band " << band;
      }
    for (int k = 0; k < channels; ++k) {
      SCOPED_TRACE(testing::Message() << "channel " << k + 1);
      const QColor& color = ChannelColors[size_t(k)];
      std::set<int> rows;
      // Starting below the band lets the first column pass the check that a ramp's top never moves
      // down.
      int previousTop = g.TraceBottom(k) + 1;
      for (int x = g.PlotLeft; x < g.PlotLeft + g.PlotWidth; ++x) {
        int top = -1;
        for (int y = g.TraceTop(k); y <= g.TraceBottom(k); ++y)
          if (Is(image, x, y, color)) {
            rows.insert(y);
            if (top < 0) top = y;
          }
        // Every plot column holds ink of the channel, so the trace has no holes.
        ASSERT_GE(top, 0) << "no trace in column " << x;
        if (k % 2 == 1) {
          // Rows grow downward, so a rising value means a top row that stays the same or gets
          // smaller.
          EXPECT_LE(top, previousTop) << "a ramp up never goes down, column " << x;
          previousTop = top;
        }
      }
      if (k % 2 == 0) {
        EXPECT_EQ(rows.size(), 1u) << "a constant is one row";
      } else {
        // The ramp spans the whole band, from its bottom row to its top row.
        EXPECT_EQ(*rows.begin(), g.TraceTop(k)) << "the ramp reaches the top of its band";
        EXPECT_EQ(*rows.rbegin(), g.TraceBottom(k)) << "and starts at its bottom";
      }
    }
  }
}

// A mark lies in the column of the sample it names: the column where a spike
// at that very sample shows.
TEST_F(RunOverviewTest, MarksLieInTheColumnOfTheirSample) {
  const qint64 frames = 1000;
  // Samples at both ends of 1000 frames and on either side of the middle.
  for (qint64 sample : {qint64(0), qint64(1), qint64(499), qint64(500), qint64(998), qint64(999)}) {
    SCOPED_TRACE(testing::Message() << "sample " << sample);
    const QString path = Record("spike", 2, frames, [sample](qint64 i, int k) {
      return k == 0 && i == sample ? 1.f : 0.f;
    });
    // The data file is rewritten each round, but the marks file from the last round would stay, so
    // it is removed before the unmarked picture is read.
    QFile::remove(MarksPath(path));
    const TRunOverview plain = Read(path);
    const TOverviewGeometry& g = plain.Geometry();
    // A spike to 1 over zeros reaches the top row of band 0, and that row shows the spike's column
    // alone.
    const std::set<int> spike =
        ColumnsWith(plain.Draw(), ChannelColors[0], g.TraceTop(0), g.TraceTop(0));
    ASSERT_EQ(spike.size(), 1u);

    Marks(path, {sample});
    const TRunOverview marked = Read(path);
    // Mark pixels are looked for from the top of the bands down to the bottom of band 1, across
    // both channels.
    const std::set<int> mark =
        ColumnsWith(marked.Draw(), OverviewColors::Mark, g.BandsTop, g.TraceBottom(1));
    EXPECT_EQ(mark, spike);
    EXPECT_EQ(marked.SampleX(sample), *spike.begin());
  }
}

TEST_F(RunOverviewTest, MarksAtTheEndLieInTheLastColumnAndThoseOutsideAreLeftOut) {
  const QString path = Record("ends", 2, 1000, [](qint64, int) { return 0.f; });
  // Sample 1000 is one past the last of 1000 frames and lands in the last column. Samples 1001, -1
  // and 5000 are not drawn, yet all four stay in Info().Marks.
  Marks(path, {1000, 1001, -1, 5000});
  const TRunOverview overview = Read(path);
  const TOverviewGeometry& g = overview.Geometry();
  EXPECT_EQ(ColumnsWith(overview.Draw(), OverviewColors::Mark, g.BandsTop, g.TraceBottom(1)),
            std::set<int>{g.PlotLeft + g.PlotWidth - 1});
  EXPECT_EQ(overview.Info().Marks.size(), 4);
}

// Where a spike at the gap's sample shows, as for the marks.
TEST_F(RunOverviewTest, AGapIsDrawnWhereItsSampleLies) {
  const QString path =
      Record("gap", 2, 1000, [](qint64 i, int k) { return k == 0 && i == 400 ? 1.f : 0.f; });
  TRunGap gap;
  gap.Sample = 400;
  gap.Count = 25;
  gap.Cause = "handler busy";
  RunRecord(path, 2, {gap});
  const TRunOverview overview = Read(path);
  const TOverviewGeometry& g = overview.Geometry();
  const QImage image = overview.Draw();
  const std::set<int> spike = ColumnsWith(image, ChannelColors[0], g.TraceTop(0), g.TraceTop(0));
  ASSERT_EQ(spike.size(), 1u);
  const int x = *spike.begin();
  // The gap line covers the spike's column and one column on each side. It is looked for on band
  // 1's top row, where channel 1 is flat.
  EXPECT_EQ(ColumnsWith(image, OverviewColors::Gap, g.TraceTop(1), g.TraceTop(1)),
            (std::set<int>{x - 1, x, x + 1}))
      << "three columns wide, across the other band too";
  EXPECT_FALSE(ColumnsWith(image, OverviewColors::Gap, g.Labels.top(), g.Labels.bottom()).empty())
      << "labelled";
}

// A stretch filled while the device was away is shaded over its whole length.
TEST_F(RunOverviewTest, AFilledStretchIsShadedFromItsFirstSampleToItsLast) {
  // Spikes at the first and last sample of the filled stretch, 4000 and 5999, give its two ends in
  // columns.
  const QString path = Record("filled", 2, 10000, [](qint64 i, int k) {
    return k == 0 && (i == 4000 || i == 5999) ? 1.f : 0.f;
  });
  TRunGap gap;
  gap.Sample = 4000;
  gap.Count = 2000;
  gap.Cause = "device lost";
  gap.Filled = true;
  RunRecord(path, 2, {gap});
  const TRunOverview overview = Read(path);
  const TOverviewGeometry& g = overview.Geometry();
  const QImage image = overview.Draw();
  const std::set<int> spikes = ColumnsWith(image, ChannelColors[0], g.TraceTop(0), g.TraceTop(0));
  ASSERT_EQ(spikes.size(), 2u);
  const int first = *spikes.begin(), last = *spikes.rbegin();
  std::set<int> shaded;
  // The gap's line spans first-1 to first+1, so shading shows from first+2 to last.
  for (int x = first + 2; x <= last; ++x) shaded.insert(x);  // the gap's line covers its start
  EXPECT_EQ(ColumnsWith(image, OverviewColors::Filled, g.TraceTop(1), g.TraceTop(1)), shaded);
}

TEST_F(RunOverviewTest, HourTicksLieWhereTheHourFilesBegin) {
  const double rate = 10;
  const qint64 perHour = SamplesPerHour(rate);
  // Two and a half hours, so hours 0, 1 and 2 begin inside the recording.
  const qint64 frames = perHour * 5 / 2;
  const QString path = Record(
      "hours", 2, frames,
      [perHour](qint64 i, int k) {
        return k == 0 && i % perHour == 0 ? 1.f : 0.f;  // a spike at every hour's first sample
      },
      rate);
  const TRunOverview overview = Read(path);
  const TOverviewGeometry& g = overview.Geometry();
  const QImage image = overview.Draw();
  // Ticks are looked for in frame colour on rows 2 to 5 of the axis area.
  const std::set<int> ticks =
      ColumnsWith(image, OverviewColors::Frame, g.Axis.top() + 2, g.Axis.top() + 5);
  const std::set<int> spikes = ColumnsWith(image, ChannelColors[0], g.TraceTop(0), g.TraceTop(0));
  EXPECT_EQ(ticks, spikes);
  EXPECT_EQ(ticks.size(), 3u) << "hours 0, 1 and 2";
}

TEST_F(RunOverviewTest, MoreHoursThanPixelsGetNoHourLines) {
  // 1 Hz, the least a header's rate rounds to: 170 hours on 302 columns.
  const QString path = Record(
      "slow", 2, 170 * 3600, [](qint64, int) { return 0.f; }, 1);
  const TRunOverview overview = Read(path);
  ASSERT_EQ(overview.Info().Rate, 1) << "the header's rate, no run record";
  // 170 × 3600 = 612000 frames give about 1.8 columns per hour, and the test expects no tick at
  // all.
  ASSERT_EQ(overview.Geometry().PlotWidth, 302);
  const TOverviewGeometry& g = overview.Geometry();
  EXPECT_TRUE(
      ColumnsWith(overview.Draw(), OverviewColors::Frame, g.Axis.top() + 2, g.Axis.top() + 5)
          .empty());
}

TEST_F(RunOverviewTest, TitleTellsNameStartDeviceAndComments) {
  // Four channels of 200 frames, with "plant 12" as the header's third line.
  const QString path = Record(
      "bean12", 4, 200, [](qint64, int) { return 0.f; }, 100, "plant 12");
  {
    const TRunOverview overview = Read(path);
    const QStringList title = overview.Info().TitleLines();
    EXPECT_EQ(title.value(0), "bean12");
    EXPECT_TRUE(title.value(1).contains("05-07-2010")) << title.value(1).toStdString();
    EXPECT_TRUE(title.value(1).contains("200 samples/channel, 4 channels at 100 Hz"))
        << title.value(1).toStdString();
    EXPECT_TRUE(title.value(2).contains("not recorded")) << "no run record";
    EXPECT_EQ(title.value(3), "aphids on bean");
    EXPECT_EQ(title.value(4), "plant 12");
  }
  // With a run record, the device line comes from the record, while the first comment line stays
  // the data file's own rather than the record's.
  RunRecord(path, 4, {});
  const QStringList title = Read(path).Info().TitleLines();
  EXPECT_EQ(title.value(2), "Device DI-158, serial 123456700, COM3");
  EXPECT_EQ(title.value(3), "aphids on bean") << "the file's own comment first";
}

TEST_F(RunOverviewTest, ACutLastFrameIsLeftOutLikeTheOtherReadersDo) {
  const QString path = Record("cut", 4, 300, [](qint64 i, int) { return float(i); });
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  // Twelve bytes are three 4-byte floats of a 4-channel frame. That is too few for a whole frame,
  // so the count stays 300.
  f.write(QByteArray(4 * 3, '\x7f'));  // three values of a fourth frame
  f.close();
  const TRunOverview overview = Read(path);
  EXPECT_EQ(overview.Info().Frames, 300);
  EXPECT_FALSE(overview.Draw().isNull());
}

TEST_F(RunOverviewTest, HostileValuesAreDrawnWithoutHarm) {
  // NaN, both infinities, values near the float limits and a denormal are rotated over channels 1
  // to 7. Channel 0 is all NaN, and the third header line is at the longest kept length.
  const float values[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 1e-45f};
  const QString path = Record(
      "hostile", 8, 2000, [&values](qint64 i, int k) { return k == 0 ? NAN : values[(i + k) % 6]; },
      100, QString(MaxKeptHeaderLineChars, QChar(0xe9)));
  const TRunOverview overview = Read(path);
  const QImage image = overview.Draw();
  EXPECT_EQ(image.width(), Small.Width);
  const TOverviewGeometry& g = overview.Geometry();
  EXPECT_TRUE(ColumnsWith(image, ChannelColors[0], g.BandsTop, g.TraceBottom(0)).empty())
      << "a channel of NaN alone draws nothing";
}

TEST_F(RunOverviewTest, WhatCannotBeReadOrWrittenIsSaidNotCrashedOn) {
  const QString good = Record("good", 2, 100, [](qint64, int) { return 0.f; });
  struct TCase {
    const char* What;
    QString DataFile;
    QString Png;
  };
  // Each case must fail with a message naming the file and giving a reason, and must leave no
  // picture behind.
  const std::vector<TCase> cases = {
      {"no such file", PathOf("missing.aq2"), PathOf("a.png")},
      {"a folder", Dir.path(), PathOf("b.png")},
      {"empty", WriteFile("empty.aq4", {}), PathOf("c.png")},
      {"two header lines", WriteFile("two.aq4", "ZQR: x\r\nonly\r\n"), PathOf("d.png")},
      {"header without a whole frame",
       WriteFile("short.aq8", ThreeLineHeader({"a", "b", "c"}) + QByteArray(28, '\0')),
       PathOf("e.png")},
      {"old style without a record",
       WriteFile("old.acq", ThreeLineHeader({"a", "b", ""}) + QByteArray(64, '\0')),
       PathOf("f.png")},
      {"picture under a regular file", good, good + "/overview.png"},
  };
  // The short file's 28 bytes are less than one frame of 8 four-byte channels, which is 32 bytes.
  // The last case asks for a picture inside a path whose parent is a regular file.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    QString error;
    EXPECT_FALSE(WriteRunOverview(c.DataFile, c.Png, &error));
    EXPECT_TRUE(error.startsWith("No overview picture of ")) << error.toStdString();
    // The message must be longer than the prefix, the path and ': ', so some reason follows them.
    EXPECT_GT(error.size(), QString("No overview picture of " + c.DataFile + ": ").size())
        << "and why: " << error.toStdString();
    EXPECT_FALSE(QFile::exists(c.Png));
  }
}

TEST_F(RunOverviewTest, TheWrittenPictureIsAPngOfTheDrawnOne) {
  const QString path = Record("day", 4, 5000, [](qint64 i, int k) { return float(i % 100) + k; });
  const QString png = RunOverviewPath(path);
  EXPECT_EQ(png, PathOf("day_overview.png"));
  // Preset so that success must clear it.
  QString error = "stale";
  ASSERT_TRUE(WriteRunOverview(path, png, &error, Small)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  QImage written;
  ASSERT_TRUE(written.load(png, "PNG"));
  // Brought to RGB32 so that the comparison with Draw's image is one of pixels in a common format.
  EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), Read(path).Draw());
}

TEST(RunOverviewPath, BesideTheRecordingNamedAfterIt) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"/data/bean12.aq4", "/data/bean12_overview.png"},
      {"/data/a.b.aq8", "/data/a.b_overview.png"},
      {"rel/x.acq", "rel/x_overview.png"},
  };
  // The picture takes the data file's name without its last suffix, plus _overview.png, in the
  // same folder; earlier dots stay.
  for (const auto& [data, png] : cases) EXPECT_EQ(RunOverviewPath(data), png) << data.toStdString();
}
