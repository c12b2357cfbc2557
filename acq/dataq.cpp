/*
 * Builds the list of devices the user can choose from, using the registry seam. Each of two driver
 * service keys lists numbered instance paths. Each path is checked for the FTDI or DATAQ vendor
 * marks named in its trace lines, then read for a friendly name and a port. After ScanDevices the
 * demo entry is first, so real units start at index 1. An FTDI instance is kept only when the
 * amplifier probe answers on its COM number, and it is then renamed after the amplifier. Every
 * step is appended to TraceLines, which SaveTrace writes out in full after each service key.
 */
#include "acq/dataq.h"

#include <QFile>
#include <exception>
#include <memory>

#include "acq/models.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/seams.h"
#include "support/kvutil.h"

namespace {
const char* const DemoName = "Demo device";
const char* const DemoPort = "Demo port";

// A value that is absent reads as an empty string, so a missing name, port or path flows on as
// empty instead of stopping the scan.
QString ReadText(const TRegistryKey& key, const QString& name) {
  return key.ReadString(name).value_or(QString());
}
}  // namespace

TDataq::TDataq(TAmplifierProbe probe) : Probe(std::move(probe)) {}

int TDataq::ScanDevices() {
  Seams().Registry->Refresh();
  // Only the three device lists are rebuilt here; TraceLines is not cleared, so the trace grows
  // across scans and each save writes all of it.
  EnumKeys.clear();
  DeviceNames.clear();
  DevicePorts.clear();
  DeviceNames << QString::fromLatin1(DemoName);
  DevicePorts << QString::fromLatin1(DemoPort);
  int found =
      ScanServiceKey(QString::fromLatin1(FtdiServiceKey), QString::fromLatin1(FtdiEnumRoot));
  found +=
      ScanServiceKey(QString::fromLatin1(UsbSerServiceKey), QString::fromLatin1(UsbSerEnumRoot));
  // The count includes the demo entry and matches DeviceCount(): two units added under the FTDI
  // key and none under usbser return 3.
  return 1 + found;
}

// The instance paths are all read first and scanned only after the service key's pointer has gone
// out of scope. Any exception, such as the one for a missing Count, is caught and traced, and
// devices already added stay listed.
int TDataq::ScanServiceKey(const QString& serviceKey, const QString& enumRoot) {
  int found = 0;
  try {
    Trace("Key: " + serviceKey);
    QStringList paths;
    if (std::unique_ptr<TRegistryKey> key = Seams().Registry->OpenKey(serviceKey)) {
      const std::optional<qint64> count = key->ReadInteger(QStringLiteral("Count"));
      if (!count) throw TError(QStringLiteral("Value \"Count\" is missing or not an integer"));
      Trace("  Count=" + QString::number(*count));
      // A Count of 5000 is cut to 1024; a negative Count runs the loop zero times.
      const qint64 n = qMin<qint64>(*count, MaxInstances);
      for (qint64 i = 0; i < n; ++i) {
        // Values are named by their index ("0", "1", ...). A missing one gives an empty path,
        // which is still listed and then rejected by ScanInstance for lacking vendor marks.
        const QString path = ReadText(*key, QString::number(i));
        paths << path;
        EnumKeys << path;
        Trace("  " + QString::number(i) + ": " + path);
      }
      Trace(QStringLiteral(" "));
    } else {
      Trace(QStringLiteral("Opening key failed"));
    }
    for (const QString& path : paths)
      if (ScanInstance(path, enumRoot)) ++found;
  } catch (const std::exception& e) {
    Trace("ParseKey - Exception reading registry: " + ErrorMessage(e));
    Trace(QStringLiteral(" "));
  }
  // Saved after each service key, so the file holds the trace up to the key just scanned.
  SaveTrace();
  return found;
}

