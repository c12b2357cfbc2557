// The registry view synthesized from a fake sysfs tree built in a temporary folder.
#include "platform/sysfs_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/fake_sysfs.h"
#include "common/temp_dir.h"

namespace {

// These three key paths serve every test. Each service key lists instance paths as values "0", "1"
// and so on, with their number in Count. Each instance path appended to Root is a key holding
// FriendlyName and Mfg, with a "Device Parameters" subkey holding PortName.
const QString Ftdi = FtdiServiceKey;
const QString UsbSer = UsbSerialServiceKey;
const QString Root = DeviceEnumRoot;

class SysfsRegistryTest : public TTempDirTest {
protected:
  // The fake tree lives in "sys" under the temporary folder. Fake writes into it and Tree
  // synthesizes a registry from it.
  QString Sys() const { return PathOf("sys"); }

  void MakeDir(const QString& rel) const { Fake.MakeDir(rel); }
  void Link(const QString& rel, const QString& targetRel) const { Fake.Link(rel, targetRel); }
  void LoadDrivers() const { Fake.LoadDrivers(); }
  void UsbDevice(const QString& usb, const TSysfsAttributes& attributes) const {
    Fake.UsbDevice(usb, attributes);
  }
  void UsbSerialTty(const QString& tty, const QString& usb, const QString& driver,
                    int interface = 0) const {
    Fake.UsbSerialTty(tty, usb, driver, interface);
  }
  void AcmTty(const QString& tty, const QString& usb) const { Fake.AcmTty(tty, usb); }
  // Defaults to vendor 0403, product 6001 and serial a1b2c3, bound to the ftdi_sio driver. The
  // instance path upper-cases the serial to A1B2C3.
  void FtdiAmplifier(const QString& tty = "ttyUSB0",
                     const QString& usb = "devices/usb1/1-1") const {
    UsbDevice(usb, {{"idVendor", "0403"},
                    {"idProduct", "6001"},
                    {"serial", "a1b2c3"},
                    {"product", "FT232R USB UART"},
                    {"manufacturer", "FTDI"}});
    UsbSerialTty(tty, usb, "ftdi_sio");
  }
  // A CDC device on bus position 1-2 with product id 1580 and serial 5e7a. Each case varies only
  // vid, product string and tty.
  void DataqDevice(const std::string& product, const QString& tty = "ttyACM0",
                   const std::string& vid = "0683") const {
    UsbDevice("devices/usb1/1-2", {{"idVendor", vid},
                                   {"idProduct", "1580"},
                                   {"serial", "5e7a"},
                                   {"product", product},
                                   {"manufacturer", "DATAQ Instruments"}});
    AcmTty(tty, "devices/usb1/1-2");
  }

  TFixtureRegistry Tree() const { return SysfsRegistryTree(Sys()); }

  // Both helpers turn a missing key into nullopt, so EXPECT_EQ against a value fails instead of
  // dereferencing a null key.
  static std::optional<QString> String(TFixtureRegistry& tree, const QString& key,
                                       const QString& name) {
    const auto k = tree.OpenKey(key);
    return k ? k->ReadString(name) : std::nullopt;
  }
  static std::optional<qint64> Count(TFixtureRegistry& tree, const QString& key) {
    const auto k = tree.OpenKey(key);
    return k ? k->ReadInteger("Count") : std::nullopt;
  }

