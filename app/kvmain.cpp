/*
 * Builds the recorder's main window in code. It owns the TRecorder and acts as its run view,
 * showing status panes, run fields and charts. FormCreate makes the recorder before BuildControls,
 * because the charts are bound to its buffers. Options and window placement are loaded unless
 * Shift is held. Device detection waits for the first activation, after the window is painted.
 * While a run is busy, closing is refused and the inputs and window size are locked; destruction
 * halts the recorder and saves the placement.
 */
#include "app/kvmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/command_line.h"
#include "app/run_glance.h"
#include "app/run_status_source.h"
#include "display/channel_strips.h"
#include "display/detail_chart.h"
#include "files/data_file.h"
#include "platform/errors.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "support/window_placement.h"
#include "windows/identity.h"
#include "windows/kvdesign.h"
#include "windows/kvmessage.h"

namespace {
// The whole style sheet is replaced on each call, so colour and bold are always set together.
void SetButtonColour(QPushButton* button, const char* colour) {
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; font-weight: bold; }")
                            .arg(QLatin1String(colour)));
}

// Run fields start as "---", are read-only and have a fixed width of 150. ArrangeControls spaces
// them using that width.
QLineEdit* ReadOnlyField(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(QStringLiteral("---"), parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(true);
  edit->setFixedWidth(150);
  return edit;
}
}  // namespace

TStatusPane::TStatusPane(const QString& name, QWidget* parent) : QLabel(parent) {
  setObjectName(name);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

// OnClick runs before QLabel's own handling; when unset, only QLabel's handling runs.
void TStatusPane::mouseReleaseEvent(QMouseEvent* event) {
  if (OnClick) OnClick(event);
  QLabel::mouseReleaseEvent(event);
}

TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  FormCreate(arguments);
}

TfrmMain::~TfrmMain() {
  FormDestroy();
}

