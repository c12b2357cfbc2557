// The main window's handlers: they forward to the run logic and open the
// auxiliary windows.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "acq/kvoptions.h"
#include "acq/kvseldev.h"
#include "amp/amplifier_link.h"
#include "amp/amplifier_report.h"
#include "amp/kvterm.h"
#include "app/kvmain.h"
#include "display/channel_strips.h"
#include "files/data_file.h"
#include "platform/seams.h"
#include "windows/kvabout.h"
#include "windows/kvconvert.h"
#include "windows/kvinfo.h"

namespace {
// Restores the normal cursor however the block is left.
struct THourglass {
  // Qt keeps override cursors on a stack, so each set here is undone by exactly one restore in the
  // destructor, and nested hourglasses unwind in order.
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

void TfrmMain::bnStartMeasClick() {
  Recorder->bnStartMeasClick();
}

void TfrmMain::edFileButtonClick() {
  if (Seams().Keyboard->ShiftHeld()) {
    LoadDataFile();
    return;
  }
  const QString current = GetDataDirectory();
  // When the stored data directory no longer exists, the dialog starts with an empty folder
  // instead.
  const QString folder = Seams().Dialogs->SelectFolder(
      QStringLiteral("Select data directory"), QDir(current).exists() ? current : QString());
  // An empty result means the dialog was cancelled: the directory, tooltip and label stay as they
  // were.
  if (folder.isEmpty()) return;
  const QString native = QDir::toNativeSeparators(folder);
  edFile->setToolTip("Data directory: " + native);
  labFile->setText("File (directory: " + native + ")");
  SetDataDirectory(native);
  if (!bnStartMeas->isEnabled()) SetStartEnabled(true);
}

void TfrmMain::edRecTimeChange() {
  // The recorder gets the new request first, since RebuildComment1 takes no arguments and works
  // from what the recorder already holds.
  Recorder->SetRequest(Request());
  Recorder->RebuildComment1();
  pnCharts->RecTimeChanged();
}

void TfrmMain::spInfoClick() {
  InfoShow();
}

void TfrmMain::spDeviceClick() {
  // The device cannot change during a run; with Shift held, the terminal opens in place of the
  // device list.
  if (Recorder->IsBusy()) return;
  if (Seams().Keyboard->ShiftHeld()) {
    TfrmTerm terminal;
    Seams().Dialogs->RunModal(terminal);
    return;
  }
  int previousCount = 0;
  std::unique_ptr<TfrmSelDev> dialog;
  {
    THourglass busy;
    Recorder->Devices().Scan().ScanDevices();
    previousCount = Recorder->Buffers().ChannelCount;
    dialog = std::make_unique<TfrmSelDev>(QueryAmplifierAbout, this);
  }
  if (Seams().Dialogs->RunModal(*dialog) != QDialog::Accepted) return;
  THourglass busy;
  const bool rebuild = Recorder->Devices().ApplySelectedDevice(dialog->SelectedDevice(),
                                                               dialog->SelectedComNumber());
  // The strips are made anew when the new device asks for it or the channel count changed, for
  // example from 4 to 8; with zero channels, nothing is shown.
  if (rebuild || Recorder->Buffers().ChannelCount != previousCount)
    if (Recorder->Buffers().ChannelCount > 0) ShowRecorderData(true);
}

void TfrmMain::spVersionClick() {
  ShowAbout();
}

void TfrmMain::spVersionMouseUp(QMouseEvent* event) {
  // Only a right click opens the menu, at the click point mapped to screen coordinates.
  if (event->button() == Qt::RightButton)
    puOptions->popup(spVersion->mapToGlobal(event->position().toPoint()));
}

void TfrmMain::puOptionsPopup() {
  // Both items are enabled afresh each time the menu opens, from the recorder's state at that
  // moment.
  miShowOrca8xsettings1->setEnabled(Recorder->Devices().IsAmplifier());
  miExportRecording->setEnabled(!Recorder->IsBusy());
}

void TfrmMain::ShowLogInInfoWindow() {
  for (const QString& line : Recorder->LogLines()) InfoAddLine(line);
}

void TfrmMain::miShowmeasurementlogClick() {
  // With Shift held, the log is appended to what the info window already shows.
  if (!Seams().Keyboard->ShiftHeld()) InfoClear();
  ShowLogInInfoWindow();
  InfoShow();
}

void TfrmMain::miShowOrca8xsettings1Click() {
  if (!Recorder->Devices().IsAmplifier() || Recorder->IsRunning()) return;
  QStringList report;
  {
    THourglass busy;
    report = AmplifierSettingsReport(Recorder->Devices().ComPortNumber());
  }
  InfoClear();
  for (const QString& line : report) InfoAddLine(line);
  InfoShow();
}

void TfrmMain::ShowOptionsDialog() {
  // Applying the dialog detects the devices again, which would replace the
  // sampler of the running measurement.
  if (Recorder->IsBusy()) {
    Seams().Dialogs->Information(
        QStringLiteral("The settings cannot be changed while a measurement is running."));
    return;
  }
  {
    TfrmOptions dialog(Options, this);
    dialog.SetDeviceModel(Recorder->Devices().Model());
    if (Seams().Dialogs->RunModal(dialog) != QDialog::Accepted) return;
  }
  Recorder->SetSampleRate(Options.SampleFrequency);
  Recorder->SetRequest(Request());
  Recorder->RebuildComment1();
  ShowInversionGlyph();
  {
    THourglass busy;
    Recorder->Devices().DetectDevices();
    if (Recorder->Buffers().ChannelCount > 0) ShowRecorderData(true);
  }
  // The options are saved after device detection, and the status page follows the saved settings
  // last.
  Options.SaveOptions();
  ApplyStatusPage();
}

void TfrmMain::ShowSavedLog(const QStringList& lines) {
  InfoClear();
  for (const QString& line : lines) InfoAddLine(line);
}

bool TfrmMain::ConvertRecording(int channelCount, const QString& path, const QStringList& lines,
                                double rate) {
  // The converter lets events through while it works, and stays open for its
  // log until Close: START waits for both.
  if (!FinishedConverter) StartWasEnabled = bnStartMeas->isEnabled();
  SetStartEnabled(false);
  FinishedConverter = std::make_unique<TfrmConvert>(this);
  ShowRunState(TRunState::Converting);
  TfrmConvert& converter = *FinishedConverter;
  converter.PrepareConversion(channelCount, path, false, lines, rate);
  converter.SetRecordingDone(true);
  converter.show();
  // The converter gets to paint before ConvertFile starts its work.
  QCoreApplication::processEvents();
  converter.ConvertFile();
  return converter.ConversionDone();
}

void TfrmMain::RunClosed() {
  ShowRunState(TRunState::Done);
  // Only now, with the run settled, does the converter wait for its Close.
  if (!FinishedConverter) return;
  // Moving the converter into a local means it is destroyed when this method returns, and
  // FinishedConverter is empty for the next run.
  const std::unique_ptr<TfrmConvert> converter = std::move(FinishedConverter);
  // The converter is hidden first so that it can be shown again as a modal dialog, which blocks
  // until the user closes it.
  converter->hide();
  Seams().Dialogs->RunModal(*converter);
  SetStartEnabled(StartWasEnabled);
}

void TfrmMain::bnMarkClick() {
  if (!Recorder->IsRunning()) return;
  // The moment is the one of the click, not the one the text is done; the
  // run may even end while it is typed.
  const TRecorder::TMarkClick click = Recorder->MarkClick();
  const std::optional<QString> text = Seams().Dialogs->Input(
      QStringLiteral("Mark"), QStringLiteral("Text of the mark:"), QString());
  // A cancelled or blank text, or a mark the recorder refuses, leaves the strips untouched.
  if (!text || text->trimmed().isEmpty() || !Recorder->PlaceMarkAt(click, *text)) return;
  // Its sample may be drawn already: the strips show it now.
  if (click.Sample < Recorder->Buffers().PointsStored)
    for (int c = 0; c < Recorder->Buffers().ChannelCount; ++c) pnCharts->RepaintStrip(c);
  pnCharts->update();
}
