/*
 * Every command message goes to standard error through Out. TProgressLine rewrites a throttled
 * progress line, and its Say ends an open line before printing, so messages and progress never
 * share a line. ConvertWithProgress wires THourFileConverter's log, failure and progress callbacks
 * to these. OnInterrupt only sets StopRequested, which the commands' callbacks read.
 * TakeRecordingLock and RateArg hold the lock and rate rules the commands share.
 */
#include "app/headless_support.h"

#include <unistd.h>

#include <cstdio>

#include "acq/options.h"
#include "files/hour_converter.h"
#include "platform/console_dialogs.h"
#include "platform/run_lock.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace Headless {

// Atomic, because the signal handler writes it while the work loop reads it.
std::atomic<bool> StopRequested{false};

void OnInterrupt(int) {
  StopRequested = true;
}

void Out(const QString& text) {
  std::fprintf(stderr, "%s\n", DisplayText(text).toLocal8Bit().constData());
  std::fflush(stderr);
}

void TProgressLine::Show(const QString& text, bool force) {
  const bool tty = ::isatty(STDERR_FILENO);
  // The first call (timer not started) and forced calls always print. Otherwise output is
  // throttled: every 250 ms on a terminal, every 10 s elsewhere, so log files are not flooded.
  if (!force && Timer.isValid() && Timer.elapsed() < (tty ? 250 : 10000)) return;
  Timer.start();
  // On a terminal, \r returns to column 0 and \033[K clears the rest of the line, so a shorter
  // text leaves no old characters. Elsewhere each text is a full line.
  std::fprintf(stderr, tty ? "\r%s\033[K" : "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
  // Only a terminal line is left without a newline, so only then does End have to close it.
  Open = tty;
}

void TProgressLine::End() {
  if (Open) std::fprintf(stderr, "\n");
  Open = false;
  // Invalidating the timer makes the next Show print at once.
  Timer.invalidate();
}

void TProgressLine::ShowFrames(const QString& doing, qint64 done, qint64 total,
                               const QString& read) {
  // The percentage uses integer arithmetic: 50 of 200 gives 25. A total of 0 shows 100 and avoids
  // dividing by zero. When done equals total the line is forced, so the final count always
  // appears.
  Show(Format("%s: %d of %d frames%s (%d %%)",
              {doing, done, total, read, total > 0 ? done * 100 / total : 100}),
       done == total);
}

void TProgressLine::Say(const QString& line) {
  End();
  Out(line);
}

bool ConvertWithProgress(const QString& path, int channels, const QStringList& lines, double rate,
                         QStringList* written) {
  Out(Format("Converting %s (%d channels, %.3f Hz)", {path, channels, rate}));
  TProgressLine progress;
  THourFileConverter converter;
  converter.OnLog = [&](const QString& line) { progress.Say(line); };
  // Failures go through the Dialogs seam. That is the console when the caller has installed
  // TConsoleDialogs, as Convert does.
  converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
  converter.OnProgress = [&](qint64 done, qint64 total) {
    progress.ShowFrames("Converting", done, total);
  };
  const bool done = converter.Convert(path, channels, lines, rate);
  progress.End();
  // The written files are handed back even when Convert returned false.
  if (written) *written = converter.WrittenFiles();
  return done;
}

bool TakeRecordingLock(TRunLock& lock, const QString& path) {
  QString why;
  if (lock.Acquire(path, &why,
                   QStringLiteral("Wait until that run has ended; it converts its file itself."))) {
    if (!lock.Note().isEmpty()) Out(lock.Note());
    return true;
  }
  // When Acquire fails but no other run holds the name, the file is read without a lock. This
  // covers a folder where no lock file can be made.
  if (!lock.HeldElsewhere()) return true;
  Out(why);
  return false;
}

std::optional<double> RateArg(const QString& text, QString* why) {
  const std::optional<double> parsed = ParseDecimal(text);
  const double rate = parsed.value_or(0);
  // Both bounds are inclusive. Text that does not parse fails before the range is checked.
  if (!parsed || rate < MinSampleRateHz || rate > MaxOtherSampleFreq) {
    *why = Format("Bad sample rate \"%s\" (range is %d-%d Hz)",
                  {text, MinSampleRateHz, MaxOtherSampleFreq});
    return std::nullopt;
  }
  return rate;
}

}  // namespace Headless
