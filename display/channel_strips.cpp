/*
 * Draws the run's channel strips and the time scale under them, each on a TPaintBox that keeps an
 * off-screen canvas image and copies it to the screen when painted. Each stored block is added to
 * a canvas by DrawStripPoints, which continues the line from the channel's LastPenPos;
 * RepaintStrip clears a canvas and redraws the whole strip window. While a run is active, paint
 * events never redraw a stale strip themselves: they flag it in StripWindow.NeedsRedraw, and
 * BlockStored repairs one flagged strip after each block, with a detail-channel choice deferred
 * the same way. Strips are found through their "Tag" property, so CreateStrips must run before any
 * drawing reaches them.
 */
#include "display/channel_strips.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "display/channel_colors.h"
#include "display/detail_chart.h"
#include "support/locale_format.h"

namespace {
// Sets the name and the "Tag" property that TagOf, FindStripBox and ArrangeStrips look up, and
// returns the control so creation and tagging fit in one expression.
template <typename T>
T* Tagged(T* control, const QString& name, int tag) {
  control->setObjectName(name);
  control->setProperty("Tag", tag);
  return control;
}

// Each inner vector is a separate polyline, so a break in the strip leaves a gap; a line with one
// point is skipped, and a null canvas (a box with no size) gets nothing.
void DrawLines(QImage& canvas, int channel, const std::vector<std::vector<QPoint>>& lines) {
  if (canvas.isNull()) return;
  QPainter p(&canvas);
  p.setPen(QPen(ChannelColors[size_t(channel)], 1));
  p.setBrush(Qt::white);
  for (const std::vector<QPoint>& line : lines)
    if (line.size() > 1) p.drawPolyline(line.data(), int(line.size()));
}
// Gaps (samples the program knows were lost) as a dashed red line across the strip.
void DrawGapMarks(QImage& canvas, const TStripMapping& m, const std::vector<double>& gaps,
                  double from, double to) {
  // A gap is drawn only if it lies in the requested time span and inside the mapping's time range,
  // so that X never places it off the strip.
  if (canvas.isNull() || !m.Valid) return;
  QPainter p(&canvas);
  p.setPen(QPen(Qt::red, 1, Qt::DashLine));
  for (double t : gaps) {
    if (t < from || t > to || t < m.TimeFrom || t > m.TimeTo) continue;
    const int x = m.X(t);
    p.drawLine(x, m.PixTop, x, m.PixBottom);
  }
}
// Marks as a blue line with their label at the top of the strip: those of the
// samples first..last (all when last < 0), at their sample's time.
void DrawMarks(QImage& canvas, const TStripMapping& m, const TRunBuffers& buffers, qint64 first,
               qint64 last) {
  if (canvas.isNull() || !m.Valid) return;
  QPainter p(&canvas);
  p.setPen(QPen(Qt::blue, 1));
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  // Clamped to the time array's length so that the TimeData index below stays in range even if
  // PointsStored runs ahead of it.
  const qint64 stored = qMin<qint64>(buffers.PointsStored, qint64(buffers.TimeData.size()));
  for (const TRunBuffers::TMarkTime& mark : buffers.MarkTimes) {
    if (last >= 0 && (mark.Sample < first || mark.Sample > last)) continue;
    // A mark is drawn with its sample; one ahead of the data waits for it.
    if (mark.Sample >= stored) continue;
    // A mark with a negative sample has no sample time and uses its own Seconds instead.
    const double t = mark.Sample >= 0 ? buffers.TimeData[size_t(mark.Sample)] : mark.Seconds;
    if (t < m.TimeFrom || t > m.TimeTo) continue;
    const int x = m.X(t);
    p.drawLine(x, m.PixTop, x, m.PixBottom);
    p.drawText(x + 2, m.PixTop + 9, mark.Label);
  }
}
}  // namespace

// ---- paint box ----------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

// Returns true only when a new canvas was made, because there was none or the widget's size
// changed; that canvas starts white and stale, since the old picture is gone. An empty widget gets
// a null image.
bool TPaintBox::FitCanvas() {
  if (!Canvas.isNull() && Canvas.size() == size()) return false;
  Canvas = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
  Canvas.fill(Qt::white);
  CanvasStale = true;
  return true;
}

// Paint handlers call Changed from inside paintEvent; an update requested there would schedule one
// more paint after every paint.
void TPaintBox::Changed() {
  if (!Painting) update();
}

