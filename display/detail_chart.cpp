// The one file that includes the chart library's header (it is costly to compile).
#include "display/detail_chart.h"

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "display/channel_colors.h"
#include "display/strip_mapping.h"
#include "support/locale_format.h"

// The detail line, read straight from the run buffers: only the samples of the
// visible time range are touched, every one of them when they are few for the
// pixels, else the lowest and highest of each pixel column.
class TRunBufferGraph : public QCPAbstractPlottable {
public:
  TRunBufferGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, const TRunBuffers& buffers)
      : QCPAbstractPlottable(keyAxis, valueAxis), Buffers(&buffers) {}

  // Only swaps the source; the caller asks for the replot.
  void Show(const TRunBuffers& buffers, int channel) {
    Buffers = &buffers;
    Channel = channel;
  }

  // A negative distance means clicks never select or hit the line.
  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
    const int n = Count();
    foundRange = n > 0;
    // Relies on TimeData ascending, so the first and last stored times are the key bounds.
    return foundRange ? QCPRange(Buffers->TimeData[0], Buffers->TimeData[size_t(n - 1)])
                      : QCPRange();
  }

  QCPRange getValueRange(bool& foundRange, QCP::SignDomain,
                         const QCPRange& inKeyRange) const override {
    // The default range, as RescaleLeftAxis passes it, stands for the whole series; any other
    // range is cut to its samples without neighbours.
    auto [from, to] = inKeyRange == QCPRange() ? std::pair(0, Count()) : Visible(inKeyRange, false);
    foundRange = false;
    QCPRange range;
    if (to <= from) return range;
    const float* v = Values();
    for (int k = from; k < to; ++k) {
      // Non-finite values are skipped so they never widen the axis. The first finite value seeds
      // the range, because expanding the default range would drag 0 in.
      if (!std::isfinite(v[k])) continue;
      if (!foundRange) range = QCPRange(v[k], v[k]);
      range.expand(v[k]);
      foundRange = true;
    }
    return range;
  }

protected:
  void draw(QCPPainter* painter) override {
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (!key || !value) return;
    const auto [from, to] = Visible(key->range(), true);
    if (to <= from) return;
    const double* t = Buffers->TimeData.data();
    const float* v = Values();
    // The axis rect's width in pixels, at least 1, sets how many columns may be drawn.
    const int columns = std::max(1, key->axisRect()->width());
    QPolygonF line;
    // With two or fewer samples per pixel column every sample is plotted. With a width of 800,
    // 1500 visible samples draw directly, but 30000 are reduced to columns.
    if (to - from <= 2 * columns) {
      line.reserve(to - from);
      for (int k = from; k < to; ++k) line << coordsToPixels(t[k], v[k]);
    } else {
      line.reserve(2 * columns + 4);
      // INT_MIN means no column is open yet, so close() adds nothing before the first sample.
      int column = INT_MIN;
      float lo = 0, hi = 0;
      auto close = [&] {
        if (column == INT_MIN) return;
        // Each column becomes a vertical segment from its low to its high, and the polyline links
        // it to the next column.
        line << QPointF(column, value->coordToPixel(lo))
             << QPointF(column, value->coordToPixel(hi));
      };
      for (int k = from; k < to; ++k) {
        // Clamping keeps floor() inside int range when a neighbour sample lies far off screen
        // under deep zoom.
        const double x = std::clamp(key->coordToPixel(t[k]), -1e6, 1e6);
        const int c = int(std::floor(x));
        if (c == column) {
          lo = std::min(lo, v[k]);
          hi = std::max(hi, v[k]);
          continue;
        }
        // A sample in a new pixel column closes the previous column and starts the new extremes
        // from itself.
        close();
        column = c;
        lo = hi = v[k];
      }
      // The last open column is closed here.
      close();
    }
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(line);
    // The marks are drawn after the line, so they lie on top of it.
    DrawMarks(painter, key);
  }

  // The run's marks in the visible range: a blue line and the label.
  void DrawMarks(QCPPainter* painter, QCPAxis* key) const {
    const QRect area = key->axisRect()->rect();
    painter->setPen(QPen(Qt::blue, 1));
    for (const TRunBuffers::TMarkTime& mark : Buffers->MarkTimes) {
      if (!key->range().contains(mark.Seconds)) continue;
      const double x = key->coordToPixel(mark.Seconds);
      painter->drawLine(QLineF(x, area.top(), x, area.bottom()));
      // The label sits 2 px right of its line and 12 px below the top of the axis rect.
      painter->drawText(QPointF(x + 2, area.top() + 12), mark.Label);
    }
  }

  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override {
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
  }

