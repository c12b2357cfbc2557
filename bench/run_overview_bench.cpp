// The overview picture of the largest recording the program makes (24 hours
// of 8 channels at 300 Hz, 830 MB), written once through the run's own writer
// in the run's blocks; timed: reading it and drawing the picture, and the same
// with the PNG written, against `cat FILE > /dev/null` in the same iteration.
// It must stay well under 2 s, as it runs at the end of every run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/file_read_time.h"
#include "display/run_overview.h"
#include "files/data_file.h"

namespace {

constexpr int Channels = 8;
constexpr double Rate = 300.0;
constexpr qint64 DayFrames = 24LL * 3600 * 300;
constexpr int BlockFrames = 1600;  // the run's largest block: 51200 bytes
const QStringList Comments = {"ZQR: 05-07-2010 14:12:54/rec.time=24.00/smpl.frq= 300.000Hz",
                              "bench day", ""};

QTemporaryDir& Folder() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavrin-overview-bench-XXXXXX"));
  return dir;
}

// Slow waves with a faster ripple, different on every channel, so that the
// extremes move from column to column.
const QString& DayFile() {
  static const QString path = [] {
    const QString file = Folder().filePath(QStringLiteral("day.aq8"));
    TDataFileWriter writer;
    writer.Create(file, Comments);
    std::vector<float> block(size_t(BlockFrames) * Channels);
    for (qint64 frame = 0; frame < DayFrames; frame += BlockFrames) {
      for (int i = 0; i < BlockFrames; ++i)
        for (int k = 0; k < Channels; ++k)
          block[size_t(i * Channels + k)] =
              float(std::sin(double(frame + i) * 1e-4 * (k + 1)) + 0.1 * ((frame + i + k) % 7));
      writer.AppendBlock(block.data(), int(block.size()));
    }
    writer.Close();
    return file;
  }();
  return path;
}

// Argument 0: read and drawn into an image; 1: the PNG written too.
void OverviewOfADay(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  const QString& path = DayFile();
  const QString png = Folder().filePath(QStringLiteral("day_overview.png"));
  const qint64 bytes = QFile(path).size();
  double total = 0, catTotal = 0;
  for (auto _ : state) {
    const double cat = CatSeconds(path);
    if (cat < 0) {
      state.SkipWithError("cat failed");
      break;
    }
    catTotal += cat;
    const auto start = TWallClock::now();
    if (write) {
      QString error;
      if (!WriteRunOverview(path, png, &error)) state.SkipWithError(qPrintable(error));
    } else {
      TRunOverview overview;
      overview.Read(path);
      const QImage image = overview.Draw();
      if (overview.Info().Frames != DayFrames || image.isNull())
        state.SkipWithError("not the whole day drawn");
      benchmark::DoNotOptimize(image.constBits());
    }
    const double seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double n = double(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["overview_ms"] = total / n * 1e3;
  state.counters["cat_ms"] = catTotal / n * 1e3;
  state.counters["ratio_to_cat"] = catTotal > 0 ? total / catTotal : 0;
}
BENCHMARK(OverviewOfADay)
    ->ArgName("png")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
