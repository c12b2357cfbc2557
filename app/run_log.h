#pragma once
// The run's measurement log: the start-up lines, the lines of the run and the
// figures of its data handler, and the file the log is saved to at the end.
// The device report between them belongs to the device choice and is passed in.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TRunLog {
public:
  // What the program said before any run (version, data folder, settings).
  void AddStartup(const QStringList& lines) { StartupLines << lines; }
  const QStringList& Startup() const { return StartupLines; }

  void Add(const QString& line) { MeasLines << line; }
  const QStringList& Lines() const { return MeasLines; }
  // A run begins: its lines and figures start afresh.
  void BeginRun();

  // Detail of the per-block lines: 0 none, 1 handler times, 2 every step.
  int Level() const { return LevelValue; }
  void SetLevel(int level) { LevelValue = level; }

  // The handler's figures: every call, and the time of each block processed.
  void CountCall() { ++Calls; }
  int CallCount() const { return Calls; }
  void BlockTook(quint32 ms);

  // The start-up messages, the device report and the measurement log, with a
  // line holding one blank between non-empty lists.
  QStringList AllLines(const QStringList& deviceReport) const;

  // Writes the lines to the file; false (with the reason) when it could not.
  bool Save(const QString& path, const QStringList& lines, QString* error);
  bool Saved() const { return SavedWhole; }

  // The figures of a finished run as the log reports them.
  struct TFigures {
    double SampleRate = 0;
    // A device whose rate is measured against the PC clock (a DATAQ device).
    bool RateMeasured = false;
    double RunSeconds = 0;
    qint64 Points = 0;
    // Losses the program recorded itself.
    qsizetype Gaps = 0;
    qint64 LostPoints = 0;
    // Run time of the last block.
    quint32 AtMs = 0;
  };
  // Logs the figures; the rate warning to show, if any.
  QString AddStatistics(const TFigures& f);

private:
  QStringList StartupLines;
  QStringList MeasLines;
  int LevelValue = 0;
  int Calls = 0;
  quint32 MinMs = 100000;
  quint32 MaxMs = 0;
  bool SavedWhole = false;
};
