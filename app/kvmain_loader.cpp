// The main window's data file loader: a stored intermediate data file is read
// into buffers of its own for the charts, its header lines and timing go into the
// window's fields, and the converter opens for a separate conversion.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/kvmain.h"
#include "app/run_recovery.h"
#include "display/channel_strips.h"
#include "display/detail_chart.h"
#include "files/data_file.h"
#include "files/data_loader.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "platform/file_check.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/kvconvert.h"

namespace {
struct TLoaderHourglass {
  TLoaderHourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TLoaderHourglass() { QApplication::restoreOverrideCursor(); }
};

// The channel count of an old-style file, asked from the user; 0 when the
// loader is to end (cancelled, not a number, below 1, or refused).
int AskOldStyleChannels() {
  TDialogs& dialogs = *Seams().Dialogs;
  const std::optional<QString> answer =
      dialogs.Input(QStringLiteral("Old style datafile"),
                    QStringLiteral("Enter number of channels"), QStringLiteral("4"));
  if (!answer) return 0;
  bool ok = false;
  const int channels = answer->trimmed().toInt(&ok);
  if (!ok || channels < 1) return 0;
  // The run buffers hold eight channels.
  if (channels > TRunBuffers::MaxChannels) {
    dialogs.Message(
        Format("An old-style file can hold at most %d channels.", {TRunBuffers::MaxChannels}));
    return 0;
  }
  return channels;
}
}  // namespace

