/*
 * Finds the recording devices, writes what it finds into the device report, and puts one of them
 * in place as the current sampler. Every selection path ends in UseDevice, which builds a new
 * TSampler wired to the one DATAQ control that this object owns. The start-up scan selects through
 * DetectDevices, the dialog through ApplySelectedDevice, and the command line through
 * SelectByPort, which rescans and then applies. None of them replaces the sampler while it
 * records. CheckConflictingProcess ends a driver program found on the chosen port, then calls
 * CheckPortHolders, which only names the other programs that hold the tty.
 */
#include "app/run_devices.h"

#include "acq/dataq_control.h"
#include "acq/dataq_unit_link.h"
#include "acq/models.h"
#include "acq/options.h"
#include "acq/simulated_seams.h"
#include "amp/amplifier_link.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "support/locale_format.h"

namespace {
// The variant text that keeps a DI-710 off PGL: any other variant counts as PGL unless the options
// force it.
const char* const Pgh = "PGH";
}  // namespace

TRunDevices::TRunDevices(TOptions& options)
    : Options(options), Sdk(std::make_unique<TDataqControl>()), Found(QueryAmplifierAbout) {}

// Stops a sampler that may still be recording and detaches it from the shared control; members
// then go in reverse order of declaration, Current before Sdk.
TRunDevices::~TRunDevices() {
  if (Current) {
    Current->Stop();
    Current->DataqSdk = nullptr;
  }
}

bool TRunDevices::UseDevice(const QString& portName, const QString& model, int channelCount,
                            bool isPGL) {
  // A sampler that is recording is never swapped out: the caller gets false and the current one
  // stays.
  if (IsRunning()) return false;
  auto sampler = std::make_unique<TSampler>(portName, BaudRateDefault, model);
  sampler->DataqSdk = Sdk.get();
  sampler->IsPGL = isPGL;
  // Input i goes to position i, capped at MaxPositions however many channels are asked for; the
  // old sampler is destroyed when Current is replaced.
  for (int i = 0; i < channelCount && i < TSampler::MaxPositions; ++i)
    sampler->SetChannel(i, i, sampler->DefaultRangeCode());
  Current = std::move(sampler);
  emit Changed();
  return true;
}

bool TRunDevices::DetectDevices() {
  // The device cannot change under a running recording, and the report
  // belongs to that run's log: leave both alone.
  if (IsRunning()) return true;

  DeviceReport.clear();
  // Entry 0 is taken as the demo device, so a count of 1 means no real device was found; with more
  // entries, entry 1, the first real one, is selected.
  const int n = Found.ScanDevices();
  if (n == 1) {
    DeviceReport << "No real device found, drivers may need to be installed:"
                 << "  * DATAQ driver CD (USB and virtual serial port)"
                 << "  * Device driver and ActiveX, e.g. new170.exe"
                 << "  * FTDI driver in case of Orca8x";
    emit Status("No DATAQ or Orca8x device found.");
  }
  DeviceReport << " "
               << "Devices detected:";

  const int selected = n > 1 ? 1 : 0;
  QString selectedVariant;
  bool selectedPGL = false;
  for (int i = 0; i < n; ++i) {
    const QString model = Found.DeviceModelId(i);
    // Entries without a model id are left out of the report and get no variant or PGL worked out
    // here.
    if (model.isEmpty()) continue;
    DeviceReport << Format("  Device name : %s", {Found.DeviceName(i)})
                 << Format("  Device ID   : %s", {model})
                 << Format("  COM port    : %s", {Found.DevicePort(i)})
                 << Format("  Max channels: %d", {::MaxChannels(model)});
    QString variant = Found.DeviceModelVariant(i);
    bool pgl = false;
    if (IsDI710(model)) {
      if (Options.AlwaysDI710UL) {
        variant = "PGL (forced)";
        pgl = true;
      } else {
        // Without the forced option, a DI-710 is PGL unless its variant is exactly the PGH text.
        pgl = variant != Pgh;
      }
    }
    const int code = DefaultRangeCode(model, pgl);
    DeviceReport << Format("  Range       : +/- %.2f V (%d)",
                           {RangeHigh(code, pgl), IsDI155(model) ? code - 100 : code});
    if (IsDataqModel(model)) {
      const int com = Found.DeviceComNumber(i);
      // DI-149 and DI-155 give their serial number through the unit query; other DATAQ models go
      // through the plain one.
      const bool unit = IsDI149(model) || IsDI155(model);
      DeviceReport << Format("  Serial num  : %s",
                             {unit ? QueryUnitSerialNumber(com) : QuerySerialNumber(com)})
                   << Format("  Model       : %s", {variant});
    }
    DeviceReport << " ";
    // The selected entry's variant and PGL flag are kept for the caption and the sampler built
    // below.
    if (i == selected) {
      selectedVariant = variant;
      selectedPGL = pgl;
    }
  }

  const QString model = Found.DeviceModelId(selected);
  // An entry the report skipped (no model id) has had no variant worked out.
  if (model.isEmpty()) selectedVariant = Found.DeviceModelVariant(selected);
  QString caption = Found.DeviceName(selected);
  if (!IsDemoModel(model) && HasModelVariant(model)) caption += "/" + selectedVariant;
  SetCaption(caption);
  // The channel count comes from the options for this model, not from the model's maximum as in
  // the dialog path.
  UseDevice(Found.DevicePort(selected), model, Options.ChannelsForModel(model), selectedPGL);
  return true;
}