// OnPaint runs first so that it can refresh the canvas and set ShowCanvas before the exposed
// rectangle is copied to the screen.
void TPaintBox::paintEvent(QPaintEvent* event) {
  Painting = true;
  if (OnPaint) OnPaint(*this);
  Painting = false;
  if (!ShowCanvas || Canvas.isNull()) return;
  QPainter p(this);
  p.drawImage(event->rect(), Canvas, event->rect());
}

// Returns -1 for a null or untagged control; the scale panel and box carry 0 and the strips carry
// 1 to Count.
int TagOf(const QObject* control) {
  const QVariant tag = control ? control->property("Tag") : QVariant();
  return tag.isValid() ? tag.toInt() : -1;
}

// ---- strips -------------------------------------------------------------------

TChannelStrips::TChannelStrips(const TRunBuffers& buffers, TDetailChart* detail, QWidget* parent)
    : QWidget(parent), Buffers(&buffers), Detail(detail) {
  setObjectName("pnCharts");
  // (-1, -1) means no previous point, so the next path starts afresh instead of joining an old
  // one.
  LastPenPos.fill(QPoint(-1, -1));
}

// Points the strips at another set of buffers and marks every canvas stale, so that the next paint
// of each strip redraws it from the new data.
void TChannelStrips::ShowData(const TRunBuffers& buffers) {
  Buffers = &buffers;
  StripWindow.Reset();
  PendingDetailChannel = -1;
  LastPenPos.fill(QPoint(-1, -1));
  for (int n = 1; n <= Strips; ++n) {
    if (TPaintBox* box = FindStripBox(n)) {
      box->CanvasStale = true;
      box->update();
    }
  }
  if (TimeAxisBox) TimeAxisBox->update();
}

void TChannelStrips::CreateStrips(int Count) {
  ClearStrips();
  Count = std::clamp(Count, 0, int(TRunBuffers::MaxChannels));
  // Created in the order of the original top-aligned panels: the scale first,
  // then the strips from the last channel to the first.
  auto* scale = Tagged(new QWidget(this), "pnChart_Scale", 0);
  TimeAxisBox = Tagged(new TPaintBox(scale), "pbChart_Scale", 0);
  TimeAxisBox->OnPaint = [this](TPaintBox& box) { pbChartAxisPaint(&box); };
  for (int n = Count; n >= 1; --n) {
    auto* panel = Tagged(new QWidget(this), Format("pnChart_%d", {n}), n);
    auto* button =
        Tagged(new QPushButton(Format("ch%d", {n}), panel), Format("bnChart_%d", {n}), n);
    connect(button, &QPushButton::clicked, this, [this, button] { bnChartNNClick(button); });
    auto* box = Tagged(new TPaintBox(panel), Format("pbChart_%d", {n}), n);
    box->OnPaint = [this](TPaintBox& b) { pbChartPaint(&b); };
  }
  Strips = Count;
  LastPenPos.fill(QPoint(-1, -1));
  ArrangeStrips();
  // Widgets created after their parent is shown stay hidden until shown explicitly.
  for (QWidget* child : findChildren<QWidget*>()) child->setVisible(true);
}

void TChannelStrips::ClearStrips() {
  // Nulled first because the scale panel, deleted below, owns the axis box.
  TimeAxisBox = nullptr;
  Strips = 0;
  const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (qsizetype i = controls.size() - 1; i >= 0; --i) delete controls[i];
}

TPaintBox* TChannelStrips::FindStripBox(int Number) const {
  for (const QWidget* panel : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    for (TPaintBox* box : panel->findChildren<TPaintBox*>(Qt::FindDirectChildrenOnly))
      if (TagOf(box) == Number) return box;
  return nullptr;
}

void TChannelStrips::ArrangeStrips() {
  const int w = width();
  // Each strip gets an equal share of the height left above the scale; for example a height of
  // 300, a ScaleHeight of 60 and 4 strips give 60 pixels each, and the scale then starts at y 240.
  const int h = Strips > 0 ? std::max(0, (height() - ScaleHeight) / Strips) : 0;
  for (QWidget* panel : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const int tag = TagOf(panel);
    if (tag == 0) {
      panel->setGeometry(0, Strips * h, w, ScaleHeight);
      if (TimeAxisBox) TimeAxisBox->setGeometry(0, 0, w, ScaleHeight);
      continue;
    }
    if (tag < 0) continue;
    panel->setGeometry(0, (tag - 1) * h, w, h);
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<TPaintBox*>(control))
        control->setGeometry(ButtonWidth, 0, std::max(0, w - ButtonWidth), h);
      else
        control->setGeometry(0, 0, ButtonWidth, h);
    }
  }
}

