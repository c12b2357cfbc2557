#pragma once
// The DATAQ control the program holds. At each start it picks who serves the
// device: the simulated control for a device of the simulation file, the
// native one for a DI-149 or DI-155 (plugged in, or declared on a tty), and
// for the older models, whose protocol is not published, the simulated
// control's honest failure with the reason in words.

#include "acq/dataq_native_sdk.h"
#include "acq/simulated_dataq_sdk.h"

class TDataqControl : public TDataqSdk {
  Q_OBJECT

public:
  explicit TDataqControl(QObject* parent = nullptr);

  double SampleRate() const override;
  qint16 InfoBoardID() const override { return Active->InfoBoardID(); }
  QString InfoSerial() const override { return Active->InfoSerial(); }
  qint16 InfoRev() const override { return Active->InfoRev(); }

  void DataqStart() override;
  void DataqStop() override { Active->DataqStop(); }
  TDataqBlock DataqGetData() override { return Active->DataqGetData(); }
  QString ErrorDetail() const override;
  std::optional<qint64> ScansLostAtOverRun() const override { return Active->ScansLostAtOverRun(); }
  bool CanResume() const override { return Active->CanResume(); }
  bool DataqResume() override { return Active->DataqResume(); }
  std::optional<qint64> ResumedMsAgo() const override { return Active->ResumedMsAgo(); }

  // Raises what is due on the serving control.
  void Pump();
  bool IsNative() const { return Active == &NativeSdk; }
  TSimulatedDataqSdk& Simulated() { return SimulatedSdk; }
  TNativeDataqSdk& Native() { return NativeSdk; }

private:
  void Forward(TDataqSdk& from);

  TSimulatedDataqSdk SimulatedSdk;
  TNativeDataqSdk NativeSdk;
  TDataqSdk* Active = &SimulatedSdk;
  bool EverStarted = false;
  QString Refusal;
};

// Why the program records the older DATAQ models only when simulated.
QString NoNativeSupportText(const QString& modelId);
