/*
 * Tests the channel-strip display against a fixture of four strips, 1000 by 64 pixels each, that
 * share one set of run buffers with a detail chart. Store appends samples to those buffers, and
 * each test calls the strips' drawing, block and paint entry points before reading pixels back
 * with X, Y and a grab. The tests cover the panel layout, drawing that continues from a pen,
 * paints that redraw outside a run and only mark the strip during one, and owed work done one item
 * per block. They also cover the 600-second window that steps on by 30 s, the time scale, and gap
 * and mark drawing.
 */
#include "display/channel_strips.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "display/channel_colors.h"
#include "display/detail_chart.h"

namespace {

// Four channels on strips 1000 pixels wide and 64 high: volts -8..8 give
// y = 32 - 4 v, and a one-hour recording maps 0..600 s onto x = 4..996.
class ChannelStrips : public ::testing::Test {
protected:
  // The resize in the constructor adds the button width and the scale height, so each strip's
  // paint box comes out exactly StripWidth by StripHeight.
  static constexpr int StripWidth = 1000;
  static constexpr int StripHeight = 64;

  // Detail is built before Strips because Strips takes its address, and members are initialised in
  // declaration order, where Detail comes first.
  ChannelStrips() : Detail(Buffers), Strips(Buffers, &Detail) {
    // The hours are read through this lambda on each call, so a test can change Hours and then
    // call RecTimeChanged.
    Strips.RecTimeHours = [this] { return Hours; };
    // The fixed span -8..8 V over 64 pixels gives 4 pixels per volt, which is what Y assumes: 2 V
    // lands at y = 24.
    Strips.GetVoltageSpan = [](double& low, double& high) {
      low = -8;
      high = 8;
    };
    // Sizing happens before CreateStrips so the strips take their height from it: the height left
    // under the scale divided by four is StripHeight.
    Strips.resize(StripWidth + TChannelStrips::ButtonWidth,
                  TChannelStrips::ScaleHeight + 4 * StripHeight);
    Buffers.ChannelCount = 4;
    // Each channel holds 400000 zeroed entries. Store writes by index, so PointsStored must stay
    // below that; at 100 Hz this is 4000 s.
    for (int c = 0; c < 4; ++c) Buffers.ChannelData[size_t(c)].assign(400000, 0.0f);
    Buffers.TimeData.assign(400000, 0.0);
    Strips.CreateStrips(4);
    Strips.show();
  }

  // Stores samples at rate from the current end, volts given per channel and index.
  void Store(int count, double rate, float (*volts)(int channel, int k)) {
    // Each new sample's index starts at the current PointsStored, and its time is index / rate.
    // With rate 0.1 the first three samples are at 0, 10 and 20 s.
    for (int k = 0; k < count; ++k) {
      const int i = Buffers.PointsStored + k;
      Buffers.TimeData[size_t(i)] = i / rate;
      for (int c = 0; c < 4; ++c) Buffers.ChannelData[size_t(c)][size_t(i)] = volts(c, i);
    }
    // The count is raised only after the values are written, so the strips never see an index
    // whose sample is still unset.
    Buffers.PointsStored += count;
  }

  // 992 pixels cover 600 s after a 4-pixel margin. For example, X(20) = round(20 * 992 / 600 + 4)
  // = round(37.07) = 37, and X(600) = 996.
  static int X(double t) { return int(std::nearbyint(t * 992 / 600 + 4)); }
  // Y(2) = 24, Y(-3) = 44 and Y(-6) = 56, well below a trace at 1 or 2 V.
  static int Y(double v) { return int(std::nearbyint(32 - 4 * v)); }
  // Strips are numbered from 1 and channels from 0. Grabbing the box paints it, and the paint-path
  // tests rely on that.
  QImage Shown(int channel) { return Strips.FindStripBox(channel + 1)->grab().toImage(); }
  // Only the RGB part is compared, so the alpha of the grabbed image does not matter.
  static bool ShowsColour(const QImage& image, QPoint p, QColor colour) {
    return image.pixelColor(p).rgb() == colour.rgb();
  }