private:
  // Samples that can be shown: a channel without a buffer shows none.
  int Count() const {
    const size_t c = size_t(Channel);
    if (c >= Buffers->ChannelData.size()) return 0;
    // The count is the smallest of PointsStored (negative taken as 0), TimeData and the channel's
    // buffer, so indexes stay inside both vectors while a run is filling.
    const size_t n = std::min({size_t(std::max(Buffers->PointsStored, 0)), Buffers->TimeData.size(),
                               Buffers->ChannelData[c].size()});
    return int(n);
  }
  const float* Values() const { return Buffers->ChannelData[size_t(Channel)].data(); }

  // The index range of the samples inside range (TimeData ascends); with
  // neighbours, one sample beyond each end so the line runs to the border.
  std::pair<int, int> Visible(const QCPRange& range, bool neighbours) const {
    const int n = Count();
    const double* t = Buffers->TimeData.data();
    // lower_bound finds the first time at or after lower, and upper_bound the first after upper.
    // With times 0,1,2,3,4 and range 1.5..3 this gives 2..4, or 1..5 with neighbours.
    int from = int(std::lower_bound(t, t + n, range.lower) - t);
    int to = int(std::upper_bound(t, t + n, range.upper) - t);
    if (neighbours) {
      from = std::max(from - 1, 0);
      to = std::min(to + 1, n);
    }
    return {from, to};
  }

  // Not owned; ShowData can point it at other buffers.
  const TRunBuffers* Buffers;
  int Channel = 0;
};

namespace {
// Axis labels "###0.###": up to three decimals, trailing zeros dropped.
template <typename Base>
class TLabelTicker : public Base {
protected:
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    // Without this, -0.0001 would print "-0.000" and be trimmed to "-0".
    if (std::abs(tick) < 0.0005) tick = 0;
    QString text = NumberLocale().toString(tick, 'f', 3);
    const QString point = NumberLocale().decimalPoint();
    // Zeros are trimmed only after a decimal point, so 2.500 gives "2.5" and 3.000 gives "3",
    // while "100" keeps its zeros.
    if (text.contains(point)) {
      while (text.endsWith(QLatin1Char('0'))) text.chop(1);
      if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
  }
};

QSharedPointer<QCPAxisTickerFixed> TimeTicker(QCustomPlot* chart) {
  // Valid because the constructor installs a TLabelTicker<QCPAxisTickerFixed> on the x axis.
  return qSharedPointerCast<QCPAxisTickerFixed>(chart->xAxis->ticker());
}
}  // namespace

