// Fuzzes the simulate-file reader: whatever the file holds, every device it
// keeps is usable (a port of its own, a known model, finite fault times), each
// problem is one short printable line, and the kept devices written back as a
// file read again unchanged and without a problem.
#include <QStringList>
#include <cmath>

#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

// Writes 17 significant digits, so each double read back from the written file equals the one
// written; SameDevices compares rate errors and times with exact ==.
QString Number(double v) {
  return QString::number(v, 'g', 17);
}

// Builds a file in the simulate syntax from kept devices, one [COMn] section each with Model,
// Signal and RateError lines. SerialReply, ControlError and Overrun lines appear only when the
// device has them: control errors as code@seconds and overruns as @seconds, each list joined by
// commas.
QString FileOf(const QList<TSimulatedDevice>& devices) {
  QString text;
  for (const TSimulatedDevice& d : devices) {
    text += QStringLiteral("[COM%1]\n").arg(d.ComNumber);
    text += QStringLiteral("Model=") + d.Model + u'\n';
    if (!d.SerialReply.isEmpty()) text += QStringLiteral("SerialReply=") + d.SerialReply + u'\n';
    text += d.Signal == TSimulatedSignal::Sine ? QStringLiteral("Signal=sine\n")
                                               : QStringLiteral("Signal=ramp\n");
    text += QStringLiteral("RateError=") + Number(d.RateError) + u'\n';
    QStringList errors;
    for (const TInjectedControlError& e : d.ControlErrors)
      errors << QString::number(e.Code) + u'@' + Number(e.Seconds);
    if (!errors.isEmpty()) text += QStringLiteral("ControlError=") + errors.join(u',') + u'\n';
    QStringList overruns;
    for (const double t : d.Overruns) overruns << u'@' + Number(t);
    if (!overruns.isEmpty()) text += QStringLiteral("Overrun=") + overruns.join(u',') + u'\n';
  }
  return text;
}

// Devices must match in the same order, field by field. Control errors are compared one pair at a
// time by code and seconds.
bool SameDevices(const QList<TSimulatedDevice>& a, const QList<TSimulatedDevice>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const TSimulatedDevice& x = a[i];
    const TSimulatedDevice& y = b[i];
    if (x.ComNumber != y.ComNumber || x.Model != y.Model || x.ModelId != y.ModelId ||
        x.SerialReply != y.SerialReply || x.Signal != y.Signal || x.RateError != y.RateError ||
        x.Overruns != y.Overruns || x.ControlErrors.size() != y.ControlErrors.size())
      return false;
    for (qsizetype k = 0; k < x.ControlErrors.size(); ++k)
      if (x.ControlErrors[k].Code != y.ControlErrors[k].Code ||
          x.ControlErrors[k].Seconds != y.ControlErrors[k].Seconds)
        return false;
  }
  return true;
}

// Every kept device needs a port in 1..99999 that no earlier device holds, a non-demo model whose
// id comes from its name, and a rate error strictly between -1 and 1. All fault times must be
// finite and not negative.
void CheckLoad(const TSimulatedDevicesLoad& load, const QString& source) {
  QList<int> ports;
  for (const TSimulatedDevice& d : load.Devices) {
    Check(d.ComNumber > 0 && d.ComNumber <= 99999, "port number");
    Check(!ports.contains(d.ComNumber), "one device per port");
    ports << d.ComNumber;
    Check(!d.Model.isEmpty() && d.ModelId == ModelIdFromName(d.Model), "model id");
    Check(!d.ModelId.isEmpty() && !IsDemoModel(d.ModelId), "a device model");
    Check(!d.Model.contains(u'\n') && !d.Model.contains(u';') && d.Model == d.Model.trimmed(),
          "model text is one trimmed value");
    Check(std::isfinite(d.RateError) && d.RateError > -1 && d.RateError < 1, "rate error");
    for (const TInjectedControlError& e : d.ControlErrors)
      Check(std::isfinite(e.Seconds) && e.Seconds >= 0, "control error time");
    for (const double t : d.Overruns) Check(std::isfinite(t) && t >= 0, "overrun time");
  }
  // No error text means no problems to check. Otherwise each line split at a newline is one
  // problem, and each must begin with the source name and its line.
  if (load.Error.isEmpty()) return;
  for (const QString& p : load.Error.split(u'\n')) {
    Check(p.startsWith(source + QStringLiteral(", line ")), "problem names its line");
    // Quoted text is cut to 40 characters; the fixed words add fewer than 120.
    Check(p.size() <= source.size() + 200, "problem line is short");
    for (const QChar c : p) Check(c.isPrint() || c == u' ', "problem line is printable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 8192 bytes are skipped and still count as passing.
  if (size > 8192) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString source = QStringLiteral("sim.ini");
  const QString text = QString::fromUtf8(bytes);
  const TSimulatedDevicesLoad load = ParseSimulatedDevices(text, source);
  CheckLoad(load, source);

  // The same bytes go into a scratch file so that loading from disk can be held against parsing
  // the text.
  const QString path = fuzz::ScratchRoot() + QStringLiteral("/sim.ini");
  fuzz::WriteFile(path, bytes);
  const TSimulatedDevicesLoad fromFile = LoadSimulatedDevices(path);
  Check(SameDevices(fromFile.Devices, load.Devices), "file and text read alike");
  // The text is parsed again with the path as source, because each problem line begins with the
  // source name and the file load names the path.
  Check(fromFile.Error == ParseSimulatedDevices(text, path).Error, "file and text problems");

  // Round trip: the kept devices, written with FileOf and read again, must give no problem and the
  // same devices.
  const TSimulatedDevicesLoad again = ParseSimulatedDevices(FileOf(load.Devices), source);
  Check(again.Error.isEmpty(), "written devices read without a problem");
  Check(SameDevices(again.Devices, load.Devices), "written devices read back");
  return 0;
}