  // Buffers is declared before Detail and Strips because both are constructed from it.
  TRunBuffers Buffers;
  double Hours = 1;
  TDetailChart Detail;
  TChannelStrips Strips;
};

TEST_F(ChannelStrips, CreateStripsBuildsStripsTopDownAndTheScaleBelow) {
  // 1028 is the 1000-pixel box plus a 28-pixel button. 239 minus the 40-pixel scale is 199, which
  // gives 49 per strip with 3 pixels unused.
  Strips.resize(1028, 239);
  Strips.CreateStrips(4);
  QStringList panels;
  // Direct children come back in creation order: the scale first, then the strips from the last
  // one up.
  for (QWidget* w : Strips.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    panels << w->objectName();
  EXPECT_EQ(panels,
            QStringList({"pnChart_Scale", "pnChart_4", "pnChart_3", "pnChart_2", "pnChart_1"}))
      << "created as the top-aligned panels were";

  for (int n = 1; n <= 4; ++n) {
    auto* panel = Strips.findChild<QWidget*>(QString("pnChart_%1").arg(n));
    ASSERT_TRUE(panel);
    EXPECT_EQ(TagOf(panel), n);
    // Each strip is stacked under the previous one, so strip n starts at (n - 1) * 49.
    EXPECT_EQ(panel->geometry(), QRect(0, (n - 1) * 49, 1028, 49)) << "(239 - 40) div 4";
    auto* button = panel->findChild<QPushButton*>(QString("bnChart_%1").arg(n));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QString("ch%1").arg(n));
    EXPECT_EQ(TagOf(button), n);
    EXPECT_EQ(button->geometry(), QRect(0, 0, 28, 49));
    TPaintBox* box = Strips.FindStripBox(n);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QString("pbChart_%1").arg(n));
    EXPECT_EQ(box->parentWidget(), panel);
    // The paint box sits to the right of the 28-pixel button and takes the rest of the panel's
    // width.
    EXPECT_EQ(box->geometry(), QRect(28, 0, 1000, 49));
  }
  auto* scale = Strips.findChild<QWidget*>("pnChart_Scale");
  EXPECT_EQ(TagOf(scale), 0);
  // The scale starts right below the fourth strip, at 4 * 49 = 196.
  EXPECT_EQ(scale->geometry(), QRect(0, 196, 1028, 40));
  ASSERT_TRUE(Strips.TimeAxisBox);
  EXPECT_EQ(Strips.TimeAxisBox->objectName(), "pbChart_Scale");
  // Number 0 finds the scale's box, and a number past the strip count finds nothing.
  EXPECT_EQ(Strips.FindStripBox(0), Strips.TimeAxisBox);
  EXPECT_EQ(Strips.TimeAxisBox->geometry(), QRect(0, 0, 1028, 40));
  EXPECT_EQ(Strips.FindStripBox(5), nullptr);

  // At 300 pixels high, (300 - 40) / 4 = 65 per strip, and the scale moves to 260.
  Strips.resize(1028, 300);
  EXPECT_EQ(Strips.findChild<QWidget*>("pnChart_2")->height(), 65) << "resized with the window";
  EXPECT_EQ(Strips.findChild<QWidget*>("pnChart_Scale")->geometry(), QRect(0, 260, 1028, 40));