TDetailChart::TDetailChart(const TRunBuffers& buffers, QWidget* parent)
    : QWidget(parent), Buffers(&buffers) {
  setObjectName("Chart1");
  Chart = new QCustomPlot(this);
  Chart->setObjectName("Chart1Plot");
  Chart->setBackground(Qt::white);
  Chart->legend->setVisible(false);
  Chart->setLocale(NumberLocale());

  const QPen grid(QColor(192, 192, 192), 0, Qt::DotLine);
  QCPAxis* bottom = Chart->xAxis;
  // The step of 1 s holds only until SetDetailTimeAxis sets the window's increment.
  auto ticker = QSharedPointer<TLabelTicker<QCPAxisTickerFixed>>::create();
  ticker->setTickStep(1);
  // Zoomed far out, the step grows by whole multiples instead of crowding the axis.
  ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
  bottom->setTicker(ticker);
  bottom->setRange(0, 10);
  bottom->setLabel("Time (sec)");
  bottom->grid()->setPen(grid);
  QCPAxis* left = Chart->yAxis;
  left->setTicker(QSharedPointer<TLabelTicker<QCPAxisTicker>>::create());
  left->setLabel("Output voltage");
  left->grid()->setPen(grid);

  Series1 = new TRunBufferGraph(bottom, left, *Buffers);
  Series1->setName("Details");
  Series1->setAntialiased(false);
  Series1->setPen(QPen(ChannelColors[0]));

  // Dragging a rectangle zooms to it.
  Chart->setSelectionRectMode(QCP::srmZoom);
  Chart->selectionRect()->setPen(QPen(Qt::magenta));
  Chart->selectionRect()->setBrush(QBrush(Qt::magenta, Qt::DiagCrossPattern));

  // A child of the plot, so PlaceLabel can keep it in the plot's lower left corner.
  labSelChan = new QLabel("Chan 1", Chart);
  labSelChan->setObjectName("labSelChan");

  rgTimeAxis = new QGroupBox("Time axis", this);
  rgTimeAxis->setObjectName("rgTimeAxis");
  rbTime10s = new QRadioButton("10 sec", rgTimeAxis);
  rbTime1min = new QRadioButton("1 min", rgTimeAxis);
  auto* items = new QVBoxLayout(rgTimeAxis);
  items->addWidget(rbTime10s);
  items->addWidget(rbTime1min);
  TimeAxisGroup = new QButtonGroup(this);
  // The ids 0 and 1 match what TimeAxisItem returns.
  TimeAxisGroup->addButton(rbTime10s, 0);
  TimeAxisGroup->addButton(rbTime1min, 1);
  rbTime10s->setChecked(true);
  // idToggled fires for the button turned off as well as the one turned on; reacting only to
  // checked runs rgTimeAxisClick once per switch.
  connect(TimeAxisGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) rgTimeAxisClick();
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Chart, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(rgTimeAxis);
  side->addStretch(1);
  layout->addLayout(side);
  // Places the label before the first resize event.
  PlaceLabel();
}

TDetailChart::~TDetailChart() = default;

void TDetailChart::ShowData(const TRunBuffers& buffers) {
  Buffers = &buffers;
  // The channel is kept; only the source changes.
  Series1->Show(buffers, ShownChannel);
  DataChanged();
}

void TDetailChart::SelectDetailChannel(int Channel) {
  // Channels outside 0..MaxChannels-1 are ignored.
  if (Channel < 0 || Channel >= TRunBuffers::MaxChannels) return;
  ShownChannel = Channel;
  Series1->Show(*Buffers, Channel);
  labSelChan->setText(Format("Chan %d", {Channel + 1}));
  PlaceLabel();
  Series1->setPen(QPen(ChannelColors[size_t(Channel)]));
  // Until RunStarting turns AutoLeftAxis off, switching channel refits the left axis to the new
  // channel's values.
  if (AutoLeftAxis) RescaleLeftAxis();
  DataChanged();
}

void TDetailChart::SetDetailTimeAxis(double Minimum) {
  bool have = false;
  // have stays false for an empty series, and DetailTimeWindow is told so.
  const double newest = Series1->getKeyRange(have, QCP::sdBoth).upper;
  const TDetailWindow w = DetailTimeWindow(Minimum, TimeAxisItem(), have, newest);
  Chart->xAxis->setRange(w.Min, w.Max);
  TimeTicker(Chart)->setTickStep(w.Increment);
  DataChanged();
}

