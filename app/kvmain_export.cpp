// The window's export of the last recording or loaded file.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include "app/kvmain.h"
#include "app/recorder.h"
#include "files/data_file.h"
#include "files/export.h"
#include "platform/seams.h"

void TfrmMain::miExportRecordingClick() {
  if (Recorder->IsBusy()) return;
  TDialogs& dialogs = *Seams().Dialogs;
  TExportRequest request;
  if (!LoadedFile.isEmpty()) {
    request.Path = LoadedFile;
    // An old-style file tells neither; what the loader was told holds for the export too.
    if (IsOldStyleDataFile(LoadedFile)) {
      request.Channels = LoadedChannels;
      request.Rate = LoadedRate;
    }
  } else if (QFileInfo(Recorder->DataFileName).isFile()) {
    request.Path = Recorder->DataFileName;
  } else {
    dialogs.Message("Record or load a recording first: the export takes the last one.");
    return;
  }
  const QString name = QDir::toNativeSeparators(request.Path);
  const std::optional<QString> answer =
      dialogs.Input(QStringLiteral("Export recording"),
                    "Export " + name +
                        " as edf (EDF+, 16-bit), bdf (BDF+, 24-bit) or csv (time;volts text, "
                        "one file per channel and hour):",
                    QStringLiteral("edf"));
  if (!answer) return;
  const std::optional<TExportFormat> format = ExportFormatFromText(*answer);
  if (!format) {
    dialogs.Message("Unknown export format \"" + *answer + "\": edf, bdf or csv.");
    return;
  }
  request.Format = *format;

  QProgressDialog progress("Exporting " + name + " ...", QStringLiteral("Cancel"), 0, 1000, this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  QStringList lines;
  const TExportResult result = ExportRecording(
      request,
      [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 1000);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
      },
      [&lines](const QString& line) { lines << line; });
  progress.close();
  lines << result.Message;
  for (const QString& file : result.Files) lines << QDir::toNativeSeparators(file);
  if (result.Done)
    dialogs.Information(lines.join('\r'), QStringLiteral("Export recording"));
  else
    dialogs.Message(lines.join('\r'));
}