// Uses Recorder (its buffers and callbacks), so it must run after Recorder exists.
void TfrmMain::BuildControls() {
  setWindowTitle(ProgramName());
  setMinimumSize(MinWidth, MinHeight);
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* main = new QVBoxLayout(central);

  gbMeasurement = new QGroupBox(QStringLiteral("Measurement"), central);
  gbMeasurement->setObjectName("gbMeasurement");
  auto* grid = new QGridLayout(gbMeasurement);
  labFile = new QLabel(gbMeasurement);
  labFile->setObjectName("labFile");
  edFile = new QLineEdit(gbMeasurement);
  edFile->setObjectName("edFile");
  edFileButton = new QToolButton(gbMeasurement);
  edFileButton->setObjectName("edFileButton");
  edFileButton->setText(QStringLiteral("..."));
  edFileButton->setToolTip(QStringLiteral("Select data directory"));
  edFileAltBtn = new QToolButton(gbMeasurement);
  edFileAltBtn->setObjectName("edFileAltBtn");
  edFileAltBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  edFileAltBtn->setToolTip(QStringLiteral("Open file for separate conversion"));
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edFile);
  fileRow->addWidget(edFileButton);
  fileRow->addWidget(edFileAltBtn);
  edRecTime = new QLineEdit(gbMeasurement);
  edRecTime->setObjectName("edRecTime");
  edRecTime->setFixedWidth(80);
  // Label on row 0 and file row on row 1, each spanning two columns. The hours field is in column
  // 2, and START spans rows 0 and 1 in column 3.
  grid->addWidget(labFile, 0, 0, 1, 2);
  grid->addLayout(fileRow, 1, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Recording time (hours)"), gbMeasurement), 0, 2);
  grid->addWidget(edRecTime, 1, 2);
  bnStartMeas = new QPushButton(QStringLiteral("START"), gbMeasurement);
  bnStartMeas->setObjectName("bnStartMeas");
  bnStartMeas->setMinimumSize(120, 60);
  QFont bold = bnStartMeas->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  bnStartMeas->setFont(bold);
  grid->addWidget(bnStartMeas, 0, 3, 2, 1);
  labComm1 = new QLabel(QStringLiteral("Comments 1:"), gbMeasurement);
  // The first comment line is written by the recorder through SetComment1. Request sends only
  // comments 2 and 3.
  labComm1->setEnabled(false);
  edComment1 = new QLineEdit(gbMeasurement);
  edComment1->setObjectName("edComment1");
  edComment1->setMaxLength(80);
  edComment1->setStyleSheet(QStringLiteral("QLineEdit { background: silver; color: red; }"));
  edComment2 = new QLineEdit(gbMeasurement);
  edComment2->setObjectName("edComment2");
  edComment2->setMaxLength(80);
  edComment3 = new QLineEdit(gbMeasurement);
  edComment3->setObjectName("edComment3");
  edComment3->setMaxLength(80);
  grid->addWidget(labComm1, 2, 0);
  grid->addWidget(edComment1, 2, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("2:"), gbMeasurement), 3, 0);
  grid->addWidget(edComment2, 3, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("3:"), gbMeasurement), 4, 0);
  grid->addWidget(edComment3, 4, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  main->addWidget(gbMeasurement);

  // The run fields are placed by ArrangeControls, evenly across the panel.
  pnProgress = new QWidget(central);
  pnProgress->setObjectName("pnProgress");
  pnProgress->setFixedHeight(44);
  edRecTimeHMS = ReadOnlyField(pnProgress, "edRecTimeHMS");
  edRecStarted = ReadOnlyField(pnProgress, "edRecStarted");
  edRecProgress = ReadOnlyField(pnProgress, "edRecProgress");
  edRecEnds = ReadOnlyField(pnProgress, "edRecEnds");
  edRecCount = ReadOnlyField(pnProgress, "edRecCount");
  edMeasSampleRate = ReadOnlyField(pnProgress, "edMeasSampleRate");
  const QPair<QLineEdit*, const char*> labels[] = {{edRecTimeHMS, "Recording time"},
                                                   {edRecStarted, "Started"},
                                                   {edRecProgress, "Progress"},
                                                   {edRecEnds, "Ends"},
                                                   {edRecCount, "Count"},
                                                   {edMeasSampleRate, "Sample rate"}};
  for (const auto& [field, text] : labels)
    RunFieldLabels << qMakePair(field, new QLabel(QLatin1String(text), pnProgress));
  // Indices 4 and 5 are the count and sample-rate entries of labels above, so that order must not
  // change.
  labRecCount = RunFieldLabels[4].second;
  labMeasSampleRate = RunFieldLabels[5].second;
  // ArrangeControls skips hidden fields, so the four visible fields spread evenly across the
  // panel.
  for (QWidget* hidden :
       {static_cast<QWidget*>(edRecCount), static_cast<QWidget*>(edMeasSampleRate),
        static_cast<QWidget*>(labRecCount), static_cast<QWidget*>(labMeasSampleRate)})
    hidden->hide();
  main->addWidget(pnProgress);
  // The panel gets its width from the layout after the window's own resize.
  pnProgress->installEventFilter(this);

  pnDetails = new QWidget(central);
  pnDetails->setObjectName("pnDetails");
  auto* details = new QHBoxLayout(pnDetails);
  details->setContentsMargins(0, 0, 0, 0);
  // Chart1 draws the recorder's buffers. The file name is asked for on each call, so it follows
  // the current run.
  Chart1 = new TDetailChart(Recorder->Buffers(), pnDetails);
  Chart1->DataFileName = [this] { return Recorder->DataFileName(); };
  details->addWidget(Chart1, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(Chart1->rgTimeAxis);
  bnInspect = new QPushButton(QStringLiteral("Inspect"), pnDetails);
  bnInspect->setObjectName("bnInspect");
  bnInspect->setToolTip(QStringLiteral("Inspect the last 90 seconds"));
  side->addWidget(bnInspect);
  bnMark = new QPushButton(QStringLiteral("Mark..."), pnDetails);
  bnMark->setObjectName("bnMark");
  bnMark->setToolTip(
      QStringLiteral("Mark this moment with a text (M); keys 1 to 9 place the "
                     "preset marks of the settings"));
  bnMark->setEnabled(false);
  side->addWidget(bnMark);
  bnExport = new QPushButton(QStringLiteral("Export..."), pnDetails);
  bnExport->setObjectName("bnExport");
  bnExport->setToolTip(
      QStringLiteral("Export a recording as EDF+, BDF+ or time;volts text for other programs"));
  side->addWidget(bnExport);
  side->addStretch();
  details->addLayout(side);
  main->addWidget(pnDetails, 3);

  pnCharts = new TChannelStrips(Recorder->Buffers(), Chart1, central);
  pnCharts->setObjectName("pnCharts");
  pnCharts->RecTimeHours = [this] { return Recorder->RecTimeHours(); };
  // Falls back to a span of -10 to 10 V when the devices report none.
  pnCharts->GetVoltageSpan = [this](double& low, double& high) {
    if (!Recorder->Devices().VoltageSpan(low, high)) {
      low = -10;
      high = 10;
    }
  };
  main->addWidget(pnCharts, 4);

  gsInvert = new QLabel(this);
  gsInvert->setObjectName("gsInvert");
  spCount = new TStatusPane("spCount", this);
  spCount->setToolTip(QStringLiteral("Number of samples (processing time)"));
  spCount->setMinimumWidth(90);
  spOverruns = new TStatusPane("spOverruns", this);
  spOverruns->setMinimumWidth(90);
  spInfo = new TStatusPane("spInfo", this);
  spDevice = new TStatusPane("spDevice", this);
  spDevice->setCursor(Qt::PointingHandCursor);
  spDevice->setToolTip(QStringLiteral("Click to select recording device"));
  spDevice->setMinimumWidth(200);
  spOptions = new TStatusPane("spOptions", this);
  spOptions->setText(QStringLiteral("Settings"));
  spOptions->setCursor(Qt::PointingHandCursor);
  spVersion = new TStatusPane("spVersion", this);
  spLeft = new TStatusPane("spLeft", this);
  spLeft->setToolTip(QStringLiteral("Recording time left and free space on the data disk"));
  spLeft->hide();
  spVersion->setCursor(Qt::PointingHandCursor);
  // Widgets added with addWidget sit on the left, with spInfo taking the spare width (stretch 1).
  // Permanent widgets sit on the right.
  statusBar()->addWidget(gsInvert);
  statusBar()->addWidget(spCount);
  statusBar()->addWidget(spOverruns);
  statusBar()->addWidget(spInfo, 1);
  statusBar()->addPermanentWidget(spLeft);
  statusBar()->addPermanentWidget(spDevice);
  statusBar()->addPermanentWidget(spOptions);
  statusBar()->addPermanentWidget(spVersion);

  puOptions = new QMenu(this);
  puOptions->setObjectName("puOptions");
  miShowapplicationinformation =
      puOptions->addAction(QStringLiteral("Show application information"));
  miShowmeasurementlog = puOptions->addAction(QStringLiteral("Show measurement log"));
  miShowOrca8xsettings1 = puOptions->addAction(QStringLiteral("Show Orca8x settings"));
  miExportRecording = puOptions->addAction(QStringLiteral("Export recording..."));
  miOptions = puOptions->addAction(QStringLiteral("Settings"));
  miOptions->setVisible(false);

  connect(bnStartMeas, &QPushButton::clicked, this, &TfrmMain::bnStartMeasClick);
  connect(edFileButton, &QToolButton::clicked, this, &TfrmMain::edFileButtonClick);
  connect(edFileAltBtn, &QToolButton::clicked, this, &TfrmMain::edFileAltBtnClick);
  connect(bnInspect, &QPushButton::clicked, this, &TfrmMain::bnInspectClick);
  connect(bnMark, &QPushButton::clicked, this, &TfrmMain::bnMarkClick);
  connect(bnExport, &QPushButton::clicked, this, &TfrmMain::bnExportClick);
  connect(edRecTime, &QLineEdit::textChanged, this, &TfrmMain::edRecTimeChange);
  spInfo->OnClick = [this](QMouseEvent*) { spInfoClick(); };
  spDevice->OnClick = [this](QMouseEvent*) { spDeviceClick(); };
  spOptions->OnClick = [this](QMouseEvent*) { spOptionsClick(); };
  // A left click also calls spVersionClick. Every button release reaches spVersionMouseUp.
  spVersion->OnClick = [this](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) spVersionClick();
    spVersionMouseUp(e);
  };
  connect(puOptions, &QMenu::aboutToShow, this, &TfrmMain::puOptionsPopup);
  connect(miShowapplicationinformation, &QAction::triggered, this,
          &TfrmMain::miShowapplicationinformationClick);
  connect(miShowmeasurementlog, &QAction::triggered, this, &TfrmMain::miShowmeasurementlogClick);
  connect(miExportRecording, &QAction::triggered, this, &TfrmMain::miExportRecordingClick);
  connect(miShowOrca8xsettings1, &QAction::triggered, this, &TfrmMain::miShowOrca8xsettings1Click);
  connect(miOptions, &QAction::triggered, this, &TfrmMain::miOptionsClick);
}