  // Initialized from Sys(), which needs the base class's temporary folder. Base subobjects are
  // constructed before members, so Dir already exists here.
  TFakeSysfs Fake{Sys()};
};

TEST_F(SysfsRegistryTest, FtdiAmplifierAppearsUnderTheFtdiDriver) {
  LoadDrivers();
  FtdiAmplifier();
  TFixtureRegistry tree = Tree();

  // Count 1 and value "0" list the single instance, whose path has the form
  // FTDIBUS\VID_x+PID_y+SERIAL\0000.
  EXPECT_EQ(Count(tree, Ftdi), 1);
  const QString path = "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000";
  EXPECT_EQ(String(tree, Ftdi, "0"), path);
  // The upper-cased path still opens the key, because lookups ignore case.
  EXPECT_EQ(String(tree, Root + path.toUpper(), "FriendlyName"), "FT232R USB UART (COM33)");
  EXPECT_EQ(String(tree, Root + path, "Mfg"), "FTDI");
  // The tty number sets the COM number in all expected values here: ttyUSBn gives COM(33+n), as
  // ttyUSB0→COM33 and ttyUSB3→COM36, and ttyACMn gives COM(65+n), as ttyACM2→COM67.
  EXPECT_EQ(String(tree, Root + path + "\\Device Parameters", "PortName"), "COM33");
  // The other driver is loaded but serves nothing.
  EXPECT_EQ(Count(tree, UsbSer), 0);
}

TEST_F(SysfsRegistryTest, DataqCdcDeviceAppearsUnderTheUsbSerialDriver) {
  LoadDrivers();
  DataqDevice("DATAQ DI-158");
  TFixtureRegistry tree = Tree();

  EXPECT_EQ(Count(tree, UsbSer), 1);
  // The CDC form joins VID and PID with "&" and uses the upper-cased serial as the last part,
  // without the "\0000" of the other driver's paths.
  const QString path = "USB\\VID_0683&PID_1580\\5E7A";
  EXPECT_EQ(String(tree, UsbSer, "0"), path);
  EXPECT_EQ(String(tree, Root + path, "FriendlyName"), "DATAQ DI-158 (COM65)");
  EXPECT_EQ(String(tree, Root + path, "Mfg"), "DATAQ Instruments");
  EXPECT_EQ(String(tree, Root + path + "\\Device Parameters", "PortName"), "COM65");
  EXPECT_EQ(Count(tree, Ftdi), 0);
}

TEST_F(SysfsRegistryTest, FriendlyNamesPutTheModelWhereDiscoveryLooks) {
  struct TCase {
    std::string Vid, Product;
    QString Expected;
  };
  // As these cases show, vendor 0683 with a DI-number model word gets the maker name put in front
  // unless it is already there. Other products or vendors keep the product text as is, and an
  // empty product gets the generic name. The tab becomes a space and \x01 is dropped, leaving "bad
  // name".
  const std::vector<TCase> cases = {
      {"0683", "DATAQ DI-710-USB", "DATAQ DI-710-USB (COM65)"},
      {"0683", "DI-158 Device", "DATAQ DI-158 Device (COM65)"},  // maker added
      {"0683", "DI148", "DATAQ DI148 (COM65)"},
      {"0683", "Data logger", "Data logger (COM65)"},      // no model word: as reported
      {"1234", "DI-158 Device", "DI-158 Device (COM65)"},  // not a DATAQ device
      {"0683", "", "USB Serial Device (COM65)"},      // Windows' default: 1580 is no known unit
      {"0683", "bad\tname\x01", "bad name (COM65)"},  // control characters
  };
  for (const TCase& c : cases) {
    // Each case rebuilds the fake tree from nothing, so devices of earlier cases cannot add
    // instances.
    QDir(Sys()).removeRecursively();
    DataqDevice(c.Product, "ttyACM0", c.Vid);
    TFixtureRegistry tree = Tree();
    const std::optional<QString> path = String(tree, UsbSer, "0");
    ASSERT_TRUE(path) << c.Product;
    EXPECT_EQ(String(tree, Root + *path, "FriendlyName"), c.Expected) << c.Product;
  }
}

// Real DI-149 and DI-155 units report no manufacturer, product or serial
// string; they reach Linux through cdc_acm or, by hand, usbserial's generic driver.
TEST_F(SysfsRegistryTest, StringlessUnitsAreNamedByTheirIds) {
  enum TRoute { Acm, Generic };
  struct TCase {
    const char* Name;
    TRoute Route;
    QString Tty;
    std::string Vid, Pid;
    std::optional<std::string> Product;  // none: no product file at all
    QString Expected;
  };
  const std::vector<TCase> cases = {
      {"DI-149 on cdc_acm", Acm, "ttyACM0", "0683", "1490", {}, "DATAQ DI-149 (COM65)"},
      {"DI-155 on cdc_acm", Acm, "ttyACM2", "0683", "1550", {}, "DATAQ DI-155 (COM67)"},
      {"empty product file", Acm, "ttyACM0", "0683", "1490", "", "DATAQ DI-149 (COM65)"},
      {"DI-149 on generic usb-serial",
       Generic,
       "ttyUSB0",
       "0683",
       "1490",
       {},
       "DATAQ DI-149 (COM33)"},
      {"DI-155 on generic usb-serial",
       Generic,
       "ttyUSB3",
       "0683",
       "1550",
       {},
       "DATAQ DI-155 (COM36)"},
      {"a product string wins", Acm, "ttyACM0", "0683", "1490", "Data logger",
       "Data logger (COM65)"},
      {"unknown DATAQ product id", Acm, "ttyACM0", "0683", "1580", {}, "USB Serial Device (COM65)"},
      {"same product id, other vendor",
       Generic,
       "ttyUSB0",
       "1234",
       "1490",
       {},
       "USB Serial Device (COM33)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Sys()).removeRecursively();
    // Only the two id files are written. Serial, manufacturer and (unless the case gives one)
    // product are absent.
    TSysfsAttributes attributes{{"idVendor", c.Vid}, {"idProduct", c.Pid}};
    if (c.Product) attributes["product"] = *c.Product;
    UsbDevice("devices/usb1/1-2", attributes);
    if (c.Route == Acm)
      AcmTty(c.Tty, "devices/usb1/1-2");
    else
      Fake.UsbSerialTty(c.Tty, "devices/usb1/1-2", "usbserial_generic", 0, "generic");
    TFixtureRegistry tree = Tree();

    // Without a serial number the tty names the instance, as Windows names it by its place.
    const QString path =
        QString("USB\\VID_%1&PID_%2\\%3")
            .arg(QString::fromStdString(c.Vid), QString::fromStdString(c.Pid), c.Tty.toUpper());
    // With no serial, the upper-cased tty names the instance, as in USB\VID_0683&PID_1550\TTYUSB3
    // for the fourth case, whose port is COM36.
    EXPECT_EQ(Count(tree, UsbSer), 1);
    EXPECT_EQ(String(tree, UsbSer, "0"), path);
    EXPECT_EQ(String(tree, Root + path, "FriendlyName"), c.Expected);
    // Mfg exists but is empty when there is no manufacturer file.
    EXPECT_EQ(String(tree, Root + path, "Mfg"), "");
    EXPECT_EQ(String(tree, Root + path + "\\Device Parameters", "PortName"),
              c.Expected.section('(', 1).chopped(1));
    // No case shows up under the Ftdi key, not even the generic usb-serial ones.
    EXPECT_FALSE(tree.OpenKey(Ftdi));
  }
}

TEST_F(SysfsRegistryTest, TtysOfOtherDriversAreIgnored) {
  LoadDrivers();
  FtdiAmplifier("ttyUSB1", "devices/usb1/1-1");
  // A pl2303 device, a platform serial port and a console without a device link. None of them may
  // appear in either service key; only the amplifier on ttyUSB1 is listed.
  UsbDevice("devices/usb1/1-3", {{"idVendor", "067b"}, {"idProduct", "2303"}, {"serial", "X"}});
  UsbSerialTty("ttyUSB0", "devices/usb1/1-3", "pl2303");
  MakeDir("devices/platform/serial8250/tty/ttyS0");
  Link("devices/platform/serial8250/driver", "bus/platform/drivers/serial8250");
  Link("devices/platform/serial8250/tty/ttyS0/device", "devices/platform/serial8250");
  Link("class/tty/ttyS0", "devices/platform/serial8250/tty/ttyS0");
  MakeDir("devices/virtual/tty/tty0");  // a console: no device at all
  Link("class/tty/tty0", "devices/virtual/tty/tty0");
  TFixtureRegistry tree = Tree();

  EXPECT_EQ(Count(tree, Ftdi), 1);
  EXPECT_EQ(String(tree, Ftdi, "0"), "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000");
  EXPECT_EQ(Count(tree, UsbSer), 0);
}

// Without a serial, the upper-cased tty replaces it (TTYUSB0). Where two ttys share the serial
// FT9, the first keeps it bare and the next gets FT9_TTYUSB2, so paths stay distinct.
TEST_F(SysfsRegistryTest, PortsWithoutOrSharingASerialNumberGetDistinctPaths) {
  LoadDrivers();
  UsbDevice("devices/usb1/1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}});
  UsbSerialTty("ttyUSB0", "devices/usb1/1-1", "ftdi_sio");
  // A dual-port chip: two ttys under one USB device and one serial number.
  UsbDevice("devices/usb1/1-4", {{"idVendor", "0403"}, {"idProduct", "6010"}, {"serial", "FT9"}});
  UsbSerialTty("ttyUSB1", "devices/usb1/1-4", "ftdi_sio", 0);
  UsbSerialTty("ttyUSB2", "devices/usb1/1-4", "ftdi_sio", 1);
  TFixtureRegistry tree = Tree();

  EXPECT_EQ(Count(tree, Ftdi), 3);
  EXPECT_EQ(String(tree, Ftdi, "0"), "FTDIBUS\\VID_0403+PID_6001+TTYUSB0\\0000");
  EXPECT_EQ(String(tree, Ftdi, "1"), "FTDIBUS\\VID_0403+PID_6010+FT9\\0000");
  EXPECT_EQ(String(tree, Ftdi, "2"), "FTDIBUS\\VID_0403+PID_6010+FT9_TTYUSB2\\0000");
  const QString path = "FTDIBUS\\VID_0403+PID_6001+TTYUSB0\\0000";
  // Without product or manufacturer files, the friendly name falls back to "USB Serial Port",
  // unlike the "USB Serial Device" of the CDC cases.
  EXPECT_EQ(String(tree, Root + path, "FriendlyName"), "USB Serial Port (COM33)");
  EXPECT_EQ(String(tree, Root + path, "Mfg"), "");
  // ttyUSB2 gives COM35 under the same 33+n rule.
  EXPECT_EQ(String(tree, Root + "FTDIBUS\\VID_0403+PID_6010+FT9_TTYUSB2\\0000\\Device Parameters",
                   "PortName"),
            "COM35");
}

// Ordered by tty number, not as text: ttyUSB2 is listed before ttyUSB10, although "10" sorts
// before "2" as a string.
TEST_F(SysfsRegistryTest, TtysAreListedInNumericOrder) {
  FtdiAmplifier("ttyUSB10", "devices/usb1/1-1");
  UsbDevice("devices/usb1/1-5", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "B"}});
  UsbSerialTty("ttyUSB2", "devices/usb1/1-5", "ftdi_sio");
  TFixtureRegistry tree = Tree();
  EXPECT_EQ(String(tree, Ftdi, "0"), "FTDIBUS\\VID_0403+PID_6001+B\\0000");
  EXPECT_EQ(String(tree, Ftdi, "1"), "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000");
}

// ttyUSB40 gets no COM number. The friendly name then has no "(COMnn)" suffix, and no Device
// Parameters key exists.
TEST_F(SysfsRegistryTest, ATtyOutsideTheComTableHasNoPortName) {
  FtdiAmplifier("ttyUSB40");
  TFixtureRegistry tree = Tree();
  const QString path = "FTDIBUS\\VID_0403+PID_6001+A1B2C3\\0000";
  EXPECT_EQ(String(tree, Ftdi, "0"), path);
  EXPECT_EQ(String(tree, Root + path, "FriendlyName"), "FT232R USB UART");
  EXPECT_FALSE(tree.OpenKey(Root + path + "\\Device Parameters"));
}

TEST_F(SysfsRegistryTest, ServiceKeysExistWhileTheirDriverIsLoaded) {
  // A tty class folder and the generic usb-serial driver folder alone create neither service key.
  // After LoadDrivers, both exist with Count 0.
  MakeDir("class/tty");
  // Registered whenever usbserial is loaded (FTDI support loads it): no sign of the CDC driver.
  MakeDir("bus/usb/drivers/usbserial_generic");
  TFixtureRegistry bare = Tree();
  EXPECT_FALSE(bare.OpenKey(Ftdi));
  EXPECT_FALSE(bare.OpenKey(UsbSer));

  LoadDrivers();
  TFixtureRegistry loaded = Tree();
  EXPECT_EQ(Count(loaded, Ftdi), 0);
  EXPECT_EQ(Count(loaded, UsbSer), 0);

  // A sysfs root that does not exist gives an empty registry instead of an error.
  EXPECT_TRUE(SysfsRegistryTree(PathOf("no such folder")).IsEmpty());
}

TEST_F(SysfsRegistryTest, OddTreesAreSkippedWithoutHarm) {
  LoadDrivers();
  // Each broken tty below must be skipped without failing the rest of the tree.
  Link("class/tty/ttyUSB5", "devices/gone/ttyUSB5");  // dangling class link
  MakeDir("devices/x/tty/ttyUSB6");
  Link("devices/x/tty/ttyUSB6/device", "devices/gone");  // dangling device link
  Link("class/tty/ttyUSB6", "devices/x/tty/ttyUSB6");
  // Bound to ftdi_sio, but nothing above carries idVendor.
  MakeDir("devices/y");
  UsbSerialTty("ttyUSB7", "devices/y", "ftdi_sio");
  // Vendor id that is not one.
  UsbDevice("devices/usb2/2-1", {{"idVendor", "zz"}, {"idProduct", "6001"}});
  UsbSerialTty("ttyUSB8", "devices/usb2/2-1", "ftdi_sio");
  // The good one, with a serial number that tries to leave its key, a
  // product that is a folder, a manufacturer that is a FIFO and an
  // unreadable id file on its sibling.
  UsbDevice("devices/usb1/1-1",
            {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "..\\..\\Services/usbser"}});
  MakeDir("devices/usb1/1-1/product");
  ASSERT_EQ(::mkfifo((Sys() + "/devices/usb1/1-1/manufacturer").toLocal8Bit().constData(), 0600),
            0);
  UsbSerialTty("ttyUSB0", "devices/usb1/1-1", "ftdi_sio");
  UsbDevice("devices/usb1/1-9", {{"idVendor", "0403"}, {"idProduct", "6001"}});
  QFile::setPermissions(Sys() + "/devices/usb1/1-9/idProduct", QFileDevice::Permissions());
  UsbSerialTty("ttyUSB9", "devices/usb1/1-9", "ftdi_sio");