  // Creating two strips replaces the four: two panels plus the scale make three children, and each
  // panel is 260 / 2 = 130 high.
  Strips.CreateStrips(2);
  EXPECT_EQ(Strips.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 3);
  EXPECT_EQ(Strips.FindStripBox(3), nullptr) << "old strips are gone";
  EXPECT_EQ(Strips.findChild<QWidget*>("pnChart_1")->height(), 130);
  // ClearStrips removes every child, the scale included, and resets TimeAxisBox.
  Strips.ClearStrips();
  EXPECT_TRUE(Strips.findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(Strips.TimeAxisBox, nullptr);
}

TEST_F(ChannelStrips, NewSamplesAreDrawnOnTheStripInTheChannelColour) {
  Buffers.RunActive = true;
  Store(3, 0.1, [](int, int) { return 2.0f; });  // 0, 10 and 20 s at 2 V
  // Samples 0..2 of channel 1 are drawn on strip 2 as line segments, and the pen is left on the
  // last one.
  Strips.DrawStripPoints(1, 0, 2);
  EXPECT_EQ(Strips.LastPenPos[1], QPoint(X(20), Y(2)));
  QImage image = Shown(1);
  // X(15) is the middle of the segment from 10 s to 20 s, so it lies on the line. Four pixels
  // below it, and past the last sample at X(25), the strip is still white.
  EXPECT_TRUE(ShowsColour(image, {X(15), Y(2)}, ChannelColors[1]));
  EXPECT_TRUE(ShowsColour(image, {X(15), Y(2) + 4}, Qt::white));
  EXPECT_TRUE(ShowsColour(image, {X(25), Y(2)}, Qt::white));

  // The next block continues from the pen.
  Store(1, 0.1, [](int, int) { return 2.0f; });
  // Only sample 3 is passed, yet the segment from 20 s to 30 s appears, because drawing starts
  // from LastPenPos.
  Strips.DrawStripPoints(1, 3, 3);
  EXPECT_EQ(Strips.LastPenPos[1], QPoint(X(30), Y(2)));
  image = Shown(1);
  EXPECT_TRUE(ShowsColour(image, {X(25), Y(2)}, ChannelColors[1]));
  EXPECT_FALSE(ShowsColour(Shown(0), {X(25), Y(2)}, ChannelColors[1])) << "other strips untouched";
}

TEST_F(ChannelStrips, BlockStoredDrawsEveryChannelAndTheDetailFollows) {
  Buffers.RunActive = true;
  // The detail chart is started with a -5..5 span before the strips, as a run would start them.
  Detail.RunStarting(-5, 5);
  Strips.RunStarting();
  // 1500 samples at 100 Hz end at 14.99 s. Channel c sits at c - 2 volts, so each strip's trace
  // has its own height.
  Store(1500, 100, [](int c, int) { return float(c) - 2; });
  // A single BlockStored call draws the block on every channel's strip.
  Strips.BlockStored(0, 1499);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Strips.LastPenPos[size_t(c)], QPoint(X(14.99), Y(c - 2))) << c;
    EXPECT_TRUE(ShowsColour(Shown(c), {X(7), Y(c - 2)}, ChannelColors[size_t(c)])) << c;
  }
  // The detail chart shows the last 10 s up to the newest sample: 14.99 - 10 = 4.99.
  EXPECT_DOUBLE_EQ(Detail.BottomAxisRange().Min, 4.99);
  EXPECT_DOUBLE_EQ(Detail.BottomAxisRange().Max, 14.99);
}

TEST_F(ChannelStrips, APaintShowsTheImageAndRedrawsOnlyWhenItIsStale) {
  Store(3600, 100, [](int, int) { return 1.0f; });
  // Outside a run, the first paint of a strip that was never drawn draws it whole from the
  // buffers.
  QImage image = Shown(0);  // never drawn: redrawn from the buffers
  EXPECT_TRUE(ShowsColour(image, {X(20), Y(1)}, ChannelColors[0]));

  // The buffers change but the strip is not marked stale, so the next paint shows the kept image
  // with the old trace.
  for (int k = 0; k < Buffers.PointsStored; ++k) Buffers.ChannelData[0][size_t(k)] = -3;
  image = Shown(0);
  EXPECT_TRUE(ShowsColour(image, {X(20), Y(1)}, ChannelColors[0])) << "shown, not redrawn";
  EXPECT_TRUE(ShowsColour(image, {X(20), Y(-3)}, Qt::white));

  // Four pixels more for four strips makes each one 65 high, which changes its size and forces a
  // redraw.
  Strips.resize(Strips.width(), Strips.height() + 4);  // the strips grow by one pixel
  image = Shown(0);
  EXPECT_EQ(image.height(), StripHeight + 1);
  // The expected row is scaled to the new height: (-3 + 8) * -65 / 16 + 65 = 44.69, which rounds
  // to 45.
  EXPECT_TRUE(ShowsColour(image, {X(20), int(std::nearbyint((-3 + 8) * -65.0 / 16 + 65))},
                          ChannelColors[0]))
      << "redrawn at its new size";
}

