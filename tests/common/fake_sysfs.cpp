/*
 * Builds a fake sysfs tree under Root from folders, attribute files and relative symlinks.
 * UsbSerialTty and AcmTty chain links so that a class/tty entry resolves to its port or interface
 * device, whose driver link points into a bus drivers folder. MakeDir and Attribute fail the test
 * through gtest assertions; Link checks nothing.
 */
#include "common/fake_sysfs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

void TFakeSysfs::MakeDir(const QString& rel) const {
  ASSERT_TRUE(QDir().mkpath(Root + '/' + rel)) << rel.toStdString();
}

void TFakeSysfs::Attribute(const QString& rel, const std::string& text) const {
  // The parent folder is made first, so an attribute can be written into a folder that does not
  // exist yet.
  MakeDir(QFileInfo(rel).path());
  QFile f(Root + '/' + rel);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << rel.toStdString();
  // A newline is appended to the text, as kernel attribute files end with one.
  f.write(QByteArray::fromStdString(text + "\n"));
}

void TFakeSysfs::Link(const QString& rel, const QString& targetRel) const {
  const QString dir = QFileInfo(Root + '/' + rel).path();
  QDir().mkpath(dir);
  // The target is made relative to the link's own folder: the link "class/tty/ttyUSB0" to
  // "devices/x" stores "../../devices/x".
  const QString target = QDir(dir).relativeFilePath(Root + '/' + targetRel);
  std::filesystem::create_symlink(target.toStdString(), (Root + '/' + rel).toStdString());
}

void TFakeSysfs::LoadDrivers() const {
  MakeDir("bus/usb/drivers/ftdi_sio");
  MakeDir("bus/usb/drivers/cdc_acm");
  MakeDir("bus/usb/drivers/pl2303");
  MakeDir("bus/usb-serial/drivers/ftdi_sio");
  MakeDir("bus/usb-serial/drivers/pl2303");
  MakeDir("bus/platform/drivers/serial8250");
}

void TFakeSysfs::UsbDevice(const QString& usb, const TSysfsAttributes& attributes) const {
  MakeDir(usb);
  for (const auto& [name, text] : attributes)
    Attribute(usb + '/' + QString::fromStdString(name), text);
}

void TFakeSysfs::UsbSerialTty(const QString& tty, const QString& usb, const QString& driver,
                              int interface, const QString& portDriver) const {
  // The interface folder is named after the device: usb "devices/usb1/1-2" with interface 0 gives
  // "devices/usb1/1-2/1-2:1.0".
  const QString iface =
      QStringLiteral("%1/%2:1.%3").arg(usb, QFileInfo(usb).fileName()).arg(interface);
  const QString port = iface + '/' + tty;
  // An empty portDriver binds the port to the same driver as the interface.
  const QString onPort = portDriver.isEmpty() ? driver : portDriver;
  MakeDir("bus/usb/drivers/" + driver);  // a bound driver is loaded
  MakeDir("bus/usb-serial/drivers/" + onPort);
  Link(iface + "/driver", "bus/usb/drivers/" + driver);
  Link(port + "/driver", "bus/usb-serial/drivers/" + onPort);
  // The device link closes the loop from the tty entry back to the port that owns it.
  Link(port + "/tty/" + tty + "/device", port);
  Link("class/tty/" + tty, port + "/tty/" + tty);
}

void TFakeSysfs::AcmTty(const QString& tty, const QString& usb) const {
  // A CDC port here always sits on interface 0.
  const QString iface = usb + '/' + QFileInfo(usb).fileName() + ":1.0";
  MakeDir("bus/usb/drivers/cdc_acm");
  Link(iface + "/driver", "bus/usb/drivers/cdc_acm");
  Link(iface + "/tty/" + tty + "/device", iface);
  Link("class/tty/" + tty, iface + "/tty/" + tty);
}