bool TRunDevices::ApplySelectedDevice(int index, int comNumber) {
  if (IsRunning() || index < 0 || index >= Found.DeviceCount()) return false;

  const QString model = Found.DeviceModelId(index);
  const QString variant = Found.DeviceModelVariant(index);
  bool pgl = false;
  if (IsDI710(model)) {
    if (Options.AlwaysDI710UL) {
      DeviceReport << "DI-710 model forced to UL in Options";
      pgl = true;
    } else {
      pgl = variant != Pgh;
    }
  }
  QString caption = Found.DeviceName(index);
  if (!IsDemoModel(model)) caption += "/" + variant;
  SetCaption(caption);

  // The count before the swap, to tell the caller whether the strips must be rebuilt.
  const int previous = Current ? Current->ChannelCount : 0;
  // Only the demo device records from the demo port: a real device left there
  // keeps the port it was found on.
  if (comNumber < 0 && !IsDemoModel(model)) comNumber = Found.DeviceComNumber(index);
  Found.SetDeviceComNumber(index, comNumber);
  UseDevice(Found.DevicePort(index), model, ::MaxChannels(model), pgl);
  const int now = Current ? Current->ChannelCount : 0;
  // True only for a real change to a non-zero count: going from 4 to 8 channels rebuilds, 8 to 8
  // does not.
  const bool rebuild = now > 0 && now != previous;
  CheckConflictingProcess();
  emit Status(IsDemoModel(model) ? "OK (demo)" : "OK");
  return rebuild;
}

void TRunDevices::CheckConflictingProcess() {
  if (!Current) return;
  const QString name = DataqProcessName(Current->ComPortNumber());
  const QString checking = "Checking process: " + name;
  emit Status(checking);
  DeviceReport << checking;
  const qint64 pid = FindProcessId(name);
  // A pid of 0 means no process of that name was found.
  if (pid == 0) {
    DeviceReport << "Not found - OK";
  } else {
    DeviceReport << Format("Found %s, PID=%d", {name, pid});
    // A pid that names no single process (0 or negative) must never reach the
    // system's terminate: there it means a whole group.
    if (pid > 0) Seams().Processes->Terminate(pid);
    // Waits 250 ms for the ended program to go before looking again; the result is only logged and
    // the check goes on either way.
    Seams().Clock->Sleep(250);
    DeviceReport << (FindProcessId(name) != 0 ? "Process close failed" : "Process closed");
  }
  CheckPortHolders();
}

QString TRunDevices::PortNode() const {
  if (!Current || IsDemoModel(Current->Model)) return {};
  // Not ComPortNumber: its fallback COM1 would name a port the device is not on.
  return ::PortNode(ComNumberFromText(Current->PortName, -1));
}

// On Linux any program may hold the tty, not only the driver program looked
// for above. It is named and left alone: it may be another recording, whose
// data would be lost.
void TRunDevices::CheckPortHolders() {
  const QString node = PortNode();
  // The demo device and a port text without a number have no node to look at.
  if (node.isEmpty()) return;
  const QString checking = "Checking process: " + node;
  emit Status(checking);
  DeviceReport << checking;
  const QList<TProcessEntry> holders = Seams().Processes->PortHolders(node);
  if (holders.isEmpty()) {
    DeviceReport << "Not found - OK";
    return;
  }
  // A holder whose program name could not be read is listed as "?".
  for (const TProcessEntry& holder : holders)
    DeviceReport << Format(
        "Found %s, PID=%d",
        {holder.ExeName.isEmpty() ? QStringLiteral("?") : holder.ExeName, holder.Pid});
  DeviceReport << (holders.size() == 1
                       ? "Left running: it may be a recording of its own; close it to use this "
                         "device."
                       : "Left running: they may be recordings of their own; close them to use "
                         "this device.");
}

bool TRunDevices::SelectByPort(const QString& port, QString* error) {
  // Rescans first, so the entry numbers below belong to a fresh scan.
  DetectDevices();
  int entry = -1;
  // Starts at 1 to skip the demo entry, and takes the first port that matches without regard to
  // case.
  for (int i = 1; i < Found.DeviceCount() && entry < 0; ++i)
    if (Found.DevicePort(i).compare(port, Qt::CaseInsensitive) == 0) entry = i;
  if (entry < 0 || Found.DeviceModelId(entry).isEmpty()) {
    if (error)
      *error = port + ": no recording device found on this port (tavrin --devices lists them)";
    return false;
  }
  // DetectDevices has already put a sampler in place, so Current is set here. A device on another
  // port is applied through the dialog path, then rebuilt with the options' channel count, because
  // ApplySelectedDevice uses the model's maximum.
  if (Current->PortName.compare(port, Qt::CaseInsensitive) != 0) {
    ApplySelectedDevice(entry, Found.DeviceComNumber(entry));
    // The same command records the same channels, whichever device is listed first.
    const QString model = Found.DeviceModelId(entry);
    UseDevice(Current->PortName, model, Options.ChannelsForModel(model), Current->IsPGL);
  } else if (Current->IsDataqDevice()) {
    // Already on this port: only the conflict check that ApplySelectedDevice would have run is
    // still needed.
    CheckConflictingProcess();
  }
  return true;
}
