// The processor time a night costs with a real unit: the program records an
// 8-channel DI-149 at 300 Hz from the unit's emulator on a pty (sampler,
// handler, writer: the whole path), and the time it used is scaled to an
// hour. The emulator runs in this process; the program is a child of its own,
// so only the program's time is counted. TAVRIN_BENCH_SECONDS sets the length
// of the run (default 30).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tools/dataq_unit_emulator.h"
#include "tools/pty.h"

namespace {

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void NativeUnitCpuPerHour(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "native_unit_cpu_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  const int seconds = qEnvironmentVariableIntValue("TAVRIN_BENCH_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TAVRIN_BENCH_SECONDS")
                          : 30;
  QTemporaryDir dir;
  TPty pty;
  if (!pty.Open()) {
    state.SkipWithError(qPrintable(pty.Error()));
    return;
  }
  // The program is another process: a held slave would look like someone using the unit.
  pty.ReleaseSlave();
  TDataqUnitEmulator unit(pty, TDataqUnitModel::DI149);
  QFile sim(dir.filePath("sim.ini"));
  if (!sim.open(QIODevice::WriteOnly)) return state.SkipWithError("no simulation file");
  sim.write(QStringLiteral("[COM70]\nModel=DI-149\nTty=%1\n").arg(pty.SlavePath()).toUtf8());
  sim.close();

  for (auto _ : state) {
    const double before = ChildrenCpuSeconds();
    QProcess tavrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    tavrin.setProcessEnvironment(env);
    tavrin.start(TAVRIN_EXE,
                 {"--record", "night", "--hours", QString::number(seconds / 3600.0), "--rate",
                  "300", "--comment2", "bench", "--device", "COM70", "--simulate",
                  dir.filePath("sim.ini"), "--yes", "--no-convert", "--data-dir", dir.path()});
    if (!tavrin.waitForFinished(seconds * 1000 + 60000) || tavrin.exitCode() != 0) {
      state.SkipWithError(qPrintable("the recording failed: " + tavrin.readAllStandardOutput() +
                                     tavrin.readAllStandardError()));
      return;
    }
    const double cpu = ChildrenCpuSeconds() - before;
    state.SetIterationTime(seconds);
    state.counters["cpu_s_per_hour"] = cpu * 3600 / seconds;
    state.counters["cpu_percent"] = 100 * cpu / seconds;
  }
}
BENCHMARK(NativeUnitCpuPerHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