void TDetailChart::rgTimeAxisClick() {
  // Switching between 10 s and 1 min keeps the window's current start.
  SetDetailTimeAxis(Chart->xAxis->range().lower);
}

void TDetailChart::RunStarting(double voltsLow, double voltsHigh) {
  // From here on the left axis keeps the span given, whatever the channel holds.
  AutoLeftAxis = false;
  Chart->yAxis->setRange(voltsLow, voltsHigh);
  Chart->xAxis->setRangeLower(0);
  SetDetailTimeAxis(0);
}

void TDetailChart::FollowNewest(double newest) {
  const QCPRange r = Chart->xAxis->range();
  // The view scrolls only once the newest sample passes the right edge, and keeps its span: a
  // range of 0..10 with the newest at 12.3 becomes 2.3..12.3.
  if (newest > r.upper) Chart->xAxis->setRange(newest - r.size(), newest);
  DataChanged();
}

void TDetailChart::DataChanged() {
  // A queued replot merges many stored blocks into one repaint per turn of the event loop.
  Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TDetailChart::ReplotNow() {
  Chart->replot(QCustomPlot::rpImmediateRefresh);
}

bool TDetailChart::HasPoints() const {
  bool found = false;
  Series1->getKeyRange(found, QCP::sdBoth);
  return found;
}

std::optional<TInspectRequest> TDetailChart::InspectHandOver() const {
  bool have = false;
  const double newest = Series1->getKeyRange(have, QCP::sdBoth).upper;
  // Without a stored sample there is nothing to inspect.
  if (!have) return std::nullopt;
  const TInspectStretch s = InspectStretch(newest);
  const TAxisRange x = BottomAxisRange();
  const TAxisRange y = LeftAxisRange();
  TInspectRequest r;
  // The name is built from the data file's name (empty when no callback is set) and the visible
  // time range.
  r.Name = InspectName(DataFileName ? DataFileName() : QString(), x.Min, x.Max);
  r.TimeStart = s.TimeStart;
  r.TimeEnd = s.TimeEnd;
  r.VoltMin = y.Min;
  r.VoltMax = y.Max;
  return r;
}

TAxisRange TDetailChart::BottomAxisRange() const {
  return {Chart->xAxis->range().lower, Chart->xAxis->range().upper};
}

double TDetailChart::BottomAxisIncrement() const {
  return TimeTicker(Chart)->tickStep();
}

TAxisRange TDetailChart::LeftAxisRange() const {
  return {Chart->yAxis->range().lower, Chart->yAxis->range().upper};
}

void TDetailChart::SetBottomAxisRange(double min, double max) {
  Chart->xAxis->setRange(min, max);
  DataChanged();
}

QString TDetailChart::BottomAxisTitle() const {
  return Chart->xAxis->label();
}

QString TDetailChart::LeftAxisTitle() const {
  return Chart->yAxis->label();
}

QColor TDetailChart::SeriesColor() const {
  return Series1->pen().color();
}

int TDetailChart::TimeAxisItem() const {
  // Anything but "1 min" counts as item 0.
  return rbTime1min->isChecked() ? 1 : 0;
}

void TDetailChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceLabel();
}

void TDetailChart::PlaceLabel() {
  labSelChan->adjustSize();
  // Keeps the label 4 px in from the plot's left and bottom edges.
  labSelChan->move(4, Chart->height() - labSelChan->height() - 4);
}

void TDetailChart::RescaleLeftAxis() {
  bool found = false;
  const QCPRange r = Series1->getValueRange(found, QCP::sdBoth, QCPRange());
  // When no finite value exists the axis keeps its range.
  if (!found) return;
  // A flat channel has a zero span, so the axis is widened by 1 on each side: all values at 2.0
  // give 1.0..3.0.
  if (r.size() > 0)
    Chart->yAxis->setRange(r);
  else
    Chart->yAxis->setRange(r.lower - 1, r.upper + 1);
}
