#pragma once
// Choosing the recording device: detection at start-up and after the options,
// the choice made in the selection dialog or on the command line, the check
// for programs that would keep the chosen port busy, and the sampler that
// records from the chosen device. The device cannot change under a run.

#include <QObject>
#include <QStringList>
#include <memory>

#include "acq/dataq.h"
#include "acq/dataq_sdk.h"
#include "acq/sampler.h"

class TOptions;

class TRunDevices : public QObject {
  Q_OBJECT

public:
  static constexpr int BaudRateDefault = 38400;

  explicit TRunDevices(TOptions& options);
  ~TRunDevices() override;

  // A new sampler on the device: channels 0..channelCount-1 at their default
  // ranges. Refused (false) while a run is active.
  bool UseDevice(const QString& portName, const QString& model, int channelCount,
                 bool isPGL = false);
  // Scans, writes the report, selects the first real device or the demo device.
  bool DetectDevices();
  // Applies entry index of the scan, connected to comNumber, as chosen in the
  // selection dialog; true when the channel count changed (the strips are rebuilt).
  bool ApplySelectedDevice(int index, int comNumber);
  // The device on the port given on the command line, with the channels the
  // options give its model, found as the window finds it. False, with the
  // reason, when no device of the scan is on that port.
  bool SelectByPort(const QString& port, QString* error);
  // Ends a DATAQ driver program that would hold the selected device's port;
  // then names, without ending them, the other programs that hold its tty.
  void CheckConflictingProcess();
  // The device node of the selected device's port; empty for the demo device
  // and for a port text without a number.
  QString PortNode() const;

  bool IsRunning() const { return Current && Current->Running != 0; }
  // What the faces need to know of the chosen device (false, empty or 0 before any).
  bool IsChosen() const { return bool(Current); }
  bool IsDemo() const { return Current && Current->IsDemo; }
  bool IsDataq() const { return Current && Current->IsDataqDevice(); }
  bool IsAmplifier() const { return Current && Current->IsAmplifier(); }
  QString Port() const { return Current ? Current->PortName : QString(); }
  QString Model() const { return Current ? Current->Model : QString(); }
  int ComPortNumber() const { return Current ? Current->ComPortNumber() : 0; }
  int ChannelCount() const { return Current ? Current->ChannelCount : 0; }
  // The voltage span of the chosen device's first channel; false before any.
  bool VoltageSpan(double& low, double& high) const {
    if (!Current) return false;
    Current->GetVoltageSpan(low, high);
    return true;
  }
  // The sampler of the chosen device, for the run; null before any was chosen.
  TSampler* Sampler() const { return Current.get(); }
  // The DATAQ control every DATAQ device records through.
  TDataqSdk& Control() const { return *Sdk; }
  TDataq& Scan() { return Found; }
  const QStringList& Report() const { return DeviceReport; }
  // The caption of the chosen device as last shown.
  const QString& CaptionText() const { return LastCaption; }
  void SetCaption(const QString& text) {
    LastCaption = text;
    emit Caption(text);
  }
  void AddReport(const QString& line) { DeviceReport << line; }

signals:
  // A status text for the status bar (not logged).
  void Status(const QString& text);
  // The caption of the chosen device.
  void Caption(const QString& text);
  // A new sampler is in place; its channel count may differ.
  void Changed();

private:
  // The part of the conflicting-process check that looks at who holds the tty.
  void CheckPortHolders();

  TOptions& Options;
  std::unique_ptr<TDataqSdk> Sdk;
  std::unique_ptr<TSampler> Current;
  TDataq Found;
  QStringList DeviceReport;
  QString LastCaption;
};
