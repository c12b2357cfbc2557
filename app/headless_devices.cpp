// `tavrin --devices [--simulate FILE]`: device detection as at the window's
// first activation, the report on standard output.
#include <cstdio>

#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "app/headless.h"
#include "app/run_devices.h"
#include "platform/console_dialogs.h"
#include "platform/seams.h"

namespace {
void Err(const QString& text) {
  std::fprintf(stderr, "%s\n", DisplayText(text).toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

int ListDevices(const TCommandLine& command) {
  if (!command.Simulate.isEmpty()) {
    const QString error = SetSimulatedDevicesFile(command.Simulate);
    if (!error.isEmpty()) Err(error);
  }
  InstallDeviceSeams();

  TConsoleDialogs dialogs;
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);
  TOptions options;
  if (const QString problem = options.LoadOptions(); !problem.isEmpty()) Err(problem);
  // Detection shows a status text and the device caption; nothing else reaches it.
  TRunDevices devices(options);
  QObject::connect(&devices, &TRunDevices::Status, [](const QString& text) { Err(text); });
  QObject::connect(&devices, &TRunDevices::Caption,
                   [](const QString& text) { Err("Device: " + text); });
  devices.DetectDevices();
  for (const QString& line : devices.Report()) std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
  return 0;
}
