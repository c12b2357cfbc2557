// Does a watcher slow the recording? An hour of 8 channels at 300 Hz through
// the path a recording takes (simulated DATAQ control, sampler, run logic,
// data file), once alone and once with the status page served to a client
// that asks ten times a second (the JSON, the strips picture once a second,
// as the page's own refresh would, and the whole-run picture once a second,
// as no page does). Simulated time: after each block come the requests its
// stretch of run time is due, all on the run's thread.
//
// Prints the handler's median and maximum per block in both runs, and what
// serving one request takes.
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "acq/simulated_devices.h"
#include "app/recorder.h"
#include "app/run_status_source.h"
#include "app/status_server.h"
#include "bench/median.h"
#include "bench/quiet_run_view.h"
#include "platform/console_dialogs.h"
#include "platform/seams.h"
#include "platform/warp_clock.h"
#include "support/kvutil.h"

namespace {
using TMs = std::chrono::duration<double, std::milli>;

class TBenchView : public TQuietRunView {
public:
  TRunRequest Request() const override { return {"watched", "1", "status bench", {}}; }
};

// One request on a kept-open connection; false when no whole answer came.
bool Ask(QTcpSocket& socket, const QByteArray& path) {
  socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray got;
  for (int i = 0; i < 100000; ++i) {
    QCoreApplication::processEvents();
    got += socket.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0) continue;
    const qsizetype at = got.toLower().indexOf("content-length:");
    const qint64 length =
        at < 0 ? 0 : got.mid(at + 15, got.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    if (got.size() >= end + 4 + length) return got.startsWith("HTTP/1.1 200");
  }
  return false;
}

struct TResult {
  std::vector<double> Handler;
  std::vector<double> Serve;
  int Failed = 0;
};

TResult RunHour(bool watched) {
  QTemporaryDir dir;
  SetDataDirectory(dir.path());
  TWarpClock clock(*Seams().Clock);
  TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);
  TOptions options;
  TBenchView view;
  TRecorder recorder(options, view);
  recorder.SetSampleRate(300);
  recorder.Devices().UseDevice("COM3", "710", 8);
  recorder.ShowDevice("DATAQ DI-710 (COM3)");
  const std::unique_ptr<TStatusServer> server = MakeRunStatusServer(recorder);
  QTcpSocket client;
  if (watched) {
    server->Start();
    client.connectToHost(QHostAddress::LocalHost, server->Port());
    client.waitForConnected(5000);
  }
  recorder.bnStartMeasClick();
  TResult result;
  qint64 runMs = 0, asked = 0;
  while (recorder.IsRunning()) {
    clock.Advance(recorder.EventIntervalMs());
    const auto t0 = std::chrono::steady_clock::now();
    recorder.PollDevice();
    result.Handler.push_back(TMs(std::chrono::steady_clock::now() - t0).count());
    if (!watched || !recorder.IsRunning()) continue;
    runMs += recorder.EventIntervalMs();
    for (; asked < runMs / 100; ++asked) {
      const auto s0 = std::chrono::steady_clock::now();
      const QByteArray path = asked % 10 == 0   ? "/strips.png"
                              : asked % 10 == 5 ? "/overview.png"
                                                : "/status.json";
      const bool ok = Ask(client, path);
      result.Serve.push_back(TMs(std::chrono::steady_clock::now() - s0).count());
      if (!ok) ++result.Failed;
    }
  }
  return result;
}

void Print(const char* what, const std::vector<double>& v) {
  std::printf("  %-34s median %.3f ms  max %.3f ms  (%zu)\n", what, Median(v),
              v.empty() ? 0 : *std::max_element(v.begin(), v.end()), v.size());
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  TSimulatedDevice device;
  device.ComNumber = 3;
  device.Model = "DI-710";
  device.ModelId = "710";
  SetSimulatedDevices({device});
  TConsoleDialogs dialogs;
  dialogs.Answer = [](const QString&) { return true; };
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);

  const TResult alone = RunHour(false);
  const TResult watched = RunHour(true);
  std::printf("Status page: an hour of 8 channels x 300 Hz, --speed max\n");
  Print("handler per block, nobody watching", alone.Handler);
  Print("handler per block, 10 requests/s", watched.Handler);
  Print("serving one request", watched.Serve);
  std::printf("  requests not answered              %d\n", watched.Failed);
  return watched.Failed == 0 ? 0 : 1;
}
