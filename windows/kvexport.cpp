/*
 * Builds the export window and runs one export from it. The recording path (made absolute), the
 * format from the radio buttons and the output folder go into a TExportRequest for
 * ExportRecording, which reports progress and log lines through two callbacks. While it runs,
 * SetRunning disables every input and turns Close into Cancel, and the progress callback pumps
 * events so that Cancel, Escape or the close box can set CancelAsked; the callback then returns
 * false. ShowResult fills the log and the summary line and keeps the written files, which decide
 * how Close ends the dialog.
 */
#include "windows/kvexport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "files/data_file.h"
#include "files/data_loader.h"
#include "platform/seams.h"

namespace {
// The bar's range: progress is scaled to 0..1000, so 30 done of 120 shows as 250 whatever the
// recording's size.
constexpr int ProgressSteps = 1000;

// Returns the widget it names, so creating and naming fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// What the reader of each format gets, a line each, in the order of the radio buttons.
struct TFormatChoice {
  const char* Name;
  const char* Object;
  const char* Description;
};
// Entry i pairs with rbEdf, rbBdf, rbCsv in the constructor's loop, so the order here must match
// that array.
constexpr TFormatChoice FormatChoices[] = {
    {"EDF+", "rbEdf", "16-bit samples; opened by nearly every EEG and physiology program"},
    {"BDF+", "rbBdf", "24-bit samples: finer steps than EDF+; fewer programs open it"},
    {"CSV text", "rbCsv",
     "time;volts lines, one file per channel and hour, for spreadsheets and scripts"},
};

// The channel count of an old-style file, asked; 0 when cancelled or not 1 to 8.
int AskChannels() {
  const std::optional<QString> answer =
      Seams().Dialogs->Input(QStringLiteral("Old style datafile"),
                             QStringLiteral("Enter number of channels"), QStringLiteral("4"));
  // A cancelled dialog returns 0 without a message; only a bad answer gets the message below and
  // also returns 0.
  if (!answer) return 0;
  bool ok = false;
  const int channels = answer->trimmed().toInt(&ok);
  // The answer is trimmed first: " 3 " passes, while "3a" fails toInt and gets the message.
  if (ok && channels >= 1 && channels <= TSampleAreaReader::MaxChannels) return channels;
  Seams().Dialogs->Message(
      QString("The channel count must be 1 to %1.").arg(TSampleAreaReader::MaxChannels));
  return 0;
}
}  // namespace