TEST_F(ChannelStrips, DuringARunAPaintOnlyMarksTheRedraw) {
  Buffers.RunActive = true;
  Store(3600, 100, [](int, int) { return 1.0f; });
  // During a run the paint only sets the strip's flag; it neither draws nor moves the pen.
  QImage image = Shown(2);
  EXPECT_TRUE(Strips.Window().NeedsRedraw[2]);
  EXPECT_FALSE(Strips.Window().NeedsRedraw[1]);
  EXPECT_EQ(Strips.LastPenPos[2], QPoint(-1, -1)) << "nothing drawn";

  // Servicing the owed redraw draws strip 3 from the buffers and clears its flag.
  Strips.ServicePendingRedraws();
  EXPECT_FALSE(Strips.Window().NeedsRedraw[2]);
  EXPECT_TRUE(ShowsColour(Shown(2), {X(20), Y(1)}, ChannelColors[2]));
  EXPECT_NE(Strips.LastPenPos[2], QPoint(-1, -1));
}

TEST_F(ChannelStrips, ClicksAndPaintsBeforeAnyDataDoNothing) {
  Buffers.RunActive = true;
  // With nothing stored, a click during a run does not defer a channel, and a click outside a run
  // does not select one.
  Strips.findChild<QPushButton*>("bnChart_3")->click();
  EXPECT_EQ(Strips.PendingDetailChannel, -1);
  Buffers.RunActive = false;
  Strips.findChild<QPushButton*>("bnChart_3")->click();
  EXPECT_EQ(Detail.DetailChannel(), 0);
  // Painting before any data leaves the strip showing the panel colour, and no redraw is owed.
  Shown(0);
  EXPECT_FALSE(Strips.FindStripBox(1)->ShowCanvas) << "the strip keeps the panel colour";
  EXPECT_FALSE(Strips.Window().NeedsRedraw[0]);
}

TEST_F(ChannelStrips, StripButtonsSelectTheDetailChannelOrDeferItDuringARun) {
  Store(100, 100, [](int, int) { return 0.0f; });
  // Outside a run the click selects the channel at once, and the label counts channels from 1.
  Strips.findChild<QPushButton*>("bnChart_3")->click();
  EXPECT_EQ(Detail.DetailChannel(), 2);
  EXPECT_EQ(Detail.labSelChan->text(), "Chan 3");

  Buffers.RunActive = true;
  // During a run the choice is only recorded in PendingDetailChannel and is applied later, so the
  // chart keeps channel 2.
  Strips.findChild<QPushButton*>("bnChart_2")->click();
  EXPECT_EQ(Detail.DetailChannel(), 2);
  EXPECT_EQ(Strips.PendingDetailChannel, 1);

  // A strip for a channel without a buffer does nothing.
  Buffers.ChannelData[3].clear();
  Strips.findChild<QPushButton*>("bnChart_4")->click();
  EXPECT_EQ(Strips.PendingDetailChannel, 1);
}

TEST_F(ChannelStrips, OwedWorkIsDoneOneItemPerBlockRedrawsFirst) {
  Buffers.RunActive = true;
  Store(100, 100, [](int, int) { return 0.0f; });
  // The flag array has eight entries, but only the first four strips exist here.
  Strips.Window().NeedsRedraw = {true, true, true, true, false, false, false, false};
  Strips.PendingDetailChannel = 2;
  for (int c = 0; c < 4; ++c) {
    // Each call clears only the lowest flagged strip. After call c, strips above c are still owed,
    // and the detail change waits behind them.
    Strips.ServicePendingRedraws();
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Strips.Window().NeedsRedraw[size_t(d)], d > c) << c;
    EXPECT_EQ(Strips.PendingDetailChannel, 2);
    EXPECT_EQ(Detail.DetailChannel(), 0);
  }
  // A fifth call, with no redraw owed, applies the pending detail channel and clears it.
  Strips.ServicePendingRedraws();
  EXPECT_EQ(Strips.PendingDetailChannel, -1);
  EXPECT_EQ(Detail.DetailChannel(), 2);
  EXPECT_EQ(Detail.labSelChan->text(), "Chan 3");
}

