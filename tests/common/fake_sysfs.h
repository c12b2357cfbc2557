#pragma once
// A fake sysfs tree in a folder, laid out as the kernel does: class/tty links
// into devices/, "device" and "driver" links, attribute files on the USB device.
// Paths are relative to the tree's root.

#include <QString>
#include <map>
#include <string>

using TSysfsAttributes = std::map<std::string, std::string>;

class TFakeSysfs {
public:
  explicit TFakeSysfs(QString root) : Root(std::move(root)) {}
  const QString& Path() const { return Root; }

  void MakeDir(const QString& rel) const;
  void Attribute(const QString& rel, const std::string& text) const;
  // A relative link, as sysfs has them; the target need not exist.
  void Link(const QString& rel, const QString& targetRel) const;
  // The drivers of a machine with FTDI, CDC and PL2303 support loaded.
  void LoadDrivers() const;
  void UsbDevice(const QString& usb, const TSysfsAttributes& attributes) const;
  // A usb-serial port (ftdi_sio, pl2303): tty -> port device -> interface ->
  // USB device. driver binds the interface, portDriver (default: the same)
  // the port device on the usb-serial bus.
  void UsbSerialTty(const QString& tty, const QString& usb, const QString& driver,
                    int interface = 0, const QString& portDriver = {}) const;
  // A CDC port: tty -> interface (bound to cdc_acm) -> USB device.
  void AcmTty(const QString& tty, const QString& usb) const;

private:
  QString Root;
};
