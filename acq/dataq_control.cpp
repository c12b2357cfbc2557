/*
 * Routes each start to one of two owned controls, then forwards every other call through Active.
 * DataqStart reads the port and model from DeviceID and looks the port up among the simulated
 * devices. It picks the native control only for a DI-149 or DI-155 that is not a purely simulated
 * device, then copies every property onto the chosen control and starts it. Both inner controls'
 * events are connected to this control's own signals at construction, so listeners see one source
 * whichever control serves.
 */
#include "acq/dataq_control.h"

#include "acq/models.h"
#include "acq/simulated_devices.h"

QString NoNativeSupportText(const QString& modelId) {
  return QStringLiteral(
             "This program cannot record from a real DI-%1: its maker has published no protocol "
             "for it, and commands guessed at could harm the unit. It was sent nothing but the "
             "serial-number query it was found with. The DI-149 and DI-155 are recorded natively.")
      .arg(modelId);
}

TDataqControl::TDataqControl(QObject* parent) : TDataqSdk(parent) {
  Forward(SimulatedSdk);
  Forward(NativeSdk);
}

void TDataqControl::Forward(TDataqSdk& from) {
  connect(&from, &TDataqSdk::OnNewData, this, &TDataqSdk::OnNewData);
  connect(&from, &TDataqSdk::OnOverRun, this, &TDataqSdk::OnOverRun);
  connect(&from, &TDataqSdk::OnControlError, this, &TDataqSdk::OnControlError);
  connect(&from, &TDataqSdk::OnNote, this, &TDataqSdk::OnNote);
}

double TDataqControl::SampleRate() const {
  // Before the first start nobody serves: the rate asked for.
  return EverStarted ? Active->SampleRate() : TDataqSdk::SampleRate();
}

QString TDataqControl::ErrorDetail() const {
  // A refusal set at the last start comes before the serving control's own detail; DataqStart
  // clears it each time.
  return Refusal.isEmpty() ? Active->ErrorDetail() : Refusal;
}

void TDataqControl::Pump() {
  if (Active == &NativeSdk)
    NativeSdk.Pump();
  else
    SimulatedSdk.Pump();
}

void TDataqControl::DataqStart() {
  // The first word of DeviceID is the port. The model is the second word, unless the port belongs
  // to a simulated device, whose own model id is used instead.
  const QString port = DeviceID().section(u' ', 0, 0, QString::SectionSkipEmpty);
  const std::optional<TSimulatedDevice> device = FindSimulatedDevice(port);
  const QString model =
      device ? device->ModelId : DeviceID().section(u' ', 1, 1, QString::SectionSkipEmpty);
  Refusal.clear();
  TDataqSdk* next = &SimulatedSdk;
  // A simulated device declared on a tty still goes native, with that tty as node. A real DI-148,
  // DI-158 or DI-710 stays on the simulated control, with the reason kept in Refusal.
  if ((!device || device->IsUnitOnTty()) && (IsDI149(model) || IsDI155(model))) {
    next = &NativeSdk;
    NativeSdk.SetUnit(IsDI149(model) ? TDataqStreamModel::DI149 : TDataqStreamModel::DI155,
                      ComNumberFromText(port, -1), device ? device->Tty : QString());
  } else if (!device && (IsDI148(model) || IsDI158(model) || IsDI710(model))) {
    Refusal = NoNativeSupportText(model);
  }
  // The previous control is stopped only when the serving control changes.
  if (next != Active) Active->DataqStop();
  Active = next;
  // From here on, SampleRate reports the serving control's rate instead of the requested one.
  EverStarted = true;
  Active->SetDeviceDriver(DeviceDriver());
  Active->SetDeviceID(DeviceID());
  Active->SetADChannelCount(ADChannelCount());
  Active->SetMaxBurstRate(MaxBurstRate());
  Active->SetEventPoint(EventPoint());
  // The base class is read because this class's SampleRate returns the active control's rate after
  // the first start.
  Active->SetSampleRate(TDataqSdk::SampleRate());
  Active->DataqSetChannelList(ChannelList());
  Active->DataqSetGainList(GainList());
  Active->DataqStart();
}