TEST_F(ChannelStrips, AfterAnAdvanceTheStripsAreRedrawnOnePerBlock) {
  Buffers.RunActive = true;
  // Sample 60000 is at exactly 600.00 s, the end of the first window, so the window stays.
  Store(60001, 100, [](int, int) { return 1.0f; });  // up to 600.00 s
  Strips.BlockStored(0, 60000);
  // The block reaching 600.01 s moves the window on.
  Store(1, 100, [](int, int) { return 1.0f; });
  // Sample 60001 is at 600.01 s, past the end, so the window steps on. All four strips become
  // owed, and strip 1 is redrawn with this block.
  Strips.BlockStored(60001, 60001);
  EXPECT_EQ(Strips.Window().NeedsRedraw, (std::array<bool, 8>{false, true, true, true}));
  // Redrawn for the new window: 30 s is at the left margin.
  EXPECT_TRUE(ShowsColour(Shown(0), {4, Y(1)}, ChannelColors[0]));
  for (int c = 1; c < 4; ++c) {
    Store(10, 100, [](int, int) { return 1.0f; });
    // Each further block pays off one more owed strip, in order.
    Strips.BlockStored(Buffers.PointsStored - 10, Buffers.PointsStored - 1);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Strips.Window().NeedsRedraw[size_t(d)], d > c);
  }
}

// The strips move their window on by themselves: 30 s once a block's newest
// sample lies beyond its end, one step per block however far beyond. A run's
// start, or other buffers shown, bring it back to 0..600 s with nothing owed.
TEST_F(ChannelStrips, TheWindowFollowsTheNewestSampleOneStepPerBlock) {
  Buffers.RunActive = true;
  const struct {
    int Last;  // the block's last sample, at 100 Hz
    double Start;
  } blocks[] = {
      {59999, 0},  // 599.99 s
      {60000, 0},  // at the end, not beyond it
      {60001, 30}, {63000, 30}, {90000, 60}, {90001, 90},
  };
  for (const auto& b : blocks) {
    const int first = Buffers.PointsStored;
    // The count runs from the current end to the table's last index, so each row's block follows
    // the previous one.
    Store(b.Last + 1 - first, 100, [](int, int) { return 1.0f; });
    Strips.BlockStored(first, b.Last);
    // For example, 63000 is 630 s, the end of 30..630, so the window stays. 90000 is 900 s, far
    // beyond that end, yet the window moves only to 60. 90001 moves it once more, to 90.
    EXPECT_EQ(Strips.Window().Start, b.Start) << b.Last;
    EXPECT_EQ(Strips.Window().End, b.Start + 600) << b.Last;
  }
  EXPECT_EQ(Strips.Window().NeedsRedraw, (std::array<bool, 8>{false, true, true, true}))
      << "all four owed by the last step, one redrawn with it";

  // RunStarting puts the window back at 0..600 and clears every owed redraw.
  Strips.RunStarting();
  EXPECT_EQ(Strips.Window().Start, 0);
  EXPECT_EQ(Strips.Window().End, 600);
  EXPECT_EQ(Strips.Window().NeedsRedraw, (std::array<bool, 8>{}));

  // The stored count continues from 90002, so the newest sample is at 930.02 s, beyond 600, and
  // the window steps once to 30.
  Store(3001, 100, [](int, int) { return 1.0f; });
  Strips.BlockStored(Buffers.PointsStored - 1, Buffers.PointsStored - 1);
  Strips.findChild<QPushButton*>("bnChart_2")->click();
  ASSERT_EQ(Strips.Window().Start, 30);
  ASSERT_EQ(Strips.PendingDetailChannel, 1);
  // A second buffer set, filled through Allocate, is used here rather than the fixture's.
  TRunBuffers file;  // a loaded file: two channels at -3 V for 100 s
  file.ChannelCount = 2;
  file.PointsRequested = 1000;
  file.Allocate();
  for (int k = 0; k < 1000; ++k) {
    file.TimeData[size_t(k)] = k / 10.0;
    file.ChannelData[0][size_t(k)] = file.ChannelData[1][size_t(k)] = -3;
  }
  file.PointsStored = 1000;
  // ShowData switches the strips to the other buffers, resets the window, drops the pending
  // channel and redraws from the new data.
  Strips.ShowData(file);
  EXPECT_EQ(&Strips.Data(), &file);
  EXPECT_EQ(Strips.Window().Start, 0);
  EXPECT_EQ(Strips.Window().End, 600);
  EXPECT_EQ(Strips.PendingDetailChannel, -1);
  const QImage image = Shown(0);
  EXPECT_TRUE(ShowsColour(image, {X(50), Y(-3)}, ChannelColors[0])) << "the file, redrawn";
  EXPECT_TRUE(ShowsColour(image, {X(50), Y(1)}, Qt::white)) << "not the run";
}

