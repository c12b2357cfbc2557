// `tavrin --devices [--simulate FILE]`: device detection as at the window's
// first activation, the report on standard output.
#include <cstdio>

#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "app/headless.h"
#include "app/recorder.h"
#include "platform/console_dialogs.h"
#include "platform/seams.h"

namespace {
// Writes to standard error, not standard output, so that only the device report reaches stdout and
// can be piped on its own. Each line is flushed at once.
void Err(const QString& text) {
  std::fprintf(stderr, "%s\n", DisplayText(text).toLocal8Bit().constData());
  std::fflush(stderr);
}

// Detection shows a status text and the device caption; nothing else reaches it.
class TDeviceListView : public TRunView {
public:
  // Detection's status texts become lines on standard error while it runs.
  void ShowStatusText(const QString& text) override { Err(text); }
  void ShowCountText(const QString&) override {}
  void ShowOverrunsText(const QString&) override {}
  void ShowDeviceText(const QString& text) override { Err("Device: " + text); }
  void SetComment1(const QString&) override {}
  void SetRunFields(const TRunFields&) override {}
  void SetRecProgress(const QString&) override {}
  void SetRunState(bool) override {}
  void SetBusyCursor(bool) override {}
  void RunStarting(double, double) override {}
  void BlockStored(int, int) override {}
  void ShowSavedLog(const QStringList&) override {}
  bool ConvertRecording(int, const QString&, const QStringList&, double) override { return false; }
};
}  // namespace

int ListDevices(const TCommandLine& command) {
  // An error in the simulated-devices file is printed, but detection still runs and the exit
  // status stays 0. The file is set before InstallDeviceSeams is called.
  if (!command.Simulate.isEmpty()) {
    const QString error = SetSimulatedDevicesFile(command.Simulate);
    if (!error.isEmpty()) Err(error);
  }
  InstallDeviceSeams();

  TConsoleDialogs dialogs;
  // Dialogs raised during detection go to the console until this function returns.
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);
  TOptions options;
  // A problem loading the options is reported without stopping the listing.
  if (const QString problem = options.LoadOptions(); !problem.isEmpty()) Err(problem);
  TDeviceListView view;
  TRecorder recorder(options, view);
  recorder.DetectDevices();
  // The report is printed only after DetectDevices has returned.
  for (const QString& line : recorder.DeviceReport)
    std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
  return 0;
}
