// The second file that includes the chart library's header (it is costly to compile).
#include "display/stretch_window.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/seams.h"
#include "support/locale_format.h"
#include "support/window_placement.h"

namespace {

// The window's object name and the settings section its placement is saved under.
const QString kSection = QStringLiteral("frmInspect");

// Shows the wait cursor for its scope and restores it when destroyed. It cannot be copied, so each
// set is undone exactly once.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

// Axis labels "###0.###": up to three decimals, trailing zeros dropped.
template <typename Base>
class TLabelTicker : public Base {
protected:
  // Ignores the chart's locale and format arguments and uses NumberLocale. For example, 2.500
  // gives "2.5" and 3.000 gives "3". Values under 0.0005 become 0, so -0.0003 shows as "0" and not
  // "-0".
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    if (std::abs(tick) < 0.0005) tick = 0;
    QString text = NumberLocale().toString(tick, 'f', 3);
    const QString point = NumberLocale().decimalPoint();
    // Trailing zeros are stripped only after a decimal point, so "100" stays "100".
    if (text.contains(point)) {
      while (text.endsWith(QLatin1Char('0'))) text.chop(1);
      if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
  }
};

// The step between the ticks of the last drawing; 0 when it drew fewer than two.
double TickStep(const QCPAxis* axis) {
  // Reads the ticks the chart computed on its last replot, so the value lags behind a range change
  // until the next drawing.
  const QVector<double> ticks = axis->tickVector();
  return ticks.size() >= 2 ? ticks[1] - ticks[0] : 0;
}

// Copies the stretch into the graph. The final true tells the chart the keys are already in order,
// so it skips sorting them.
void SetSeries(QCPGraph* graph, const TInspectPoints& p) {
  graph->setData(QVector<double>(p.X.begin(), p.X.end()), QVector<double>(p.Y.begin(), p.Y.end()),
                 true);
}

// The picture's creator: another program's name, version and date, fixed
// texts that do not follow this program's version.
QString CreatorText() {
  return QStringLiteral("Tavrin+a") + QStringLiteral(" v") + QStringLiteral("01.30") +
         QStringLiteral(" (") + QStringLiteral("13-04-2016") + QStringLiteral(")");
}

}  // namespace

// Two auto-repeating arrow buttons. Each click calls OnClick with true for the up or right button,
// and does nothing while OnClick is empty.
TUpDown::TUpDown(const QString& name, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  const bool vertical = orientation == Qt::Vertical;
  Up = new QToolButton(this);
  Down = new QToolButton(this);
  Up->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
  Down->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
  QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The upper or right button is "up".
  layout->addWidget(vertical ? Up : Down);
  layout->addWidget(vertical ? Down : Up);
  for (QToolButton* b : {Up, Down}) {
    b->setAutoRepeat(true);
    // Ignored size policies let both buttons share the fixed size set below.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    connect(b, &QToolButton::clicked, this, [this, b] {
      if (OnClick) OnClick(b == Up);
    });
  }
  setFixedSize(vertical ? QSize(22, 37) : QSize(37, 17));
}