TfrmExport::TfrmExport(QWidget* parent) : QDialog(parent) {
  setObjectName("frmExport");
  setWindowTitle(QStringLiteral("Export recording"));

  auto* recording = new QGroupBox(QStringLiteral("Recording"));
  edRecording = Named(new QLineEdit, "edRecording");
  edRecording->setReadOnly(true);
  edRecording->setMinimumWidth(440);
  edRecording->setPlaceholderText(QStringLiteral("no recording yet: choose one"));
  bnRecording = Named(new QPushButton(QStringLiteral("Choose...")), "bnRecording");
  auto* recordingRow = new QHBoxLayout(recording);
  recordingRow->addWidget(edRecording, 1);
  recordingRow->addWidget(bnRecording);

  auto* formats = new QGroupBox(QStringLiteral("Format"));
  auto* formatGrid = new QGridLayout(formats);
  formatGrid->setColumnStretch(1, 1);
  // Pointers to the members let the loop fill rbEdf, rbBdf and rbCsv by index.
  QRadioButton** radios[] = {&rbEdf, &rbBdf, &rbCsv};
  for (int i = 0; i < 3; ++i) {
    const TFormatChoice& choice = FormatChoices[i];
    auto* radio = Named(new QRadioButton(QString::fromLatin1(choice.Name)), choice.Object);
    auto* description = new QLabel(QString::fromLatin1(choice.Description));
    description->setBuddy(radio);
    formatGrid->addWidget(radio, i, 0);
    formatGrid->addWidget(description, i, 1);
    *radios[i] = radio;
  }
  // EDF+ is the default; Format also falls back to it when neither other button is checked.
  rbEdf->setChecked(true);

  auto* output = new QGroupBox(QStringLiteral("Output folder"));
  edOutDir = Named(new QLineEdit, "edOutDir");
  edOutDir->setPlaceholderText(QStringLiteral("beside the recording"));
  bnOutDir = Named(new QPushButton(QStringLiteral("Choose...")), "bnOutDir");
  auto* outputRow = new QHBoxLayout(output);
  outputRow->addWidget(edOutDir, 1);
  outputRow->addWidget(bnOutDir);

  pbExport = Named(new QProgressBar, "pbExport");
  pbExport->setRange(0, ProgressSteps);
  pbExport->setValue(0);
  labWritten = Named(new QLabel, "labWritten");
  labWritten->setWordWrap(true);
  labWritten->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A line kept for it, so that the window does not jump when it is filled.
  labWritten->setMinimumHeight(labWritten->fontMetrics().height());
  Memo1 = Named(new QPlainTextEdit, "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setMinimumHeight(90);

  bnExport = Named(new QPushButton(QStringLiteral("Export")), "bnExport");
  bnExport->setDefault(true);
  bnClose = Named(new QPushButton(QStringLiteral("Close")), "bnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bnExport);
  buttons->addWidget(bnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(recording);
  layout->addWidget(formats);
  layout->addWidget(output);
  layout->addWidget(pbExport);
  layout->addWidget(labWritten);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  connect(bnRecording, &QPushButton::clicked, this, &TfrmExport::bnRecordingClick);
  connect(bnOutDir, &QPushButton::clicked, this, &TfrmExport::bnOutDirClick);
  connect(bnExport, &QPushButton::clicked, this, &TfrmExport::bnExportClick);
  connect(bnClose, &QPushButton::clicked, this, &TfrmExport::bnCloseClick);
  // textEdited fires only on user typing, not on setText, so SetRecording's own update does not
  // pin the folder.
  connect(edOutDir, &QLineEdit::textEdited, this, [this] { OutDirChosen = true; });
  // Sets the first enabled state: Export stays off until a recording is set.
  SetRunning(false);
}

void TfrmExport::SetRecording(const QString& path, int channels, double rate) {
  // An empty path stays empty rather than becoming an absolute path.
  Path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
  Channels = channels;
  Rate = rate;
  edRecording->setText(QDir::toNativeSeparators(Path));
  // Until the user picks a folder, it follows the recording: "/data/rec.dat" gives "/data".
  if (!OutDirChosen)
    edOutDir->setText(Path.isEmpty() ? QString()
                                     : QDir::toNativeSeparators(QFileInfo(Path).absolutePath()));
  // Export is possible only with a recording and no export under way.
  bnExport->setEnabled(!Running && !Path.isEmpty());
}

QString TfrmExport::OutDir() const {
  // Trimmed and with forward slashes, whatever separators the field shows.
  return QDir::fromNativeSeparators(edOutDir->text().trimmed());
}

TExportFormat TfrmExport::Format() const {
  return rbBdf->isChecked()   ? TExportFormat::Bdf
         : rbCsv->isChecked() ? TExportFormat::Csv
                              : TExportFormat::Edf;
}

void TfrmExport::bnRecordingClick() {
  const QStringList filters = DataFileFilterEntries();
  // Starts in the data directory until a recording is chosen, then in its folder.
  const QString folder = Path.isEmpty() ? GetDataDirectory() : QFileInfo(Path).absolutePath();
  const QString chosen =
      Seams().Dialogs->OpenFile(QStringLiteral("Recording to export"), QtFileFilter(filters),
                                folder, QtFileFilterEntry(filters.value(1)));
  if (chosen.isEmpty()) return;
  int channels = 0;
  // An old-style file needs a channel count; cancelling it abandons the choice and keeps the
  // previous recording. Rate 0 is passed for every choice.
  if (IsOldStyleDataFile(chosen) && (channels = AskChannels()) == 0) return;
  SetRecording(chosen, channels, 0);
}

void TfrmExport::bnOutDirClick() {
  const QString start =
      OutDir().isEmpty() && !Path.isEmpty() ? QFileInfo(Path).absolutePath() : OutDir();
  const QString chosen =
      Seams().Dialogs->SelectFolder(QStringLiteral("Folder for the exported files"), start);
  if (chosen.isEmpty()) return;
  // A chosen folder stops following later recordings.
  OutDirChosen = true;
  edOutDir->setText(QDir::toNativeSeparators(chosen));
}

void TfrmExport::bnExportClick() {
  // Refuses a second start while one runs, and a start with no recording.
  if (Running || Path.isEmpty()) return;
  TExportRequest request;
  request.Path = Path;
  request.Format = Format();
  request.OutDir = OutDir();
  request.Channels = Channels;
  request.Rate = Rate;

  Memo1->clear();
  labWritten->clear();
  // Cleared before the run, so a failed export leaves no files and Close then rejects.
  Written.clear();
  pbExport->setValue(0);
  CancelAsked = false;
  SetRunning(true);
  const TExportResult result = ExportRecording(
      request,
      [this](qint64 done, qint64 total) {
        // A total of 0 shows a full bar; 30 of 120 gives 30*1000/120 = 250, computed in 64 bits.
        pbExport->setValue(total > 0 ? int(done * ProgressSteps / total) : ProgressSteps);
        // The window's own buttons only: this is the one way to cancel.
        QCoreApplication::processEvents();
        // False once a cancel has been asked.
        return !CancelAsked;
      },
      [this](const QString& line) { Memo1->appendPlainText(line); });
  // Inputs come back before the result is shown, whether the export succeeded or not.
  SetRunning(false);
  ShowResult(result);
}

void TfrmExport::ShowResult(const TExportResult& result) {
  Memo1->appendPlainText(result.Message);
  // On failure the bar returns to 0 and Written stays empty.
  if (!result.Done) {
    pbExport->setValue(0);
    labWritten->setText("Nothing was written: " + result.Message);
    return;
  }
  pbExport->setValue(ProgressSteps);
  Written = result.Files;
  for (const QString& file : Written) Memo1->appendPlainText(QDir::toNativeSeparators(file));
  // One file shows its full path; three show "Written: 3 files in <folder of the first>: <first
  // name> ... <last name>".
  if (Written.size() == 1)
    labWritten->setText("Written: " + QDir::toNativeSeparators(Written.first()));
  else
    labWritten->setText(
        QString("Written: %1 files in %2: %3 ... %4")
            .arg(Written.size())
            .arg(QDir::toNativeSeparators(QFileInfo(Written.first()).absolutePath()),
                 QFileInfo(Written.first()).fileName(), QFileInfo(Written.last()).fileName()));
}

void TfrmExport::SetRunning(bool running) {
  Running = running;
  for (QWidget* input : {static_cast<QWidget*>(bnRecording), static_cast<QWidget*>(rbEdf),
                         static_cast<QWidget*>(rbBdf), static_cast<QWidget*>(rbCsv),
                         static_cast<QWidget*>(edOutDir), static_cast<QWidget*>(bnOutDir)})
    input->setEnabled(!running);
  bnExport->setEnabled(!running && !Path.isEmpty());
  // The same button cancels while running; bnCloseClick tells the two cases apart by Running.
  bnClose->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
}

void TfrmExport::bnCloseClick() {
  // Accepted only when the last export wrote files, else Rejected.
  if (Running)
    CancelAsked = true;
  else
    done(Written.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmExport::reject() {
  // Escape during an export only asks for a cancel and keeps the window open.
  if (Running)
    CancelAsked = true;
  else
    QDialog::reject();
}

void TfrmExport::closeEvent(QCloseEvent* event) {
  // The close box is refused while running, and it asks for a cancel.
  if (Running) {
    CancelAsked = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