void TfrmMain::LoadDataFile() {
  // The file field is disabled during a run; this also guards the other ways in.
  if (Recorder->IsBusy()) return;
  TDialogs& dialogs = *Seams().Dialogs;
  const QStringList filters = DataFileFilterEntries();
  const QString fileName = dialogs.OpenFile(
      QStringLiteral("Open existing primary data acquisition file"), QtFileFilter(filters),
      LoaderFolder.isEmpty() ? GetDataDirectory() : LoaderFolder, QtFileFilterEntry(filters[1]));
  if (fileName.isEmpty()) return;
  if (!QFileInfo::exists(fileName)) {
    dialogs.Message("File does not exist: " + fileName);
    return;
  }
  if (const QString refused = CheckReadableRegularFile(fileName, MaxDataFileBytes);
      !refused.isEmpty()) {
    dialogs.Message(refused);
    return;
  }
  LoaderFolder = QFileInfo(fileName).absolutePath();

  // The program's rate; the recorder's buffers stay those of its last run.
  const double programRate = Recorder->Buffers().SampleRate;
  double rate = programRate;
  TDataLoader loader;
  int channels = 0;
  QStringList lines;
  // Steps that end the loader silently return false; errors are thrown.
  const auto load = [&]() -> bool {
    loader.Open(fileName);
    channels = IsOldStyleDataFile(fileName) ? AskOldStyleChannels() : ChannelsFromFileExt(fileName);
    if (channels < 1) return false;
    const qint64 n = loader.SampleCount(channels);
    // The edit fields show text as it is, so the doubled "&" of the header
    // reader is undone; otherwise every conversion of a loaded file would
    // double them once more in the hour-based files.
    for (const QString& line : loader.HeaderLines()) lines << UndoubledAmpersands(line);
    while (lines.size() < 3) lines << QStringLiteral(" ");
    // Times and hours come from the rate: a file recorded at another rate than
    // the window's would be cut into hours of the wrong length.
    if (const std::optional<double> recorded = RecordedRate(fileName, lines[0], nullptr);
        recorded && *recorded != programRate &&
        dialogs.Confirm(Format("This file was recorded at %.0f Hz; the program is set to %.0f Hz.\r"
                               "Read and convert the file at %.0f Hz?",
                               {*recorded, programRate, *recorded})))
      rate = *recorded;
    const double hours = double(n) / rate / 3600;

    edFile->setText(QFileInfo(fileName).completeBaseName());
    edRecTime->setText(Format("%.4f", {hours}));
    edRecTimeHMS->setText(SecondsToHMS(qint64(std::nearbyint(hours * 3600))));
    // Typing stays limited to 80 characters; what the file holds is kept whole.
    const auto setComment = [](QLineEdit* edit, const QString& text) {
      edit->setMaxLength(std::max(80, int(text.size())));
      edit->setText(text);
    };
    setComment(edComment1, lines[0].trimmed());
    setComment(edComment2, lines[1].trimmed());
    setComment(edComment3, lines[2].trimmed());

    if (!dialogs.Confirm(Format("File: %s\rChannels: %d\rRecording time: %.2f hours\r"
                                "Samples per channel: %d\rComment #1: %s\r \rBytes in file: %d\r"
                                "Bytes in header: %d\r \rContinue loading the file?",
                                {QDir::toNativeSeparators(fileName), channels, hours, n,
                                 lines[0].trimmed(), loader.FileSize(), loader.HeaderLength()})))
      return false;
    if (loader.Resynced())
      dialogs.Message(
          Format("Bad file size, not an integer number of samples, rest=%d.\r"
                 "Data will be re-synched and set to 0 as necessary.",
                 {loader.Remainder()}));
    else if (loader.Remainder() > 0)
      dialogs.Message(
          Format("Bad file size, not an integer number of samples, rest=%d.\r"
                 "The file was cut short: %s",
                 {loader.Remainder(), loader.IgnoredBytesText(channels)}));

    const double points = std::nearbyint(hours * 3600 * rate);
    // The run buffers count in int (a day at 300 Hz is 26 million points).
    if (!(points <= double(INT_MAX - 100))) {
      dialogs.Message(
          Format("The file holds too many samples to be loaded (%d per channel).", {n}));
      return false;
    }
    // The file read before goes first: two large files are never held at once.
    if (LoadedData) {
      ShowData(Recorder->Buffers());
      LoadedData.reset();
    }
    auto data = std::make_unique<TLoadedData>();
    data->ChannelCount = channels;
    data->SampleRate = rate;
    data->RecSeconds = int(std::nearbyint(hours * 3600));
    data->PointsRequested = int(points);
    try {
      data->Allocate();
    } catch (const std::exception& e) {
      dialogs.Message("Error getting memory for data storage: " + ErrorMessage(e));
      return false;
    }
    LoadedData = std::move(data);
    TLoadedData& file = *LoadedData;
    // The strips show the file from its start, whatever the last run left.
    ShowData(file);

    TLoaderHourglass busy;
    TLoadTarget target;
    for (int k = 0; k < channels; ++k)
      target.Channels[size_t(k)] = file.ChannelData[size_t(k)].data();
    target.Time = file.TimeData.data();
    target.Capacity = qint64(file.TimeData.size());
    loader.OnBlock = [&](qint64 stored, qint64 total) {
      file.PointsStored = int(stored);
      ShowStatusText(Format("Reading data (%d/%d) ...", {stored, total}));
      // Paints only: the window takes no input until the file is read.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
      file.PointsStored = int(loader.Load(channels, rate, target));
    } catch (...) {
      file.PointsStored = int(loader.Stored());
      throw;
    }
    ShowStatusText(Format("Read %d samples/chan", {file.PointsStored}));
    if (!pnCharts->FindStripBox(channels) || pnCharts->FindStripBox(channels + 1))
      pnCharts->CreateStrips(channels);
    for (int c = 0; c < channels; ++c) pnCharts->RepaintStrip(c);
    Chart1->SelectDetailChannel(0);
    return true;
  };

  bool loaded = false;
  try {
    loaded = load();
  } catch (const std::exception& e) {
    dialogs.Message(ErrorMessage(e));
  }
  loader.Close();
  if (!loaded) return;
  LoadedFile = fileName;
  LoadedChannels = channels;
  LoadedRate = rate;

  TfrmConvert converter(this);
  converter.PrepareConversion(channels, fileName, true, lines, rate);
  dialogs.RunModal(converter);
  if (converter.ConversionDone()) {
    edComment2->setText(converter.GetComment(2));
    edComment3->setText(converter.GetComment(3));
  }
}

void TfrmMain::OfferRecovery() {
  for (const QString& path : UnfinishedRecordings(GetDataDirectory())) {
    if (!Seams().Dialogs->Confirm(
            "The recording " + QDir::toNativeSeparators(path) +
            " did not end: the program was closed, crashed or lost power while it recorded.\r"
            "Recover it and convert it into hour-based files now?"))
      continue;
    QStringList lines;
    TRecoveryResult result;
    {
      TLoaderHourglass busy;
      result = RecoverRecording(
          path, [&lines](const QString& line) { lines << line; },
          [](qint64, qint64) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
          });
    }
    Recorder->RunLog().AddStartup(lines);
    if (result.Done)
      Seams().Dialogs->Information(result.Message);
    else
      Seams().Dialogs->Message(result.Message);
  }
}
