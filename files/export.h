#pragma once
// Exports of a recording for other programs: EDF+ (16-bit) and BDF+ (24-bit),
// written with the distribution's EDF library, and "time;volts" text files,
// one per channel and hour. The intermediate file is read block by block, so a
// day-long recording never sits in memory.
//
//   TExportRequest request{path, TExportFormat::Edf};
//   TExportResult result = ExportRecording(request, progress, log);
//   if (!result.Done) ... result.Message ...

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

enum class TExportFormat { Edf, Bdf, Csv };

// "edf", "bdf", "csv" in any letter case; none for another text.
std::optional<TExportFormat> ExportFormatFromText(const QString& text);
QString ExportFormatText(TExportFormat format);

// The digital grid of one channel: volts = PhysicalMin + (digital - DigitalMin)
// * Step(). The devices' samples lie on a grid of their own (DATAQ and demo:
// counts of H / 32768; the amplifier: whole millivolts); digital values computed
// here keep them exact, where the library's conversion of doubles could not.
struct TExportScale {
  int DigitalMin = 0;
  int DigitalMax = 0;
  double PhysicalMin = 0;
  double PhysicalMax = 0;
  double Step() const { return (PhysicalMax - PhysicalMin) / (double(DigitalMax) - DigitalMin); }
};
// rangeVolts: the symmetric range's upper bound H. millivolts: the samples are
// whole millivolts (EDF: one digital step a millivolt, BDF: a microvolt).
// Otherwise EDF takes the 16-bit counts over [-H, H) one to one; BDF spreads
// [-H, H] symmetrically over 24 bits, about 256 steps a count, zero exact (its
// header's eight characters cannot hold the upper end of a grid of exactly 256
// steps a count, so a count lies within half a step of its digital value).
TExportScale ExportScale(TExportFormat format, double rangeVolts, bool millivolts);

struct TExportRequest {
  QString Path;  // the intermediate file
  TExportFormat Format = TExportFormat::Edf;
  QString OutDir;    // empty: beside the intermediate file
  int Channels = 0;  // needed for an old-style ".acq" file only
  double Rate = 0;   // 0: the run record's nominal rate, else the header's
};

struct TExportResult {
  bool Done = false;
  QString Message;    // why not, or what was written
  QStringList Files;  // the files written, when done
};

// Work done and all the work, in frames read: the frame count, twice it when
// a channel's range is not recorded and the values are read once to find it.
// Returning false cancels the export.
using TExportProgress = std::function<bool(qint64 done, qint64 total)>;
using TExportLog = std::function<void(const QString& line)>;

// Writes the export; on failure or cancel no output is left behind (files
// are written under a name ending in ".incomplete" and renamed when whole).
// EDF+/BDF+ carry the marks of NAME_marks.csv and the run record's gaps as annotations;
// a channel whose range the run record does not tell gets the smallest of
// RunRangesVolts that holds its values.
TExportResult ExportRecording(const TExportRequest& request, const TExportProgress& progress = {},
                              const TExportLog& log = {});

// The output names of an export: "NAME.edf" / "NAME.bdf" in outDir, or for
// text the hour file names with ".txt" added.
QString ExportEdfPath(const QString& intermediatePath, const QString& outDir, TExportFormat format);
QString ExportTextPath(const QString& intermediatePath, const QString& outDir, int channelIndex,
                       int hour);
