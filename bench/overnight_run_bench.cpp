// A whole night at full speed, through the path a recording takes: the
// simulated control of an 8-channel DATAQ device raises its data events, the
// sampler fetches each block, the run logic stores and writes it, and the
// converter cuts the file at the end. The clock is simulated so that 24 hours
// pass in seconds; every handler call is timed on the real clock.
//
// Prints: wall time of the run and of the conversion, peak RSS against the run
// buffers, and the handler's median and maximum time per block in hour 1
// against hour 24 (their ratio shows whether a block costs more late in the run).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "acq/simulated_devices.h"
#include "app/recorder.h"
#include "bench/median.h"
#include "bench/quiet_run_view.h"
#include "files/hour_converter.h"
#include "platform/console_dialogs.h"
#include "platform/seams.h"
#include "platform/warp_clock.h"
#include "support/kvutil.h"

namespace {

class TBenchView : public TQuietRunView {
public:
  QString Hours;
  double ConvertSeconds = 0;
  bool Converted = false;

  TRunRequest Request() const override { return {"night", Hours, "overnight bench", {}}; }
  bool ConvertRecording(int channels, const QString& path, const QStringList& lines,
                        double rate) override {
    QElapsedTimer t;
    t.start();
    THourFileConverter converter;
    converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
    Converted = converter.Convert(path, channels, lines, rate);
    ConvertSeconds = double(t.nsecsElapsed()) / 1e9;
    return Converted;
  }
};

double PeakRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double hours = argc > 1 ? QString(argv[1]).toDouble() : 24;
  constexpr double Rate = 300;
  constexpr int Channels = 8;

  QTemporaryDir dir;
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  SetDataDirectory(dir.path());
  TSimulatedDevice device;
  device.ComNumber = 3;
  device.Model = "DI-710";
  device.ModelId = "710";
  SetSimulatedDevices({device});

  TWarpClock clock(*Seams().Clock);
  TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);
  TConsoleDialogs dialogs;
  dialogs.Answer = [](const QString&) { return true; };
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);

  TOptions options;
  TBenchView view;
  view.Hours = QString::number(hours);
  TRecorder recorder(options, view);
  recorder.SetSampleRate(Rate);
  recorder.Devices().UseDevice("COM3", "710", Channels);

  QElapsedTimer wall;
  wall.start();
  recorder.bnStartMeasClick();
  if (!recorder.IsRunning()) {
    std::fprintf(stderr, "the run did not start\n");
    return 1;
  }
  const int blocksPerHour = int(3600 * 1000 / recorder.EventIntervalMs());
  std::vector<double> first, last;
  const int lastHourFrom = int(hours * blocksPerHour) - blocksPerHour;
  int block = 0;
  double recordSeconds = 0;
  while (recorder.IsRunning()) {
    clock.Advance(recorder.EventIntervalMs());
    const auto t0 = std::chrono::steady_clock::now();
    recorder.PollDevice();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!recorder.IsRunning()) {
      recordSeconds = double(wall.nsecsElapsed()) / 1e9 - view.ConvertSeconds;
      break;  // this call also converted
    }
    if (block < blocksPerHour) first.push_back(ms);
    if (block >= lastHourFrom) last.push_back(ms);
    ++block;
  }
  const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
  const double buffers = double(recorder.Buffers().PointsRequested + 100) * (Channels * 4 + 8);
  const double rss = PeakRssBytes();

  std::printf("Overnight run: %.1f h x %d channels x %.0f Hz, simulated DATAQ ramp, --speed max\n",
              hours, Channels, Rate);
  std::printf("  stored                 %d of %d points/channel, %s\n",
              recorder.Buffers().PointsStored, recorder.Buffers().PointsRequested,
              view.Converted ? "converted" : "NOT converted");
  std::printf("  wall, whole run        %8.2f s  (recording %.2f s, conversion %.2f s)\n",
              wallSeconds, recordSeconds, view.ConvertSeconds);
  std::printf("  peak RSS               %8.0f MB  run buffers %.0f MB  ratio %.3f\n", rss / 1e6,
              buffers / 1e6, rss / buffers);
  std::printf("  handler, hour 1        median %.3f ms  max %.3f ms  (%zu blocks)\n", Median(first),
              first.empty() ? 0 : *std::max_element(first.begin(), first.end()), first.size());
  std::printf("  handler, last hour     median %.3f ms  max %.3f ms  (%zu blocks)\n", Median(last),
              last.empty() ? 0 : *std::max_element(last.begin(), last.end()), last.size());
  std::printf("  median ratio last/first hour %.3f\n",
              Median(first) > 0 ? Median(last) / Median(first) : 0);
  return recorder.Buffers().PointsStored == recorder.Buffers().PointsRequested && view.Converted
             ? 0
             : 1;
}