void TfrmMain::FormCreate(const QStringList& arguments) {
  // Holding Shift at start skips loading options and restoring placement. The window then keeps
  // the size it was built with.
  SkipSettings = Seams().Keyboard->ShiftHeld();
  // Created before BuildControls, whose charts take the recorder's buffers.
  Recorder = std::make_unique<TRecorder>(Options, *this);
  BuildControls();
  if (!SkipSettings) {
    if (const QString problem = Options.LoadOptions(); !problem.isEmpty())
      Seams().Dialogs->Message(problem);
    RestoreWindowPlacement(*this, QStringLiteral("frmMain"), 0, 0);
    // A restored placement may be smaller than the minimum, so the size is raised to at least
    // MinWidth by MinHeight.
    resize(qMax(width(), MinWidth), qMax(height(), MinHeight));
  }
  ArrangeControls();
  // Default recording time: 0.01 hours, which is 36 seconds.
  edRecTime->setText(Format("%.2f", {0.01}));

  const TSwitchValues switches = SwitchesOfArguments(arguments);
  if (switches.Test) {
    edFile->setText(QStringLiteral("xx"));
    edComment2->setText(QStringLiteral("Comment 2"));
    edComment3->setText(QStringLiteral("Comment 3"));
  }
  if (switches.LogMeasGiven) {
    Recorder->RunLog().SetLevel(switches.LogLevel);
    // The level is set whenever the switch is given, but only a non-zero level is announced.
    if (switches.LogLevel != 0)
      Seams().Dialogs->Message(Format("Logging enabled, level=%d", {switches.LogLevel}));
  }
  Recorder->SetCommLog(switches.CommLog);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first activation's work runs once the window is on the screen.
  if (!Activated) QTimer::singleShot(0, this, &TfrmMain::FormActivate);
}