TEST_F(ChannelStrips, TheTimeScaleShowsTheWindowAndNothingWithoutOne) {
  // The axis is painted directly, and the 28-pixel button offset shifts every strip x by 28 on the
  // scale.
  Strips.pbChartAxisPaint(Strips.TimeAxisBox);
  QImage image = Strips.TimeAxisBox->grab().toImage();
  // The scale's x = 32 is the strips' x = 4.
  EXPECT_TRUE(ShowsColour(image, {32, 2}, Qt::black));
  // A tick stands at 100 s and none at 150 s, so the scale's pixel there is white.
  EXPECT_TRUE(ShowsColour(image, {X(100) + 28, 5}, Qt::black)) << "tick at 100 s";
  EXPECT_TRUE(ShowsColour(image, {X(150) + 28, 5}, Qt::white));
  EXPECT_TRUE(ShowsColour(image, {1024, 2}, Qt::black));

  Hours = 0;
  // With zero hours there is no window, so the scale is painted plain white.
  Strips.RecTimeChanged();
  image = Strips.TimeAxisBox->grab().toImage();
  EXPECT_TRUE(ShowsColour(image, {32, 2}, Qt::white)) << "no window: a white strip";
}

TEST_F(ChannelStrips, ANewRecordingTimeRedrawsTheStripsUnderItsScale) {
  // 0.01 hours is 36 s, and 3600 samples at 100 Hz fill that whole span, so pixel 500 is on the
  // trace.
  Hours = 0.01;  // 36 s across the strips
  Store(3600, 100, [](int, int) { return 1.0f; });
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(ShowsColour(Shown(c), {500, Y(1)}, ChannelColors[c]));

  Hours = 1;  // the same 36 s now fill the first 6 % of the 600-second window
  // RecTimeChanged redraws every strip under the 600-second window, so the trace ends near X(36) =
  // 64 and pixel 500 turns white.
  Strips.RecTimeChanged();
  for (int c = 0; c < 4; ++c) {
    const QImage image = Shown(c);
    EXPECT_TRUE(ShowsColour(image, {X(30), Y(1)}, ChannelColors[c])) << c;
    EXPECT_TRUE(ShowsColour(image, {500, Y(1)}, Qt::white)) << "the old picture stayed, " << c;
  }
}

TEST_F(ChannelStrips, AStripWithoutAWindowIsWhite) {
  Hours = 0;
  // With zero hours the strip shows its canvas, but the canvas is blank because no window exists
  // to map the samples.
  Store(3600, 100, [](int, int) { return 1.0f; });
  const QImage image = Shown(0);
  EXPECT_TRUE(Strips.FindStripBox(1)->ShowCanvas);
  for (int x = 0; x < image.width(); x += 50) EXPECT_TRUE(ShowsColour(image, {x, Y(1)}, Qt::white));
}

