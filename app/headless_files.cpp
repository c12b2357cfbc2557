// The terminal's commands on recorded files: cut into hour files, recover a
// run that died, verify a run's files against its record, export.
#include <QDir>
#include <QFileInfo>
#include <csignal>

#include "app/headless_support.h"
#include "app/run_recovery.h"
#include "display/run_overview.h"
#include "files/data_file.h"
#include "files/export.h"
#include "files/run_record.h"
#include "platform/console_dialogs.h"
#include "platform/errors.h"
#include "platform/file_check.h"
#include "platform/run_lock.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace Headless {

// Usage checks come first (rate, channel count, empty path) and return UsageError's status before
// any file is read. Then come the file checks, the header, the lock, the cut into hour files, the
// overview and the run record, in that order.
int Convert(const TCommandLine& command) {
  const QString path = command.File;
  double rate = 0;  // none given: the rate the file was recorded at
  int channels = 0;
  if (command.Rate) {
    QString why;
    const auto r = RateArg(*command.Rate, &why);
    if (!r) return UsageError(why);
    rate = *r;
  }
  if (command.Channels) {
    // toInt gives 0 for text that is no number, so "--channels abc" fails the 1 to 8 check just as
    // 9 does.
    channels = command.Channels->toInt();
    if (channels < 1 || channels > 8) return UsageError("--channels must be 1 to 8");
  }
  if (path.isEmpty()) return UsageError("--convert needs a file");
  if (!QFileInfo::exists(path)) {
    Out("No such file: " + path);
    return 1;
  }
  if (const QString refused = CheckReadableRegularFile(path, MaxDataFileBytes);
      !refused.isEmpty()) {
    Out(refused);
    return 1;
  }
  // Without --channels, the count comes from the file's extension. Old-style files carry no such
  // hint, so for them the option is required.
  if (channels == 0) {
    if (IsOldStyleDataFile(path))
      return UsageError(
          "An old-style .acq file does not tell its channel count: give --channels N");
    channels = ChannelsFromFileExt(path);
  }
  QStringList lines;
  try {
    TSampleAreaReader reader;
    reader.Open(path);
    // Nobody edits them here: the hour files get the lines as the file holds them.
    lines = reader.StoredHeaderLines();
  } catch (const std::exception& e) {
    Out(ErrorMessage(e));
    return 1;
  }
  // Without --rate, the rate is taken from the first stored header line. If that gives none, 100
  // Hz is used, and the printed line says so.
  if (rate == 0) {
    QString source;
    const std::optional<double> recorded = RecordedRate(path, lines.value(0), &source);
    rate = recorded.value_or(100);
    Out(recorded ? Format("Rate: %.0f Hz, %s", {rate, source})
                 : QStringLiteral("Rate: 100 Hz (the file tells none; give --rate HZ)"));
  }
  // A file still being recorded would be cut short; held, no run can start on it meanwhile.
  TRunLock lock;
  // The lock is taken only after every check that needs no lock. It is held until return, so it
  // covers the conversion, the overview and the run record.
  if (!TakeRecordingLock(lock, path)) return 1;
  TConsoleDialogs dialogs;
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList written;
  // The overview and the run record are still written when the conversion failed. In that case
  // written holds the hour files that were made.
  const bool converted = ConvertWithProgress(absolute, channels, lines, rate, &written);
  QString error;
  if (WriteRunOverview(absolute, RunOverviewPath(absolute), &error)) {
    // The overview is added to written so that the run record lists it too.
    written << RunOverviewPath(absolute);
    Out("Overview: " + RunOverviewPath(absolute));
  } else {
    Out(error);
  }
  try {
    const QString said = RefreshRunRecordFiles(absolute, written);
    if (!said.isEmpty()) Out(said);
  } catch (const std::exception& e) {
    Out("The run record could not be updated: " + ErrorMessage(e));
    // A run record that cannot be updated gives exit status 1, even after a good conversion.
    return 1;
  }
  return converted ? 0 : 1;
}
int Recover(const TCommandLine& command) {
  TConsoleDialogs dialogs;
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);
  TProgressLine progress;
  const TRecoveryResult result = RecoverRecording(
      command.File, [&](const QString& line) { progress.Say(line); },
      [&](qint64 done, qint64 total) { progress.ShowFrames("Converting", done, total); });
  // End closes any open progress line, so the final message starts on a line of its own.
  progress.End();
  Out(result.Message);
  return result.Done ? 0 : 1;
}

int Verify(const TCommandLine& command) {
  try {
    const TRunRecord record = LoadRunRecord(command.File);
    const QStringList problems = VerifyRunFiles(command.File, record);
    for (const QString& problem : problems) Out(problem);
    if (record.Files.isEmpty()) Out("The run record lists no file.");
    // An empty file list counts as a failure. The status is 0 only when at least one file is
    // listed and no problem was found.
    if (!problems.isEmpty() || record.Files.isEmpty()) return 1;
    Out(Format("All %d files match the run record.", {record.Files.size()}));
    return 0;
  } catch (const std::exception& e) {
    Out(ErrorMessage(e));
    return 1;
  }
}

int Export(const TCommandLine& command) {
  const std::optional<TExportFormat> format = ExportFormatFromText(command.Format);
  // An empty --format and an unknown one get different messages. Both return UsageError's status.
  if (!format)
    return UsageError(command.Format.isEmpty()
                          ? QStringLiteral("--export needs --format edf, bdf or csv")
                          : "Bad format \"" + command.Format + "\" (edf, bdf or csv)");
  TExportRequest request;
  request.Path = command.File;
  request.Format = *format;
  request.OutDir = command.OutDir;
  if (command.Channels) {
    request.Channels = command.Channels->toInt();
    if (request.Channels < 1 || request.Channels > 8)
      return UsageError("--channels must be 1 to 8");
  }
  if (command.Rate) {
    QString why;
    const auto rate = RateArg(*command.Rate, &why);
    if (!rate) return UsageError(why);
    request.Rate = *rate;
  }
  if (IsOldStyleDataFile(request.Path) && request.Channels == 0)
    return UsageError("An old-style .acq file does not tell its channel count: give --channels N");
  TRunLock lock;
  // The lock is taken only for a path that exists. A missing path is left for ExportRecording to
  // handle.
  if (QFileInfo::exists(request.Path) && !TakeRecordingLock(lock, request.Path)) return 1;
  // Ctrl-C cancels: the export removes what it wrote.
  StopRequested = false;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  TProgressLine progress;
  const TExportResult result = ExportRecording(
      request,
      [&](qint64 done, qint64 total) {
        // (an export may read the frames twice)
        progress.ShowFrames("Exporting", done, total, " read");
        // Returning false from the progress callback is how Ctrl-C reaches the export and cancels
        // it.
        return !StopRequested;
      },
      [&](const QString& line) { progress.Say(line); });
  // Default handling comes back right after the export, so Ctrl-C during the final output ends the
  // program as usual.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  progress.End();
  Out(result.Message);
  for (const QString& file : result.Files) Out("  " + QDir::toNativeSeparators(file));
  return result.Done ? 0 : 1;
}

}  // namespace Headless