void TChannelStrips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeStrips();
}

// The number of samples of channel c that can be indexed: the smallest of the stored count (0 when
// negative), the time array's length and the channel array's length.
int TChannelStrips::Readable(int c) const {
  if (c < 0 || c >= TRunBuffers::MaxChannels) return 0;
  const size_t n = std::min({size_t(std::max(Buffers->PointsStored, 0)), Buffers->TimeData.size(),
                             Buffers->ChannelData[size_t(c)].size()});
  return int(n);
}

TPaintBox* TChannelStrips::PrepareStripMapping(int Channel, TStripMapping& Mapping) {
  TPaintBox* box = FindStripBox(Channel + 1);
  if (!box) return nullptr;
  double low = -10, high = 10;
  // Without callbacks the span is -10 to 10 and the recording time 0.
  if (GetVoltageSpan) GetVoltageSpan(low, high);
  Mapping =
      MakeStripMapping(StripWindow.Start, StripWindow.End, RecTimeHours ? RecTimeHours() : 0.0, low,
                       high, box->width(), box->height());
  return box;
}

void TChannelStrips::DrawStripPoints(int Channel, int First, int Last) {
  if (First > Last || Channel < 0 || Channel >= TRunBuffers::MaxChannels) return;
  TStripMapping m;
  TPaintBox* box = PrepareStripMapping(Channel, m);
  if (!box) return;
  QPoint& pen = LastPenPos[size_t(Channel)];
  // Starting at or before sample 0 restarts the line, forgetting the pen.
  if (First <= 0) {
    First = 0;
    pen = QPoint(-1, -1);
  }
  // Drawn from the first sample on, a new canvas shows the buffers as they are.
  if (box->FitCanvas() && First == 0) box->CanvasStale = false;
  Last = std::min(Last, Readable(Channel) - 1);
  if (First > Last) return;
  const std::vector<QPoint> path = StripPointsPath(
      m, Buffers->TimeData.data(), Buffers->ChannelData[size_t(Channel)].data(), First, Last, pen);
  if (path.empty()) return;
  DrawLines(box->Canvas, Channel, {path});
  const double* t = Buffers->TimeData.data();
  // The gap span runs from the previous sample's time, so a gap that falls between two blocks is
  // drawn with the later one; the very first block starts at 0.
  DrawGapMarks(box->Canvas, m, Buffers->GapTimes, First > 0 ? t[First - 1] : 0.0, t[Last]);
  DrawMarks(box->Canvas, m, *Buffers, First, Last);
  // The path's end becomes the pen so that the next block's line joins this one.
  pen = path.back();
  box->Changed();
}

// A channel with no data is left as it is; otherwise the canvas is cleared and marked current even
// when nothing readable or no valid mapping follows.
void TChannelStrips::RepaintStrip(int Channel) {
  if (Channel < 0 || Channel >= TRunBuffers::MaxChannels ||
      Buffers->ChannelData[size_t(Channel)].empty())
    return;
  TStripMapping m;
  TPaintBox* box = PrepareStripMapping(Channel, m);
  if (!box) return;
  box->FitCanvas();
  box->Canvas.fill(Qt::white);
  box->CanvasStale = false;
  box->Changed();
  const int n = Readable(Channel);
  if (n <= 0 || !m.Valid) return;
  const TStripRedraw r =
      StripRedraw(m, Buffers->TimeData.data(), Buffers->ChannelData[size_t(Channel)].data(), n,
                  StripWindow.Start, StripWindow.End);
  DrawLines(box->Canvas, Channel, r.Lines);
  DrawGapMarks(box->Canvas, m, Buffers->GapTimes, StripWindow.Start, StripWindow.End);
  DrawMarks(box->Canvas, m, *Buffers, 0, -1);
  LastPenPos[size_t(Channel)] = r.LastPen;
}

// Repairs at most one flagged strip per call, so one block never pays for redrawing every strip; a
// deferred detail channel is handled only when no strip is waiting.
void TChannelStrips::ServicePendingRedraws() {
  const int count = std::min(Buffers->ChannelCount, int(TRunBuffers::MaxChannels));
  for (int c = 0; c < count; ++c) {
    if (!StripWindow.NeedsRedraw[size_t(c)]) continue;
    RepaintStrip(c);
    StripWindow.NeedsRedraw[size_t(c)] = false;
    return;
  }
  if (PendingDetailChannel >= 0) {
    const int channel = PendingDetailChannel;
    PendingDetailChannel = -1;
    if (Detail) Detail->SelectDetailChannel(channel);
  }
}