  TFixtureRegistry tree = Tree();
  // Backslashes and slashes in the serial become underscores and the result is upper-cased, so
  // "..\..\Services/usbser" becomes ".._.._SERVICES_USBSER" and cannot open further key levels.
  const QString path = "FTDIBUS\\VID_0403+PID_6001+.._.._SERVICES_USBSER\\0000";
  EXPECT_EQ(String(tree, Ftdi, "0"), path);
  // The product folder and the manufacturer FIFO yield no text, giving the generic friendly name
  // and an empty Mfg.
  EXPECT_EQ(String(tree, Root + path, "FriendlyName"), "USB Serial Port (COM33)");
  EXPECT_EQ(String(tree, Root + path, "Mfg"), "");
  // Run as root the unreadable file is read after all; either way nothing breaks.
  const qint64 count = Count(tree, Ftdi).value_or(-1);
  // Count is 1 when 1-9's idProduct cannot be read, and 2 when running as root reads it anyway.
  EXPECT_TRUE(count == 1 || count == 2) << count;
  EXPECT_EQ(Count(tree, UsbSer), 0);
}

// AddDeviceInstance takes the instance path, the friendly name and, last, the port number, where
// -1 writes no Device Parameters key.
TEST(DeviceTreeMergeTest, InstancesOfBothTreesAreNumberedWithoutGaps) {
  TFixtureRegistry mine;
  mine.SetInteger(UsbSer, "Count", 0);
  AddDeviceInstance(mine, Ftdi, {"FTDIBUS\\A", "Mine A", "M", 33});
  TFixtureRegistry theirs;
  AddDeviceInstance(theirs, Ftdi, {"FTDIBUS\\B", "Theirs B", "T", 7});
  AddDeviceInstance(theirs, Ftdi, {"FTDIBUS\\C", "Theirs C", "T", -1});

  // The other tree's instances are appended after ours: A stays "0", B and C become "1" and "2",
  // and Count becomes 3.
  MergeDeviceTree(mine, theirs);
  EXPECT_EQ(ServiceInstances(mine, Ftdi), QStringList({"FTDIBUS\\A", "FTDIBUS\\B", "FTDIBUS\\C"}));
  EXPECT_EQ(mine.OpenKey(Ftdi)->ReadInteger("Count"), 3);
  EXPECT_EQ(mine.OpenKey(Root + "FTDIBUS\\A\\Device Parameters")->ReadString("PortName"), "COM33");
  EXPECT_EQ(mine.OpenKey(Root + "FTDIBUS\\B")->ReadString("FriendlyName"), "Theirs B");
  EXPECT_FALSE(mine.OpenKey(Root + "FTDIBUS\\C\\Device Parameters"));
  // A key only one tree has stays as it was; one neither has stays missing.
  EXPECT_EQ(mine.OpenKey(UsbSer)->ReadInteger("Count"), 0);

  // Merging two empty trees creates nothing, not even Count values.
  TFixtureRegistry empty;
  MergeDeviceTree(empty, TFixtureRegistry());
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