// Builds the toolbar, chart, up-down controls and status bar, then calls FormCreate to restore the
// saved placement. The window deletes itself when it is closed.
TfrmInspect::TfrmInspect(QWidget* parent) : QMainWindow(parent) {
  setObjectName(kSection);
  setWindowTitle(QStringLiteral("Inspect"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Uses that font family at 8 points only where it is installed. Otherwise the default font
  // stays.
  if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
    setFont(QFont(QStringLiteral("Tahoma"), 8));

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  addToolBar(ToolBar1);
  // Captions show where the icon theme lacks the image.
  bnCopy = AddButton("bnCopy", "Copy", "Copy to clipboard", "edit-copy", nullptr);
  // bnCopy has no click handler of its own; its three actions are reached through this menu.
  puCopy = new QMenu(this);
  puCopy->setObjectName("puCopy");
  // The platform's vector format takes the place of the enhanced metafile.
  miCopyasEnhancedMetaFileEMF1 = puCopy->addAction(QStringLiteral("Copy as SVG (vector)"));
  miCopyasEnhancedMetaFileEMF1->setObjectName("miCopyasEnhancedMetaFileEMF1");
  miCopyasBMP1 = puCopy->addAction(QStringLiteral("Copy as BMP"));
  miCopyasBMP1->setObjectName("miCopyasBMP1");
  // Despite its object name, this action saves a file rather than copying to the clipboard.
  miCopyasPNG1 = puCopy->addAction(QStringLiteral("Save as PNG"));
  miCopyasPNG1->setObjectName("miCopyasPNG1");
  bnCopy->setMenu(puCopy);
  bnCopy->setPopupMode(QToolButton::MenuButtonPopup);
  connect(miCopyasEnhancedMetaFileEMF1, &QAction::triggered, this,
          &TfrmInspect::miCopyasEnhancedMetaFileEMF1Click);
  connect(miCopyasBMP1, &QAction::triggered, this, &TfrmInspect::miCopyasBMP1Click);
  connect(miCopyasPNG1, &QAction::triggered, this, &TfrmInspect::miCopyasPNG1Click);
  bnSave = AddButton("bnSave", "Save", "Save as .txt file (ASCII)", "document-save",
                     &TfrmInspect::bnSaveClick);
  bnClose =
      AddButton("bnClose", "Close", "Close window", "window-close", &TfrmInspect::bnCloseClick);
  // Adds a separator and a bold caption that heads the following group of buttons.
  auto boldLabel = [this](const QString& text) {
    ToolBar1->addSeparator();
    auto* label = new QLabel(text, ToolBar1);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    ToolBar1->addWidget(label);
  };
  boldLabel(QStringLiteral(" X"));
  bnZoomInX = AddButton("bnZoomInX", "+", "Zoom in", "zoom-in", &TfrmInspect::bnZoomInXClick);
  bnZoomOutX = AddButton("bnZoomOutX", "-", "Zoom out", "zoom-out", &TfrmInspect::bnZoomOutXClick);
  bnAutoScaleX = AddButton("bnAutoScaleX", "Auto", "Auto-scale", "zoom-fit-best",
                           &TfrmInspect::bnAutoScaleXClick);
  boldLabel(QStringLiteral(" Y"));
  bnZoomInY = AddButton("bnZoomInY", "+", "Zoom in", "zoom-in", &TfrmInspect::bnZoomInYClick);
  bnZoomOutY = AddButton("bnZoomOutY", "-", "Zoom out", "zoom-out", &TfrmInspect::bnZoomOutYClick);
  bnAutoScaleY = AddButton("bnAutoScaleY", "Auto", "Auto-scale", "zoom-fit-best",
                           &TfrmInspect::bnAutoScaleYClick);

  chInspect = new QCustomPlot(this);
  chInspect->setObjectName("chInspect");
  chInspect->setBackground(Qt::white);
  chInspect->legend->setVisible(false);
  chInspect->setLocale(NumberLocale());
  const QPen grid(QColor(192, 192, 192), 0, Qt::DotLine);
  QCPAxis* bottom = chInspect->xAxis;
  auto ticker = QSharedPointer<TLabelTicker<QCPAxisTickerFixed>>::create();
  // The bottom axis starts from a fixed tick step of one second.
  ticker->setTickStep(1);
  // Zoomed out, the step grows by whole multiples instead of crowding the axis.
  ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
  bottom->setTicker(ticker);
  // Starting ranges, used until LoadStretch sets its own.
  bottom->setRange(0, 30);
  bottom->setLabel(QStringLiteral("Time (sec)"));
  bottom->grid()->setPen(grid);
  QCPAxis* left = chInspect->yAxis;
  left->setTicker(QSharedPointer<TLabelTicker<QCPAxisTicker>>::create());
  left->setRange(-5, 5);
  left->setLabel(QStringLiteral("Output Voltage"));
  left->grid()->setPen(grid);
  LineSeries1 = chInspect->addGraph(bottom, left);
  LineSeries1->setName(QStringLiteral("Details"));
  LineSeries1->setPen(QPen(Qt::black));
  // Drawn without antialiasing, one pixel wide.
  LineSeries1->setAntialiased(false);
  // Dragging a rectangle zooms the chart to it.
  chInspect->setSelectionRectMode(QCP::srmZoom);
  chInspect->selectionRect()->setPen(QPen(Qt::red));
  chInspect->selectionRect()->setBrush(QBrush(Qt::magenta, Qt::BDiagPattern));
  // After every replot the point count and the tick steps for scrolling are refreshed.
  connect(chInspect, &QCustomPlot::afterReplot, this, &TfrmInspect::chInspectAfterDraw);
  setCentralWidget(chInspect);

  // Room outside the axis titles for the up-down controls that lie on the chart's edges.
  bottom->setPadding(20);
  left->setPadding(24);
  // The up-down controls are children of the chart. The event filter below moves them on every
  // resize of the chart.
  udY = new TUpDown("udY", Qt::Vertical, chInspect);
  udY->OnClick = [this](bool up) { udYChangingEx(up); };
  udX = new TUpDown("udX", Qt::Horizontal, chInspect);
  udX->OnClick = [this](bool up) { udXChangingEx(up); };
  chInspect->installEventFilter(this);

  statusBar()->setObjectName("sbInfo");
  spInfo = new QLabel(statusBar());
  spInfo->setObjectName("spInfo");
  spPoints = new QLabel(statusBar());
  spPoints->setObjectName("spPoints");
  // Keeps the points pane wide enough that changing counts do not shift the status bar.
  spPoints->setMinimumWidth(188);
  statusBar()->addWidget(spInfo, 1);
  statusBar()->addPermanentWidget(spPoints);

  // The default size is set before FormCreate, so a saved placement replaces it.
  resize(758, 548);
  FormCreate();
}

TfrmInspect::~TfrmInspect() {
  FormDestroy();
}

QToolButton* TfrmInspect::AddButton(const QString& name, const QString& caption,
                                    const QString& hint, const QString& iconName,
                                    void (TfrmInspect::*handler)()) {
  auto* button = new QToolButton(ToolBar1);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(hint);
  button->setIcon(QIcon::fromTheme(iconName));
  button->setAutoRaise(true);
  ToolBar1->addWidget(button);
  // A null handler leaves the button unconnected.
  if (handler) connect(button, &QToolButton::clicked, this, handler);
  return button;
}

void TfrmInspect::FormCreate() {
  spInfo->clear();
  RestoreWindowPlacement(*this, kSection, 0, 0);
}

void TfrmInspect::FormDestroy() {
  // A destructor must not raise: a settings file that refuses the write is reported instead.
  try {
    SaveWindowPlacement(*this, kSection);
  } catch (const std::exception& e) {
    Seams().Errors->Report(ErrorMessage(e));
  }
}

bool TfrmInspect::eventFilter(QObject* watched, QEvent* event) {
  // The event is always passed on, so the chart still handles its own resize.
  if (watched == chInspect && event->type() == QEvent::Resize) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TfrmInspect::FormResize() {
  // udY is centred on the left edge; udX is centred on the bottom edge, 2 pixels above it.
  udY->move(0, chInspect->height() / 2 - udY->height() / 2);
  udX->move(chInspect->width() / 2 - udX->width() / 2, chInspect->height() - udX->height() - 2);
}

void TfrmInspect::LoadStretch(const QString& Name, const TRunBuffers& Source, int Channel,
                              bool DrawAllPoints, double XMin, double XMax, double YMin,
                              double YMax) {
  // The window title changes even when the stretch turns out empty; the chart title keeps its old
  // text in that case.
  FInspectName = Name;
  setWindowTitle(QStringLiteral("Inspect: ") + Name);
  Stretch = {};
  LineSeries1->data()->clear();
  // n is the smallest of PointsStored (a negative count counts as 0) and the lengths of both
  // buffers. An invalid channel or empty buffers leave an empty chart.
  size_t n = 0;
  if (Channel >= 0 && Channel < TRunBuffers::MaxChannels)
    n = std::min({size_t(std::max(Source.PointsStored, 0)), Source.TimeData.size(),
                  Source.ChannelData[size_t(Channel)].size()});
  if (n == 0) {
    chInspect->replot(QCustomPlot::rpQueuedReplot);
    return;
  }
  // Adaptive sampling thins the drawn points unless every point was asked for.
  LineSeries1->setAdaptiveSampling(!DrawAllPoints);
  {
    THourglass hourglass;
    Stretch = CopyStretch(Source.TimeData.data(), Source.ChannelData[size_t(Channel)].data(),
                          int(n), XMin, XMax);
    SetSeries(LineSeries1, Stretch);
  }
  // The title element is created once, in a new top row of the layout, and is only retitled on
  // later loads.
  if (!Title) {
    chInspect->plotLayout()->insertRow(0);
    QFont font = chInspect->font();
    font.setBold(true);
    Title = new QCPTextElement(chInspect, Name, font);
    chInspect->plotLayout()->addElement(0, 0, Title);
  } else {
    Title->setText(Name);
  }
  chInspect->xAxis->setRange(XMin, XMax);
  // A Y range of 0..0 means fitting the value axis to the data.
  if (YMin == 0 && YMax == 0)
    LineSeries1->rescaleValueAxis();
  else
    chInspect->yAxis->setRange(YMin, YMax);
  // A queued replot merges with other replots asked for in the same event loop pass.
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmInspect::ReplotNow() {
  // Redraws at once rather than waiting for the event loop.
  chInspect->replot(QCustomPlot::rpImmediateRefresh);
}

void TfrmInspect::chInspectAfterDraw() {
  spPoints->setText(PointsPaneText(Visible().Count, Stretch.Count()));
  // These steps are what the up-down controls scroll by, so scrolling follows the tick spacing as
  // last drawn.
  FXIncrement = TickStep(chInspect->xAxis);
  FYIncrement = TickStep(chInspect->yAxis);
}

void TfrmInspect::ZoomAxis(bool bottom, int percent) {
  QCPAxis* axis = bottom ? chInspect->xAxis : chInspect->yAxis;
  const TAxisSpan span = ZoomSpan({axis->range().lower, axis->range().upper}, percent);
  axis->setRange(span.Min, span.Max);
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmInspect::bnAutoScaleXClick() {
  // Fits the time axis to the data held in the graph.
  LineSeries1->rescaleKeyAxis();
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmInspect::bnAutoScaleYClick() {
  LineSeries1->rescaleValueAxis();
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmInspect::udXChangingEx(bool Up) {
  // Shift is treated as not held when no keyboard seam is set. Only the X control passes it on.
  const bool shift = Seams().Keyboard && Seams().Keyboard->ShiftHeld();
  SetBottomAxisRange(ScrollSpan(BottomAxisRange(), FXIncrement, Up, shift));
}

void TfrmInspect::udYChangingEx(bool Up) {
  SetLeftAxisRange(ScrollSpan(LeftAxisRange(), FYIncrement, Up, false));
}

void TfrmInspect::bnSaveClick() {
  const TVisiblePoints v = Visible();
  // The question is asked only above ExportQuestionLimit. A refusal returns without writing
  // anything.
  if (v.Count > ExportQuestionLimit && !Seams().Dialogs->Confirm(ExportQuestion(v.Count))) return;
  const QString name = ExportFileName(FInspectName, v.First, v.Count);
  const QString shown = QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath());
  {
    THourglass hourglass;
    const QByteArray text = ExportText(Stretch, v.First, v.Count);
    // The file is closed when this block ends. A failure throws TError and leaves the status text
    // unchanged.
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw TError(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString()));
    // A full disk shows only when the buffer is flushed.
    if (file.write(text) != text.size() || !file.flush())
      throw TError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString()));
  }
  spInfo->setText(QStringLiteral("Data saved to ") + shown);
}

void TfrmInspect::miCopyasPNG1Click() {
  const QString name = PngFileName(FInspectName);
  // Width and height 0 make the chart save at its current size.
  if (!chInspect->savePng(name, 0, 0))
    throw TError(QStringLiteral("Cannot write file \"%1\".").arg(QDir::toNativeSeparators(name)));
  spInfo->setText(QStringLiteral("Chart saved as ") + name);
}

void TfrmInspect::miCopyasBMP1Click() {
  // The image goes to the clipboard as an image; the status text calls it BMP.
  QGuiApplication::clipboard()->setImage(chInspect->toPixmap().toImage());
  spInfo->setText(QStringLiteral("Chart copied to clipboard (BMP)"));
}

void TfrmInspect::miCopyasEnhancedMetaFileEMF1Click() {
  // Only a picture that reached the clipboard is reported as copied.
  if (CopyAsMetafile()) spInfo->setText(QStringLiteral("Chart copied to clipboard (SVG)"));
}

bool TfrmInspect::CopyAsMetafile() {
  const int width = chInspect->width();
  const int height = chInspect->height();
  // A vector picture holds every line it is given: thin a dense series first.
  const bool reduced = CopyNeedsReduction(DrawsAllPoints(), Visible().Count, width);
  bool done = false;
  try {
    if (reduced) {
      const QCPRange y = chInspect->yAxis->range();
      // Thins the points within the current Y range. Stretch itself is untouched and is put back
      // afterwards.
      SetSeries(LineSeries1, ReducePointsForCopy(Stretch, y.lower, y.upper, CopyBucketSize));
    }
    // Records how many points went into the picture.
    FLastCopyPointCount = LineSeries1->dataCount();
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(ChartTitle());
    generator.setDescription(CreatorText());
    QCPPainter painter;
    if (!painter.begin(&generator))
      throw TError(QStringLiteral("The picture could not be started."));
    // Vector mode without caching makes each part of the chart go to the generator as drawing
    // commands.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    chInspect->toPainter(&painter, width, height);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel so the frame lies inside the picture's edge.
    painter.drawRect(QRect(0, 0, width, height).adjusted(0, 0, -1, -1));
    painter.end();
    // The clipboard takes ownership of the mime data.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), svg.data());
    QGuiApplication::clipboard()->setMimeData(mime);
    done = true;
  } catch (const std::exception& e) {
    // Shows the error in a message and returns false, so no "copied" status is set.
    Seams().Dialogs->Message(QStringLiteral("Error saving/copying chart:\r") + ErrorMessage(e));
  }
  // The full series is put back whether or not the copy succeeded.
  if (reduced) SetSeries(LineSeries1, Stretch);
  return done;
}

int TfrmInspect::SeriesPointCount() const {
  return LineSeries1->dataCount();
}

bool TfrmInspect::DrawsAllPoints() const {
  // The chart draws every point exactly when adaptive sampling is off.
  return !LineSeries1->adaptiveSampling();
}

TAxisSpan TfrmInspect::BottomAxisRange() const {
  return {chInspect->xAxis->range().lower, chInspect->xAxis->range().upper};
}

TAxisSpan TfrmInspect::LeftAxisRange() const {
  return {chInspect->yAxis->range().lower, chInspect->yAxis->range().upper};
}

void TfrmInspect::SetBottomAxisRange(TAxisSpan span) {
  chInspect->xAxis->setRange(span.Min, span.Max);
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

void TfrmInspect::SetLeftAxisRange(TAxisSpan span) {
  chInspect->yAxis->setRange(span.Min, span.Max);
  chInspect->replot(QCustomPlot::rpQueuedReplot);
}

TVisiblePoints TfrmInspect::Visible() const {
  const QCPRange r = chInspect->xAxis->range();
  // Counts the stretch's points whose X lies within the current bottom axis range.
  return VisiblePoints(Stretch.X, r.lower, r.upper);
}

QString TfrmInspect::ChartTitle() const {
  // Empty until the first stretch with data has been loaded.
  return Title ? Title->text() : QString();
}