void TChannelStrips::pbChartPaint(TPaintBox* Sender) {
  if (!Sender) return;
  // Before any sample is stored the box shows only its own background.
  if (Buffers->PointsStored <= 0) {
    Sender->ShowCanvas = false;
    return;
  }
  const int c = TagOf(Sender) - 1;
  if (!Sender->Current()) {
    if (Buffers->RunActive) {
      // The data handler redraws it between two blocks; meanwhile the old image stays.
      if (c >= 0 && c < TRunBuffers::MaxChannels) StripWindow.NeedsRedraw[size_t(c)] = true;
    } else {
      RepaintStrip(c);
    }
  }
  // During a run the old picture stays on screen even when stale, until ServicePendingRedraws
  // redraws it.
  Sender->ShowCanvas = Sender->Current() || Buffers->RunActive;
}

// The scale is redrawn in full on every call; TimeScaleLayout places ticks and labels using the
// width of each label text in this font.
void TChannelStrips::pbChartAxisPaint(TPaintBox* Sender) {
  if (!Sender) return;
  Sender->FitCanvas();
  Sender->CanvasStale = false;
  Sender->ShowCanvas = true;
  Sender->Changed();
  if (Sender->Canvas.isNull()) return;
  QPainter p(&Sender->Canvas);
  p.fillRect(Sender->Canvas.rect(), Qt::white);
  p.setFont(QFont("Arial", 9));
  const QFontMetrics metrics = p.fontMetrics();
  const TTimeScaleLayout layout = TimeScaleLayout(
      StripWindow.Start, StripWindow.End, RecTimeHours ? RecTimeHours() : 0.0, Sender->width(),
      [&](const QString& s) { return metrics.horizontalAdvance(s); });
  if (!layout.Valid) return;
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(layout.Left, 2, layout.Right, 2);
  for (const TScaleTick& tick : layout.Ticks) {
    p.drawLine(tick.X, 2, tick.X, 6);
    p.drawText(QPoint(tick.LabelLeft, 6 + metrics.ascent()), tick.Text);
  }
}

// Picks the channel for the detail chart; during a run the choice waits for ServicePendingRedraws,
// between two blocks.
void TChannelStrips::bnChartNNClick(QObject* Sender) {
  const int c = TagOf(Sender) - 1;
  if (Buffers->PointsStored <= 0 || c < 0 || c >= TRunBuffers::MaxChannels ||
      Buffers->ChannelData[size_t(c)].empty())
    return;
  if (Buffers->RunActive)
    PendingDetailChannel = c;
  else if (Detail)
    Detail->SelectDetailChannel(c);
}

// Blanks every strip and marks it current, so that paints at the start of a run show white strips
// instead of queuing redraws.
void TChannelStrips::RunStarting() {
  StripWindow.Reset();
  LastPenPos.fill(QPoint(-1, -1));
  for (int n = 1; n <= Strips; ++n) {
    TPaintBox* box = FindStripBox(n);
    if (!box) continue;
    box->FitCanvas();
    box->Canvas.fill(Qt::white);
    box->CanvasStale = false;
    box->Changed();
  }
  if (TimeAxisBox) pbChartAxisPaint(TimeAxisBox);
}

// Order matters: the window follows the newest time first, which can flag strips and needs the
// scale redrawn, then the detail chart follows, the new samples are drawn, and last one pending
// redraw is serviced.
void TChannelStrips::BlockStored(int first, int last) {
  if (first < 0 || last < first || last >= int(Buffers->TimeData.size())) return;
  const double newest = Buffers->TimeData[size_t(last)];
  const int count = std::min(Buffers->ChannelCount, int(TRunBuffers::MaxChannels));
  if (StripWindow.Follow(newest, count) && TimeAxisBox) pbChartAxisPaint(TimeAxisBox);
  if (Detail) Detail->FollowNewest(newest);
  for (int c = 0; c < count; ++c) DrawStripPoints(c, first, last);
  ServicePendingRedraws();
}

void TChannelStrips::RecTimeChanged() {
  if (TimeAxisBox) TimeAxisBox->update();
  // The strips' time scale follows the recording time too: their pictures are
  // out of date, and a paint alone would show them again as they are.
  for (int n = 1; n <= Strips; ++n) {
    if (TPaintBox* box = FindStripBox(n)) {
      box->CanvasStale = true;
      box->update();
    }
  }
}
