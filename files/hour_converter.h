#pragma once
// Cuts an intermediate data file into hour-based files: one file per channel
// and hour, each holding the three header lines and then that channel's
// samples as little-endian 32-bit floats.

#include <QFile>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

// "<folder><name>-ch<c+1>.D<hh>": beside the intermediate file, its name without
// the extension; the hour has at least two digits (D01 ... D99, D100 ...).
QString HourFileName(const QString& intermediatePath, int channelIndex, int hour);
// True when fileName (without folder) names an hour-based file of the
// intermediate file, also one marked incomplete.
bool IsHourFileOf(const QString& intermediatePath, const QString& fileName);

// Frames per hour-based file at a rate: the first in-hour index n with
// n * (1 / rate) >= 3600.0, both held as doubles. 360000 at 100 Hz.
// At least 1; 2^53 (never) for a rate that is not positive.
qint64 SamplesPerHour(double rate);

// The conversion engine, shared by the converter window and the terminal. It
// asks nothing: failures, the log and the progress go to the callbacks, and the
// caller tells the user.
//
//   THourFileConverter converter;
//   converter.OnLog = [&](const QString& line) { ... };
//   converter.OnFailure = [&](const QString& text) { ... };  // a sentence for the user
//   converter.OnProgress = [&](qint64 done, qint64 total) { ... };   // once per input block
//   bool finished = converter.Convert(path, channels, headerLines, rate);
class THourFileConverter {
public:
  static constexpr int MaxChannels = 8;
  // Per channel, written 64 KB at a time: few large writes keep the cut near
  // the speed of a plain copy.
  static constexpr int BufferValues = 65536;

  std::function<void(const QString&)> OnLog;
  // Each failure as the user is to read it, when it happens: an hour file that
  // could not be made (the conversion goes on until that channel's first
  // write), then the error that ends the conversion.
  std::function<void(const QString&)> OnFailure;
  // Frames converted so far and the frame count N of the file.
  std::function<void(qint64, qint64)> OnProgress;

  THourFileConverter() = default;
  ~THourFileConverter() { CloseAll(); }
  THourFileConverter(const THourFileConverter&) = delete;
  THourFileConverter& operator=(const THourFileConverter&) = delete;

  // Converts the file with 1 to 8 channels; the first three of headerLines
  // head every hour-based file (missing ones empty). A line "-" where the file
  // holds an empty line is written empty: "-" is how the header reader shows
  // an empty line, and a file converted again keeps the bytes it had. Existing
  // hour files are overwritten. True when the whole file was converted; false
  // after an error, which has been reported, with every output file closed.
  bool Convert(const QString& intermediatePath, int channelCount, const QStringList& headerLines,
               double rate);
  // The same with the file's bytes read from a random-access device the
  // caller opened (an image in memory); the hour files are still named after
  // intermediatePath.
  bool Convert(QIODevice& data, const QString& intermediatePath, int channelCount,
               const QStringList& headerLines, double rate);

  // The failures of the last conversion, in the order reported; empty after a
  // conversion that finished.
  const QStringList& Failures() const { return FailureTexts; }
  // Hours begun by the last conversion.
  int Hours() const { return Hour; }
  // A file of an hour the conversion could not finish is renamed with this
  // ending, so that it is never taken for a good one.
  static constexpr const char* IncompleteSuffix = ".incomplete";
  // The files renamed so by the last conversion.
  const QStringList& IncompleteFiles() const { return Incomplete; }
  // Every hour-based file the last conversion wrote, incomplete ones under
  // their new names, in the order written.
  const QStringList& WrittenFiles() const { return Written; }

private:
  bool Run(QIODevice* data, const QString& intermediatePath, int channelCount,
           const QStringList& headerLines, double rate);
  void Log(const QString& line);
  void Fail(const QString& text);
  void CreateHourFiles();
  void CreateHourFile(int channel);
  void AddFrames(const float* values, qint64 frames);
  void FlushChannelBuffers();
  void FinishHour();
  void CloseAll();
  // After a failure: the current hour's files are incomplete.
  void MarkIncomplete();

  QString Path;
  QStringList Lines;
  int Channels = 0;
  int Hour = 0;
  int Fill = 0;  // values in each channel's buffer
  std::array<QFile, MaxChannels> Files;
  std::array<QString, MaxChannels> OpenErrors;  // why a channel's file is not open
  std::array<qint64, MaxChannels> HeaderBytes{};
  std::array<bool, MaxChannels> Created{};  // this hour's file was made by us
  QStringList Incomplete;
  QStringList Written;
  QStringList FailureTexts;
  std::vector<float> Buffers = std::vector<float>(size_t(MaxChannels) * BufferValues);
  std::vector<char> Swapped;  // the little-endian copy on big-endian machines
};