bool TDataq::ScanInstance(const QString& path, const QString& enumRoot) {
  // Upper-cased so the marks match however the registry spells them; the two roots differ in case
  // ("SYSTEM" against "System").
  const QString k = (enumRoot + path).toUpper();
  Trace("Key: [" + k + "]");
  // A path may match both tests; it then gets both trace lines, and the FTDI probe below still
  // applies.
  const bool ftdi = k.contains(QLatin1String("VID_0403")) && k.contains(QLatin1String("PID_6001"));
  const bool dataq = k.contains(QLatin1String("VID_0683"));
  if (!ftdi && !dataq) {
    Trace(QStringLiteral("  Not a DATAQ or FTDI device (not VID_0683 or VID_0403)"));
    Trace(QStringLiteral(" "));
    return false;
  }
  if (ftdi) Trace(QStringLiteral("  FTDI device"));
  if (dataq) Trace(QStringLiteral("  DATAQ device"));

  QString name;
  if (std::unique_ptr<TRegistryKey> key = Seams().Registry->OpenKey(k)) {
    name = ReadText(*key, QStringLiteral("FriendlyName"));
    Trace("  Friendly name: " + name);
    Trace("  Manufacturer: " + ReadText(*key, QStringLiteral("Mfg")));
  } else {
    Trace(QStringLiteral("Opening key failed"));
    Trace(QStringLiteral(" "));
    return false;
  }

  // Device Parameters is opened under the path as given, not the upper-cased one.
  const QString q = enumRoot + path + QStringLiteral("\\Device Parameters");
  Trace("Key: [" + q + "]");
  QString port;
  if (std::unique_ptr<TRegistryKey> key = Seams().Registry->OpenKey(q)) {
    port = ReadText(*key, QStringLiteral("PortName"));
    Trace("  Port name: " + port);
    // The key is released before the probe runs.
    key.reset();
    if (ftdi) {
      Trace(QStringLiteral("  Check for ORCA8x"));
      const int com = ComNumberFromText(port, 1);
      const QString reply = Probe ? Probe(com) : QString();
      Trace("  Device reply: [" + reply + "]");
      // With no probe set, or no answer, the FTDI entry is dropped because an empty port makes
      // added false. An answer renames it, e.g. COM 4 gives "OXD ORCA8X (COM4)".
      if (reply.isEmpty())
        port.clear();
      else
        name = QStringLiteral("OXD %1 (COM%2)").arg(QStringLiteral("ORCA8X")).arg(com);
    }
  } else {
    port = QStringLiteral("COM??");
    Trace(QStringLiteral("Opening key failed"));
  }

  const bool added = !port.isEmpty();
  if (added) {
    DeviceNames << name;
    DevicePorts << port;
    // The entry just appended is the last one, so its index is DeviceCount() - 1.
    Trace("  Device ID    : " + DeviceModelId(DeviceCount() - 1));
  }
  Trace(QStringLiteral(" "));
  return added;
}

QString TDataq::DefaultTraceFileName() {
  return ConfigFolder() + QStringLiteral("trace.txt");
}

void TDataq::SaveTrace() const {
  if (!SavesTrace) return;
  // The trace is a diagnostic aid: a folder that cannot take it must not stop discovery.
  QFile file(TraceFileName.isEmpty() ? DefaultTraceFileName() : TraceFileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QByteArray bytes;
  // Each line is written as Latin-1 with CR LF, and the file is truncated first, so it holds
  // exactly one copy of the trace.
  for (const QString& line : TraceLines) bytes += line.toLatin1() + "\r\n";
  file.write(bytes);
}

QString TDataq::DeviceName(int index) const {
  // An out-of-range index gives an empty string through QList::value.
  return DeviceNames.value(index);
}

QString TDataq::DevicePort(int index) const {
  return DevicePorts.value(index);
}

int TDataq::DeviceComNumber(int index) const {
  return ComNumberFromText(DevicePort(index), -1);
}

void TDataq::SetDeviceComNumber(int index, int comNumber) {
  if (index < 0 || index >= DevicePorts.size()) return;
  // Only the port text changes; the device's name keeps any COM number it carried.
  DevicePorts[index] = QStringLiteral("COM") + QString::number(comNumber);
}

QString TDataq::DeviceModelId(int index) const {
  if (index < 0 || index >= DeviceNames.size()) return {};
  const QString& name = DeviceNames[index];
  if (name == QLatin1String(DemoName)) return QStringLiteral("Demo");
  const QString space = QStringLiteral(" ");
  // The demo entry is matched by its exact name. Any other name is cut at spaces by TextAfter and
  // TextBefore and mapped by ModelIdFromName.
  return ModelIdFromName(TextBefore(TextAfter(name, space), space));
}

QString TDataq::DeviceModelVariant(int index) const {
  if (index < 0 || index >= DeviceNames.size()) return QStringLiteral("Undefined");
  const QString model = DeviceModelId(index);
  // Only these models tell their variant through the serial number.
  const bool asks = IsDI158(model) || IsDI148(model) || IsDI710(model);
  // Only those three models cause a serial-number query on the device's COM number; the others
  // pass an empty reply.
  return ModelVariantFromReply(model, asks ? QuerySerialNumber(DeviceComNumber(index)) : QString());
}
