#pragma once
// The work of one export, shared by the files that write each format: the
// recording read once and described (TSource), its annotations, and the
// outputs claimed under temporary names until they are whole.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "files/data_file.h"
#include "files/export.h"
#include "files/run_record.h"
#include "platform/errors.h"

namespace ExportJob {

struct TAnnotation {
  qint64 Onset = 0;  // units of 100 microseconds, as the library counts
  QString Text;
  qint64 Duration = -1;  // likewise; -1: none
};

struct TSource {
  QString Path;
  int Channels = 0;
  double Rate = 0;
  qint64 Frames = 0;
  std::optional<TRunRecord> Record;
  QStringList Lines;  // header lines, "&" single
  QDateTime Start;
  QStringList Comments;
  QList<double> Ranges;
  QList<int> Unranged;  // channels whose range the run record does not tell
  bool Millivolts = false;
};

class TExporter {
public:
  TExporter(const TExportRequest& request, const TExportProgress& progress, const TExportLog& log)
      : Request(request), Progress(progress), LogLine(log) {}

  TExportResult Run();

private:
  void Log(const QString& line) const {
    if (LogLine) LogLine(line);
  }
  bool Prepare();
  // Gives each unranged channel the smallest run range that holds its values.
  void ChooseRanges();
  void ExportEdf();
  void ExportText();
  QList<TAnnotation> Annotations() const;
  // Claims an output name: the file is written under name + ".incomplete".
  QString Claim(const QString& finalPath);
  void Publish(const QString& finalPath);
  void RemoveOutputs();
  // done: frames of the current pass.
  void Advance(qint64 done) {
    if (Progress && !Progress(PassesDone * Source.Frames + done, Passes * Source.Frames))
      throw TError("The export was cancelled.");
  }

  const TExportRequest& Request;
  const TExportProgress& Progress;
  const TExportLog& LogLine;
  TSampleAreaReader Reader;
  TSource Source;
  QString OutDir;
  QStringList Written;  // final names already published
  QStringList Claimed;  // temporary names being written
  qint64 Clipped = 0;   // values outside the digital range
  int Passes = 1;       // reads of the sample area
  int PassesDone = 0;
};

}  // namespace ExportJob