void TfrmMain::FormActivate() {
  // Also guarded here, since two shows before the queued call runs would queue it twice.
  if (Activated) return;
  Activated = true;
  SetStartEnabled(true);
  const QString directory = GetDataDirectory();
  const TDataDirectoryCheck folder = EnsureDataDirectory();
  Recorder->RunLog().AddStartup(folder.Lines);
  // A data directory that cannot be made disables START and says why. The rest of activation still
  // runs.
  if (!folder.Exists) {
    SetStartEnabled(false);
    Seams().Dialogs->Message("Failed to create data directory: " + directory +
                             "\rSTART button has been disabled.");
  }
  for (QLineEdit* field :
       {edRecTimeHMS, edRecStarted, edRecProgress, edRecEnds, edRecCount, edMeasSampleRate})
    field->setText(QStringLiteral("---"));
  const QString version = ProgramVersionLine();
  spVersion->setText(version);
  Recorder->RunLog().AddStartup({version});

  Recorder->ShowDevice(QStringLiteral("?"));
  Recorder->ShowStatus(QStringLiteral("Check for supported devices"), false);
  // Detection lets no messages run: without this the window stays black until it ends.
  if (isVisible()) PaintBeforeBusyWork(*this);
  ShowMessageWindow(QStringLiteral("Check for supported devices"));
  // The message window is hidden on both paths. An exception from detection is rethrown once the
  // window is gone.
  try {
    Recorder->Devices().DetectDevices();
  } catch (...) {
    HideMessageWindow();
    throw;
  }
  HideMessageWindow();
  // The conflicting-process check runs only for Dataq devices.
  if (Recorder->Devices().IsDataq()) Recorder->Devices().CheckConflictingProcess();
  if (Recorder->Buffers().ChannelCount > 0)
    pnCharts->CreateStrips(Recorder->Buffers().ChannelCount);
  Recorder->ShowStatus(Recorder->Devices().IsDemo() ? QStringLiteral("Ready to measure (demo)")
                                                    : QStringLiteral("Ready to measure"),
                       false);
  ApplyStatusPage();
  Recorder->RunLog().AddStartup({"Initialization done"});
  Recorder->ShowCount(0, 0);
  Recorder->ShowOverruns();
  Recorder->SetRequest(Request());
  Recorder->RebuildComment1();
  labFile->setText("File (directory: " + directory + ")");
  edFile->setToolTip("Data directory: " + directory);
  ShowInversionGlyph();
  // Recovery is offered last, once devices, status and request are all in place.
  OfferRecovery();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // FormCloseQuery: a run must be stopped with STOP first.
  if (Recorder && Recorder->IsBusy()) {
    event->ignore();
    return;
  }
  event->accept();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnProgress && event->type() == QEvent::Resize) ArrangeControls();
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Alt+F4 is swallowed during a run.
  if (Recorder->IsRunning() && event->key() == Qt::Key_F4 &&
      event->modifiers().testFlag(Qt::AltModifier)) {
    event->accept();
    return;
  }
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  // Plain means no Ctrl or Alt, so Shift is allowed. Key_1 to Key_9 follow Key_0 in order, so
  // pressing 3 gives PlaceMark(3, "").
  if (Recorder->IsRunning() && plain && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
    Recorder->PlaceMark(event->key() - Qt::Key_0, QString());
    pnCharts->update();
    event->accept();
    return;
  }
  if (Recorder->IsRunning() && plain && event->key() == Qt::Key_M) {
    event->accept();
    bnMarkClick();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ArrangeControls();
}