TEST_F(ChannelStrips, CountsBeyondTheBuffersReadNothingOutsideThem) {
  Store(1000, 100, [](int, int) { return 1.0f; });
  // The count claims 100000 more samples than the 400000-entry vectors hold. The calls that follow
  // must stay inside the vectors and still draw the first 1000 stored samples.
  Buffers.PointsStored = int(Buffers.TimeData.size()) + 100000;
  Strips.DrawStripPoints(0, 990, Buffers.PointsStored - 1);
  Strips.RepaintStrip(1);
  Strips.BlockStored(Buffers.PointsStored - 10, Buffers.PointsStored - 1);
  Detail.ReplotNow();
  EXPECT_TRUE(ShowsColour(Shown(1), {X(5), Y(1)}, ChannelColors[1]));
}

}  // namespace

// A gap shows as a red mark across the strip where it sits, drawn with the
// block after it and again when the strip is redrawn whole.
TEST_F(ChannelStrips, GapsAreMarkedWhereTheyAre) {
  Buffers.RunActive = true;
  Store(2, 0.1, [](int, int) { return 2.0f; });  // 0 and 10 s
  Strips.DrawStripPoints(0, 0, 1);
  // The gap time is 10 s, the time of sample 1, and it is drawn with the next block.
  Buffers.GapTimes = {10.0};  // lost after the sample at 10 s
  Store(2, 0.1, [](int, int) { return 2.0f; });
  Strips.DrawStripPoints(0, 2, 3);
  // The check is made at Y(-6) = 56, far below the 2 V trace at 24, so only the mark can colour
  // it.
  const int y = Y(-6);  // far from the trace
  // The mark is accepted on either of two rows, because its row depends on rounding.
  EXPECT_TRUE(ShowsColour(Shown(0), {X(10), y}, Qt::red) ||
              ShowsColour(Shown(0), {X(10), y + 1}, Qt::red));
  EXPECT_TRUE(ShowsColour(Shown(0), {X(25), y}, Qt::white));
  Buffers.RunActive = false;
  // A whole-strip redraw outside a run draws the gap again from GapTimes.
  Strips.RepaintStrip(0);
  EXPECT_TRUE(ShowsColour(Shown(0), {X(10), y}, Qt::red) ||
              ShowsColour(Shown(0), {X(10), y + 1}, Qt::red));
  Buffers.GapTimes.clear();
  // Once GapTimes is cleared, a full redraw leaves no red mark.
  Strips.RepaintStrip(0);
  EXPECT_FALSE(ShowsColour(Shown(0), {X(10), y}, Qt::red) ||
               ShowsColour(Shown(0), {X(10), y + 1}, Qt::red));
}

// A mark is drawn with its sample, at that sample's time, and again when the
// strip is redrawn whole; one ahead of the data waits for it.
TEST_F(ChannelStrips, MarksAreDrawnAtTheirSample) {
  Buffers.RunActive = true;
  Store(2, 0.1, [](int, int) { return 2.0f; });  // 0 and 10 s
  Strips.DrawStripPoints(0, 0, 1);
  // Placed for the next sample, reckoned at 15 s; stored at 20 s.
  Buffers.MarkTimes = {{15.0, "m", 2}};
  const int y = Y(-6);  // far from the trace
  auto markedAt = [&](double t) {
    const QImage image = Shown(0);
    return ShowsColour(image, {X(t), y}, Qt::blue);
  };
  // Sample 2 is not stored yet, so the mark is not drawn.
  EXPECT_FALSE(markedAt(20));
  Store(2, 0.1, [](int, int) { return 2.0f; });
  Strips.DrawStripPoints(0, 2, 3);
  EXPECT_TRUE(markedAt(20));
  EXPECT_FALSE(markedAt(15));
  Buffers.RunActive = false;
  // A full redraw places the mark at sample 2's time again.
  Strips.RepaintStrip(0);
  EXPECT_TRUE(markedAt(20));
  EXPECT_FALSE(markedAt(15));
}
