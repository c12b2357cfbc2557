/*
 * Gathers the measurement lines of a run and the fastest and slowest block times, then adds the
 * rate statistics at the end. AllLines joins the start-up lines, the device report and the
 * measurement lines into one log. AddStatistics writes the figures and returns a warning text when
 * the measured rate is more than 1% off.
 */
#include "app/run_log.h"

#include <cmath>

#include "platform/errors.h"
#include "support/locale_format.h"
#include "windows/text_file.h"

void TRunLog::BeginRun() {
  MeasLines.clear();
  Calls = 0;
  // Starts high so that the first block time reported becomes the minimum.
  MinMs = 100000;
  MaxMs = 0;
}

void TRunLog::BlockTook(quint32 ms) {
  MaxMs = qMax(MaxMs, ms);
  MinMs = qMin(MinMs, ms);
}

QStringList TRunLog::AllLines(const QStringList& deviceReport) const {
  QStringList lines;
  const QStringList* lists[] = {&StartupLines, &deviceReport, &MeasLines};
  for (int i = 0; i < 3; ++i) {
    lines += *lists[i];
    // A blank line follows the first two lists, but only when they are not empty: an empty device
    // report adds none.
    if (i < 2 && !lists[i]->isEmpty()) lines << " ";
  }
  return lines;
}

bool TRunLog::Save(const QString& path, const QStringList& lines, QString* error) {
  // Cleared first, so that a failed write leaves it false.
  SavedWhole = false;
  try {
    WriteTextLines(path, lines);
    SavedWhole = true;
  } catch (const std::exception& e) {
    if (error) *error = ErrorMessage(e);
  }
  return SavedWhole;
}

QString TRunLog::AddStatistics(const TFigures& f) {
  // The mean time per call: 60000 ms over 600 calls gives 100.0 msecs; with no calls it is 0.
  const double perCall = Calls > 0 ? double(f.AtMs) / Calls : 0;
  Add(Format("Specified sample rate: %.2f Hz", {f.SampleRate}));
  double measured = f.SampleRate, deviation = 0;
  if (f.RateMeasured) {
    // For example, 59400 points over 60 s at a specified 1000 Hz measure 990 Hz, a deviation of
    // 1.00%.
    measured = f.RunSeconds > 0 ? f.Points / f.RunSeconds : f.SampleRate;
    deviation = std::abs(measured - f.SampleRate) * 100 / f.SampleRate;
    Add(Format("Measured  sample rate: %.2f Hz", {measured}));
    Add(Format("Deviation            : %.2f %%", {deviation}));
  }
  // Losses the program itself recorded explain a low rate: say so beside the warning.
  QString known;
  if (f.RateMeasured && f.Gaps > 0) {
    // Lost points are added back: (59400 + 600) / 60 s gives 1000 Hz.
    const double withLost = f.RunSeconds > 0 ? (f.Points + f.LostPoints) / f.RunSeconds : measured;
    known = Format(
        "The program recorded %d %s with %d samples/channel lost; without them the "
        "measured rate would be %.2f Hz.",
        {qint64(f.Gaps), f.Gaps == 1 ? "gap" : "gaps", f.LostPoints, withLost});
    Add(known);
  }
  Add(Format("Calls to NewData     : %d", {Calls}));
  Add(Format("Time per call        : %.1f msecs", {perCall}));
  Add(Format("Data process time min: %d msecs", {MinMs}));
  Add(Format("Data process time max: %d msecs", {MaxMs}));
  // No warning when the rate was not measured or is off by 1% or less, so the 990 Hz example above
  // gives none.
  if (!f.RateMeasured || deviation <= 1.0) return QString();
  return "Deviation in sample rate greater than 1%.\r \r" +
         Format("Specified rate: %.2f Hz\rMeasured rate: %.2f Hz\r", {f.SampleRate, measured}) +
         " \rYour acquisition device may be faulty." +
         (known.isEmpty() ? QString() : "\r \r" + known);
}