void TfrmMain::FormDestroy() {
  if (!Recorder) return;
  // The run is halted before placement is saved. An error while saving is reported rather than
  // thrown, since this runs from the destructor.
  Recorder->Halt();
  try {
    SaveWindowPlacement(*this, QStringLiteral("frmMain"));
  } catch (const std::exception& e) {
    Seams().Errors->Report(ErrorMessage(e));
  }
}

void TfrmMain::ArrangeControls() {
  QList<QPair<QLineEdit*, QLabel*>> shown;
  int sum = 0;
  for (const auto& pair : RunFieldLabels)
    if (!pair.first->isHidden()) {
      shown << pair;
      sum += pair.first->width();
    }
  if (shown.isEmpty()) return;
  // Spare width is shared evenly, half a gap at each end. Example: panel 700 wide, four fields of
  // 150: sum 600, gap 25. Fields start at 12, 187, 362 and 537.
  const int gap = (pnProgress->width() - sum) / int(shown.size());
  int left = gap / 2;
  for (const auto& [field, label] : shown) {
    // Labels sit at y 0, with their fields 18 pixels below.
    label->move(left, 0);
    field->move(left, 18);
    left += field->width() + gap;
  }
}

void TfrmMain::SetStartEnabled(bool enabled) {
  bnStartMeas->setEnabled(enabled);
  SetButtonColour(bnStartMeas, enabled ? "lime" : "silver");
}

