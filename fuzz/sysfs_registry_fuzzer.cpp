// Fuzzes the sysfs reader over fake sysfs trees built from the input: ttys
// under class/tty with their device, interface and USB device folders, driver
// links, and attributes that are missing, clean, arbitrary bytes, folders,
// FIFOs, links to device nodes or link loops. The key tree it makes lists
// each instance once under its service with a well-formed path and printable,
// bounded texts, and lists every tty whose folders are all in order.
//
// Input: byte 0 flags (driver folders, no class folder), byte 1 the tty
// count; per tty a name, driver, link and attribute choices.
#include <sys/stat.h>

#include <QRegularExpression>
#include <QSet>

#include "fuzz/fuzz_support.h"
#include "platform/paths.h"
#include "platform/sysfs_registry.h"

using fuzz::Check;

namespace {

void MakeDir(const QString& path) {
  QDir().mkpath(path);
}

void Link(const QString& target, const QString& link) {
  QFile::link(target, link);
}

QString NameOf(fuzz::TBytes& in, int index) {
  const int pick = in.Byte();
  switch (pick % 4) {
    case 0:
      return QStringLiteral("ttyUSB%1").arg(pick / 4);
    case 1:
      return QStringLiteral("ttyACM%1").arg(pick / 4);
    case 2:
      return QStringLiteral("ttyS%1").arg(pick / 4);
    default: {
      QByteArray raw = in.Piece(16);
      raw.replace('/', '_').replace('\0', '_');
      const QString name = QString::fromUtf8(raw);
      if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("tty%1").arg(index);
      return name;
    }
  }
}

// One attribute; true when it holds a value the reader can use as written.
bool MakeAttribute(fuzz::TBytes& in, const QString& dir, const char* name,
                   const QByteArray& clean) {
  const QString path = dir + u'/' + QLatin1String(name);
  switch (in.Byte() % 7) {
    case 0:
      return false;
    case 1:
    case 2:
      fuzz::WriteFile(path, clean + "\n");
      return true;
    case 3:
      fuzz::WriteFile(path, in.Piece(255) + in.Piece(255));
      return false;
    case 4:
      MakeDir(path);
      return false;
    case 5:
      mkfifo(QFile::encodeName(path).constData(), 0600);
      return false;
    default:
      Link(in.Byte() % 2 ? QStringLiteral("/dev/zero") : path, path);
      return false;
  }
}

bool Printable(const QString& text) {
  for (const QChar c : text)
    if (!c.isPrint()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  fuzz::TBytes in(data, size);
  const QString root = fuzz::FreshFolder(QStringLiteral("sys"));
  const int flags = in.Byte();
  if (flags & 1) MakeDir(root + QStringLiteral("/bus/usb/drivers/ftdi_sio"));
  if (flags & 2) MakeDir(root + QStringLiteral("/bus/usb/drivers/cdc_acm"));
  // Bound drivers live apart from bus/usb/drivers, whose folders say a driver is loaded.
  const QString bound = root + QStringLiteral("/bound/");
  for (const char* driver : {"ftdi_sio", "cdc_acm", "usb", "generic", "usbserial_generic"})
    MakeDir(bound + QLatin1String(driver));
  const QString classDir = root + QStringLiteral("/class/tty");
  if (!(flags & 4)) MakeDir(classDir);

  const int count = in.Byte() % 5;
  int ttys = 0;
  QSet<QString> names;
  bool allInOrder = !(flags & 4);
  int inOrder = 0;
  for (int i = 0; i < count; ++i) {
    const QString name = NameOf(in, i);
    const int driver = in.Byte() % 5;
    const int link = in.Byte() % 5;
    const QString usb = root + QStringLiteral("/devices/usb1/1-%1").arg(i);
    const QString interface = usb + QStringLiteral("/1-%1:1.0").arg(i);
    const QString port = interface + QStringLiteral("/port%1").arg(i);
    const QString ttyDir = port + QStringLiteral("/tty/") + name;
    MakeDir(ttyDir);
    if (driver == 0) Link(bound + QStringLiteral("ftdi_sio"), port + QStringLiteral("/driver"));
    if (driver == 1) Link(bound + QStringLiteral("cdc_acm"), interface + QStringLiteral("/driver"));
    if (driver == 2) Link(bound + QStringLiteral("usb"), port + QStringLiteral("/driver"));
    if (driver == 4) {  // the generic usb-serial driver: one name on the port, one on the interface
      Link(bound + QStringLiteral("generic"), port + QStringLiteral("/driver"));
      Link(bound + QStringLiteral("usbserial_generic"), interface + QStringLiteral("/driver"));
    }
    const QString entry = classDir + u'/' + name;
    const bool fresh = !names.contains(name) && !(flags & 4);
    names.insert(name);
    if (fresh) {
      ++ttys;
      if (link == 3)
        fuzz::WriteFile(entry, "not a folder");
      else if (link == 4)
        Link(entry, entry);
      else
        Link(ttyDir, entry);
    }
    const QString device = ttyDir + QStringLiteral("/device");
    if (link == 2)
      Link(device + QStringLiteral("-gone"), device);
    else
      Link(port, device);

    const quint16 vid = quint16(in.Byte() << 8 | in.Byte());
    const quint16 pid = quint16(in.Byte() << 8 | in.Byte());
    const auto hex = [](quint16 v) { return QByteArray::number(v, 16).rightJustified(4, '0'); };
    bool ok = MakeAttribute(in, usb, "idVendor", hex(vid));
    ok = MakeAttribute(in, usb, "idProduct", hex(pid)) && ok;
    // Serial numbers of their own keep the instance paths of ttys in order apart.
    ok = MakeAttribute(in, usb, "serial", "sn" + QByteArray::number(i)) && ok;
    MakeAttribute(in, usb, "product", "DI-158");
    MakeAttribute(in, usb, "manufacturer", "Maker");
    const bool good = fresh && ok && (driver < 2 || driver == 4) && link < 2;
    if (good)
      ++inOrder;
    else
      allInOrder = false;
  }

  TFixtureRegistry tree = SysfsRegistryTree(root);

  static const QRegularExpression ftdiPath(
      QStringLiteral("^FTDIBUS\\\\VID_[0-9A-F]{4}\\+PID_[0-9A-F]{4}\\+[!-~]+\\\\0000$"));
  static const QRegularExpression usbPath(
      QStringLiteral("^USB\\\\VID_[0-9A-F]{4}&PID_[0-9A-F]{4}\\\\[!-~]+$"));
  static const QRegularExpression portName(QStringLiteral("^COM[0-9]+$"));
  QSet<QString> seen;
  const char* services[] = {FtdiServiceKey, UsbSerialServiceKey};
  for (int s = 0; s < 2; ++s) {
    const QString key = QLatin1String(services[s]);
    const QStringList paths = ServiceInstances(tree, key);
    const auto service = tree.OpenKey(key);
    Check(bool(service) == (paths.size() > 0 || (flags & (1 << s))), "service key exists");
    if (service) Check(service->ReadInteger(QStringLiteral("Count")) == paths.size(), "Count");
    for (const QString& path : paths) {
      Check((s == 0 ? ftdiPath : usbPath).match(path).hasMatch(), "instance path form");
      Check(!seen.contains(path.toLower()), "an instance listed twice");
      seen.insert(path.toLower());
      const auto device = tree.OpenKey(QLatin1String(DeviceEnumRoot) + path);
      Check(device != nullptr, "instance key");
      const QString friendly =
          device->ReadString(QStringLiteral("FriendlyName")).value_or(QString());
      const QString mfg = device->ReadString(QStringLiteral("Mfg")).value_or(QStringLiteral("?"));
      Check(!friendly.isEmpty() && Printable(friendly) && friendly.size() <= 300, "FriendlyName");
      Check(Printable(mfg) && mfg.size() <= 256, "Mfg");
      if (const auto params = tree.OpenKey(QLatin1String(DeviceEnumRoot) + path +
                                           QStringLiteral("\\Device Parameters"))) {
        const QString com = params->ReadString(QStringLiteral("PortName")).value_or(QString());
        Check(portName.match(com).hasMatch(), "PortName");
        Check(friendly.endsWith(QStringLiteral(" (%1)").arg(com)), "FriendlyName names the port");
      }
    }
  }
  Check(seen.size() <= ttys, "more instances than ttys");
  if (allInOrder) Check(seen.size() == inOrder, "a tty in order is missing");
  return 0;
}
