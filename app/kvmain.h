#pragma once
// The main window: the face of the run logic. It owns the recorder, the
// options and the charts, implements the run logic's view and keeps the
// handler names of the program's design, forwarding to the run logic.

#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <optional>

#include "acq/options.h"
#include "app/recorder.h"
#include "app/run_status.h"
#include "app/status_server.h"
#include "windows/kvconvert.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QGroupBox;
class TChannelStrips;
class TDetailChart;

// A status bar pane that reports clicks.
class TStatusPane : public QLabel {
public:
  explicit TStatusPane(const QString& name, QWidget* parent = nullptr);
  std::function<void(QMouseEvent*)> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A recording opened for viewing: its samples in buffers of its own (never
// the recorder's), and its recording time.
struct TLoadedData : TRunBuffers {
  int RecSeconds = 0;
};

class TfrmMain : public QMainWindow, public TRunView {
  Q_OBJECT

public:
  static constexpr int MinWidth = 1024;
  static constexpr int MinHeight = 718;

  // arguments: the whole command line, program path included.
  explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Lifecycle.
  void FormCreate(const QStringList& arguments);
  void FormActivate();
  void FormDestroy();
  void ArrangeControls();
  void ShowOptionsDialog();
  void ShowLogInInfoWindow();
  void SetRunState(bool running) override;
  void ShowDeviceWait(bool waiting) override;

  // Handlers.
  void bnStartMeasClick();
  // The folder button; with Shift held it opens a stored file like edFileAltBtn.
  void edFileButtonClick();
  // Opens a stored intermediate data file for the charts and a separate conversion.
  void edFileAltBtnClick() { LoadDataFile(); }
  void LoadDataFile();
  // A free-text mark at this moment; the run goes on while the text is typed.
  void bnMarkClick();
  // Recordings in the data folder whose run never ended: each is offered for recovery.
  void OfferRecovery();
  void edRecTimeChange();
  void spInfoClick();
  // A new inspect window with the last 90 seconds of the detail chart.
  void bnInspectClick();
  void spOptionsClick() { ShowOptionsDialog(); }
  void spDeviceClick();
  void spVersionClick();
  void spVersionMouseUp(QMouseEvent* event);
  void puOptionsPopup();
  void miShowmeasurementlogClick();
  void miOptionsClick() { ShowOptionsDialog(); }
  void miShowapplicationinformationClick() { spVersionClick(); }
  void miShowOrca8xsettings1Click();
  // The export window, with the loaded file or the last recording; refused during a run.
  void bnExportClick();
  void miExportRecordingClick() { bnExportClick(); }
  // The sign glyph of the inversion option.
  void ShowInversionGlyph();

  // TRunView.
  TRunRequest Request() const override;
  void ShowStatusText(const QString& text) override;
  void ShowCountText(const QString& text) override;
  void ShowOverrunsText(const QString& text) override;
  void ShowDeviceText(const QString& text) override;
  void SetComment1(const QString& line) override;
  void SetRunFields(const TRunFields& fields) override;
  void SetRecProgress(const QString& hms) override;
  void SetBusyCursor(bool busy) override;
  void RunStarting(double voltsLow, double voltsHigh) override;
  void BlockStored(int first, int last) override;
  void ShowSavedLog(const QStringList& lines) override;
  bool ConvertRecording(int channelCount, const QString& path, const QStringList& lines,
                        double rate) override;
  void RunClosed() override;

  bool Activated = false;
  bool SkipSettings = false;
  TOptions Options;
  std::unique_ptr<TRecorder> Recorder;
  // The file LoadDataFile read last: the charts show it until a run starts or
  // the strips are made anew for the device.
  std::unique_ptr<TLoadedData> LoadedData;

  // Controls, under their names.
  QGroupBox* gbMeasurement;
  QLabel* labFile;
  QLineEdit* edFile;
  QToolButton* edFileButton;
  QToolButton* edFileAltBtn;
  QLineEdit* edRecTime;
  QLabel* labComm1;
  QLineEdit* edComment1;
  QLineEdit* edComment2;
  QLineEdit* edComment3;
  QPushButton* bnStartMeas;
  QWidget* pnProgress;
  QLineEdit* edRecTimeHMS;
  QLineEdit* edRecStarted;
  QLineEdit* edRecProgress;
  QLineEdit* edRecEnds;
  QLineEdit* edRecCount;
  QLineEdit* edMeasSampleRate;
  QLabel* labRecCount;
  QLabel* labMeasSampleRate;
  QWidget* pnDetails;
  TDetailChart* Chart1;
  QPushButton* bnInspect;
  QPushButton* bnMark;
  QPushButton* bnExport;
  TChannelStrips* pnCharts;
  QLabel* gsInvert;
  TStatusPane* spCount;
  TStatusPane* spOverruns;
  TStatusPane* spInfo;
  TStatusPane* spDevice;
  TStatusPane* spOptions;
  TStatusPane* spVersion;
  // The time left and the free disk space while a run records.
  TStatusPane* spLeft;
  QMenu* puOptions;
  QAction* miShowapplicationinformation;
  QAction* miShowmeasurementlog;
  QAction* miShowOrca8xsettings1;
  QAction* miExportRecording;
  QAction* miOptions;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void BuildControls();
  void SetStartEnabled(bool enabled);
  // The charts (strips, detail chart and so the inspect windows) show data.
  void ShowData(const TRunBuffers& data);
  // Starts, moves or stops the status page as the settings say.
  void ApplyStatusPage();
  // The title names the run's file and what it is doing.
  void ShowRunState(TRunState state);
  // They show the recorder's buffers (the run going on or the last one) on a
  // strip per channel of the device, made anew when rebuildStrips or when
  // the count differs; a loaded file is let go.
  void ShowRecorderData(bool rebuildStrips);
  // The labels above the run fields, by field.
  QList<QPair<QLineEdit*, QLabel*>> RunFieldLabels;
  // The folder of the last file opened by LoadDataFile.
  QString LoaderFolder;
  // The file LoadDataFile loaded last, its channels and rate; cleared when a run starts.
  QString LoadedFile;
  int LoadedChannels = 0;
  double LoadedRate = 0;
  // The converter of the run just ended, open until the run is settled.
  std::unique_ptr<TfrmConvert> FinishedConverter;
  std::unique_ptr<TStatusServer> StatusPage;
  std::optional<qint64> DiskAskedAt;  // real ms of the last look at the disk
  qint64 DiskFree = -1;
  bool StartWasEnabled = true;
};