void TfrmMain::SetRunState(bool running) {
  bnStartMeas->setText(running ? QStringLiteral("STOP") : QStringLiteral("START"));
  SetButtonColour(bnStartMeas, running ? "red" : "lime");
  if (running) {
    // The window size is fixed during a run. Afterwards the minimum comes back and the maximum is
    // unbounded.
    setFixedSize(size());
  } else {
    setMinimumSize(MinWidth, MinHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // Comment 1 is not in this list; the recorder writes it.
  for (QWidget* input : {static_cast<QWidget*>(edFile), static_cast<QWidget*>(edFileButton),
                         static_cast<QWidget*>(edFileAltBtn), static_cast<QWidget*>(edRecTime),
                         static_cast<QWidget*>(edComment2), static_cast<QWidget*>(edComment3)})
    input->setEnabled(!running);
  statusBar()->setSizeGripEnabled(!running);
  EnableCloseCommand(*this, !running);
  bnMark->setEnabled(running);
  bnExport->setEnabled(!running);
  // Done once the run is settled (RunClosed), after its questions and conversion.
  if (running) {
    ShowRunState(TRunState::Recording);
    // Cleared so that the first SetRecProgress of the run asks for the free disk space at once.
    DiskAskedAt.reset();
  }
  spLeft->setVisible(running);
}

void TfrmMain::ApplyStatusPage() {
  const int port = Options.StatusPort;
  // Nothing changes when the same port is already served. A port of 0 or less only removes the
  // page.
  if (StatusPage && StatusPage->Port() == port) return;
  StatusPage.reset();
  if (port <= 0) return;
  // Read-only, on this machine only: it shows the run and never touches it.
  StatusPage = MakeRunStatusServer(*Recorder);
  const QString said = StatusPage->Start(QHostAddress(QHostAddress::LocalHost), quint16(port))
                           ? "Status page: " + StatusPage->PageUrl().toString()
                           : StatusPage->LastError();
  // A server that failed to listen is dropped, so a later call tries again. Either the URL or the
  // error is shown.
  if (!StatusPage->IsListening()) StatusPage.reset();
  Recorder->ShowStatus(said, true);
}

void TfrmMain::ShowDeviceWait(bool waiting) {
  ShowRunState(waiting ? TRunState::WaitingForDevice : TRunState::Recording);
}

void TfrmMain::ShowRunState(TRunState state) {
  setWindowTitle(RunWindowTitle(Recorder->DataFileName(), state));
}

void TfrmMain::ShowInversionGlyph() {
  gsInvert->setPixmap(EnsureDesignWindow().InversionGlyph(Options.InvertSignal));
}

// ---- the run logic's view -------------------------------------------------

TRunRequest TfrmMain::Request() const {
  return {edFile->text(), edRecTime->text(), edComment2->text(), edComment3->text()};
}

void TfrmMain::ShowStatusText(const QString& text) {
  spInfo->setText(text);
  // repaint draws at once rather than waiting for the event loop. That matters when the text
  // changes during busy work that lets no events run.
  spInfo->repaint();
}
void TfrmMain::ShowCountText(const QString& text) {
  spCount->setText(text);
  spCount->repaint();
}
void TfrmMain::ShowOverrunsText(const QString& text) {
  spOverruns->setText(text);
  spOverruns->repaint();
}
void TfrmMain::ShowDeviceText(const QString& text) {
  spDevice->setText(text);
  spDevice->repaint();
}
void TfrmMain::SetComment1(const QString& line) {
  edComment1->setText(line);
}

void TfrmMain::SetRunFields(const TRunFields& fields) {
  edRecTimeHMS->setText(fields.RecTimeHMS);
  edRecStarted->setText(fields.RecStarted);
  edRecProgress->setText(fields.RecProgress);
  edRecEnds->setText(fields.RecEnds);
}

void TfrmMain::SetRecProgress(const QString& hms) {
  edRecProgress->setText(hms);
  const TRunBuffers& data = Recorder->Buffers();
  // The disk is asked at most every few seconds: a block comes twice a second.
  const qint64 now = Seams().Clock->RealMilliseconds();
  // Free space is asked for at most every 5000 ms. Blocks at 0 and 2000 ms reuse the first answer;
  // a block at 5000 ms asks again.
  if (!DiskAskedAt || now - *DiskAskedAt >= 5000) {
    DiskAskedAt = now;
    DiskFree = GetDiskFreeBytes(Recorder->DataFileName());
  }
  // The rate is kept at 1 or more to avoid dividing by zero, and seconds are rounded up: 150
  // points left at 100 Hz gives ceil(1.5) = 2.
  const double rate = qMax(data.SampleRate, 1.0);
  spLeft->setText(
      RunLeftText(qint64(std::ceil((data.PointsRequested - data.PointsStored) / rate)), DiskFree));
}

void TfrmMain::SetBusyCursor(bool busy) {
  // Override cursors stack, so each true must be matched by a later false.
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TfrmMain::RunStarting(double voltsLow, double voltsHigh) {
  // A new run drops any loaded file and turns the charts back to the recorder's buffers.
  LoadedFile.clear();
  ShowRecorderData(false);
  Chart1->RunStarting(voltsLow, voltsHigh);
  pnCharts->RunStarting();
}

void TfrmMain::BlockStored(int first, int last) {
  pnCharts->BlockStored(first, last);
}

void TfrmMain::ShowData(const TRunBuffers& data) {
  Chart1->ShowData(data);
  pnCharts->ShowData(data);
}

void TfrmMain::ShowRecorderData(bool rebuildStrips) {
  const TRunBuffers& recorder = Recorder->Buffers();
  // Compares addresses. If the charts show loaded data, they get the recorder's buffers first, and
  // only then is LoadedData released.
  if (&pnCharts->Data() != &recorder) {
    ShowData(recorder);
    LoadedData.reset();
  }
  // Strips are rebuilt when asked for, or when their count differs from the recorder's channel
  // count.
  if (rebuildStrips || pnCharts->StripCount() != recorder.ChannelCount)
    pnCharts->CreateStrips(recorder.ChannelCount);
}
