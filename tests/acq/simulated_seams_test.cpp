// Simulated devices in the registry and on the serial ports.
#include "acq/simulated_seams.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "acq/dataq.h"
#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "common/fake_sysfs.h"
#include "doubles/manual_clock.h"
#include "platform/sysfs_registry.h"

namespace {

// Service keys under which the tree lists device instances, and the root that an instance path is
// appended to when reading that instance's properties.
const QString Ftdi = FtdiServiceKey;
const QString UsbSer = UsbSerialServiceKey;
const QString Root = DeviceEnumRoot;

// What the real ports saw, shared by every port the fake factory made.
struct TFakeLine {
  // COM numbers passed to Open, in call order.
  QList<int> Opened;
  QByteArray Written;
  QByteArray Answer = "real";  // sent back after each serial-number command
};

// Opening always succeeds, and every written byte is recorded on the shared line. A reply is
// queued only when the bytes written since the line was reset end with the three-byte
// serial-number command.
class TFakePort : public TSerialPort {
public:
  explicit TFakePort(TFakeLine& line) : Line(line) {}
  bool Open(int comNumber, int) override {
    Line.Opened << comNumber;
    return IsOpenNow = true;
  }
  bool IsOpen() const override { return IsOpenNow; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void Purge() override { Pending.clear(); }
  int Waiting() override { return int(Pending.size()); }
  bool WaitForBytes(int ms) override {
    // Sleeps on the seam clock only when nothing is pending, so a query's waiting shows up on the
    // test's manual clock instead of taking real time.
    if (Pending.isEmpty()) Seams().Clock->Sleep(ms);
    return !Pending.isEmpty();
  }
  // Takes at most maxBytes from the front of the pending bytes and removes them, so the next Read
  // continues where this one stopped.
  QByteArray Read(int maxBytes) override {
    const QByteArray part = Pending.left(maxBytes);
    Pending.remove(0, part.size());
    return part;
  }
  bool WriteByte(char byte) override {
    Line.Written += byte;
    // Matched against all bytes written so far, so a command split across calls still counts, and
    // each completed command queues another copy of the answer.
    if (Line.Written.endsWith(QByteArray("\0NZ", 3))) Pending += Line.Answer;
    return true;
  }
  bool Drain(int) override { return true; }
  void Close() override { IsOpenNow = false; }
  bool HasError() const override { return false; }
  QString LastError() const override { return {}; }

private:
  TFakeLine& Line;
  bool IsOpenNow = false;
  QByteArray Pending;
};

// Given to the simulated ports as their real side. Every port it makes shares Line, so a test can
// see what any of them received.
class TFakePorts : public TSerialPorts {
public:
  TFakeLine Line;
  bool GiveNone = false;
  std::unique_ptr<TSerialPort> Create() override {
    // Lets a test make the real side yield no port at all, which the simulated ports must turn
    // into a failed open.
    if (GiveNone) return nullptr;
    return std::make_unique<TFakePort>(Line);
  }
};

// COM3 and COM4 are DATAQ models: COM3 has a serial reply and COM4 has none. COM7 is an amplifier
// model. The tests below rely on these exact ports.
const char* DevicesFile = R"([COM3]
Model=DI-158
SerialReply=123456700
[COM7]
Model=ORCA8X
[COM4]
Model=DI-710
)";

// The load must report no error. Tests outside the fixture reset the simulated set themselves
// afterwards.
void UseSimulatedDevices() {
  const TSimulatedDevicesLoad load = ParseSimulatedDevices(DevicesFile, "test");
  ASSERT_EQ(load.Error, "");
  SetSimulatedDevices(load.Devices);
}

// Both helpers give nullopt for a missing key, so comparing against an expected value fails
// instead of dereferencing nothing.
std::optional<QString> String(TFixtureRegistry& tree, const QString& key, const QString& name) {
  const auto k = tree.OpenKey(key);
  return k ? k->ReadString(name) : std::nullopt;
}
std::optional<qint64> Count(TFixtureRegistry& tree, const QString& key) {
  const auto k = tree.OpenKey(key);
  return k ? k->ReadInteger("Count") : std::nullopt;
}

class SimulatedSeamsTest : public ::testing::Test {
protected:
  void SetUp() override { UseSimulatedDevices(); }
  void TearDown() override { ResetSimulatedDevices(); }

  // Each object is declared before the override that refers to it. Members are destroyed in
  // reverse order, so the seams are restored before Clock or Ports go away.
  TManualClock Clock;
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TFakePorts Real;
  // Ports that are not in the devices file are passed through to Real.
  TSimulatedSerialPorts Ports{Real};
  TSeamOverride<TSerialPorts> SerialOverride{&TSeamSet::Serial, Ports};
};

TEST_F(SimulatedSeamsTest, RegistryEntriesListEachDeviceUnderItsDriver) {
  TFixtureRegistry tree = SimulatedRegistryEntries();

  // COM3 and COM4 go under the CDC service in port order, even though COM7 sits between them in
  // the file.
  EXPECT_EQ(Count(tree, UsbSer), 2);
  const QString di158 = "USB\\VID_0683&PID_0158\\SIM3";
  EXPECT_EQ(String(tree, UsbSer, "0"), di158);
  EXPECT_EQ(String(tree, UsbSer, "1"), "USB\\VID_0683&PID_0710\\SIM4");
  // The upper-cased instance path still finds the key, so path lookup in the tree ignores case.
  EXPECT_EQ(String(tree, Root + di158.toUpper(), "FriendlyName"), "DATAQ DI-158 (COM3)");
  EXPECT_EQ(String(tree, Root + di158, "Mfg"), "DATAQ Instruments (simulated)");
  EXPECT_EQ(String(tree, Root + di158 + "\\Device Parameters", "PortName"), "COM3");
  // Discovery takes the model from the name's second word.
  const QString name = *String(tree, Root + "USB\\VID_0683&PID_0710\\SIM4", "FriendlyName");
  // For the friendly name DATAQ DI-710 (COM4), the second word is DI-710, which maps to the id
  // 710.
  EXPECT_EQ(ModelIdFromName(name.section(' ', 1, 1)), "710");

  EXPECT_EQ(Count(tree, Ftdi), 1);
  const QString orca = "FTDIBUS\\VID_0403+PID_6001+SIM7\\0000";
  EXPECT_EQ(String(tree, Ftdi, "0"), orca);
  EXPECT_EQ(String(tree, Root + orca, "FriendlyName"), "USB Serial Port (COM7)");
  EXPECT_EQ(String(tree, Root + orca + "\\Device Parameters", "PortName"), "COM7");

  SetSimulatedDevices({});
  EXPECT_TRUE(SimulatedRegistryEntries().IsEmpty());
}

TEST_F(SimulatedSeamsTest, MergedWithTheSysfsTreeInstancesStayContiguous) {
  // As the sysfs view gives it: two real FTDI ports, the CDC driver loaded with nothing on it.
  TFixtureRegistry tree;
  AddDeviceInstance(tree, Ftdi, {"FTDIBUS\\VID_0403+PID_6001+R1\\0000", "A (COM33)", "FTDI", 33});
  AddDeviceInstance(tree, Ftdi, {"FTDIBUS\\VID_0403+PID_6015+R2\\0000", "B (COM34)", "FTDI", 34});
  // The CDC service exists with a count of zero, so the merged instances must be numbered from 0
  // and the count raised to 2.
  tree.SetInteger(UsbSer, "Count", 0);

  // Simulated instances are appended after the ones already present, so FTDI goes from 2 to 3
  // instances with the simulated one last.
  MergeDeviceTree(tree, SimulatedRegistryEntries());
  EXPECT_EQ(Count(tree, Ftdi), 3);
  EXPECT_EQ(ServiceInstances(tree, Ftdi), QStringList({"FTDIBUS\\VID_0403+PID_6001+R1\\0000",
                                                       "FTDIBUS\\VID_0403+PID_6015+R2\\0000",
                                                       "FTDIBUS\\VID_0403+PID_6001+SIM7\\0000"}));
  EXPECT_EQ(Count(tree, UsbSer), 2);
  EXPECT_EQ(ServiceInstances(tree, UsbSer),
            QStringList({"USB\\VID_0683&PID_0158\\SIM3", "USB\\VID_0683&PID_0710\\SIM4"}));
  // Expected names are listed with the FTDI instances first, then the CDC instances, so each
  // PortName is checked against the port its instance was made for.
  const QStringList ports = {"COM33", "COM34", "COM7", "COM3", "COM4"};
  const QStringList paths = ServiceInstances(tree, Ftdi) + ServiceInstances(tree, UsbSer);
  for (qsizetype i = 0; i < paths.size(); ++i)
    EXPECT_EQ(String(tree, Root + paths[i] + "\\Device Parameters", "PortName"), ports[i]);
}

TEST_F(SimulatedSeamsTest, SerialNumberQueryIsAnsweredBySimulatedDataqDevicesOnly) {
  struct TCase {
    int Com;
    QString Reply;
    bool ReachesRealPort;
  };
  // COM3 gets its configured reply and COM4 is simulated but answers nothing. COM7 is simulated
  // but not a DATAQ model, so the query goes to the real port. COM9 is not simulated at all.
  const std::vector<TCase> cases = {
      {3, "123456700", false},  // simulated, with a reply
      {4, "", false},           // simulated, silent
      {7, "real", true},        // a simulated amplifier is probed for real
      {9, "real", true},        // not simulated
  };
  for (const TCase& c : cases) {
    // A fresh line for each case, so Opened and Written show only this case's query.
    Real.Line = TFakeLine{};
    const qint64 before = Clock.Milliseconds();
    EXPECT_EQ(QuerySerialNumber(c.Com), c.Reply) << c.Com;
    // Either way the query waits out the quiet time after the last byte.
    EXPECT_GE(Clock.Milliseconds() - before, SerialReplyQuietMs) << c.Com;
    if (c.ReachesRealPort) {
      EXPECT_EQ(Real.Line.Opened, QList<int>{c.Com});
      EXPECT_EQ(Real.Line.Written, QByteArray("\0NZ", 3));
    } else {
      EXPECT_TRUE(Real.Line.Opened.isEmpty()) << c.Com;
    }
  }
}

TEST_F(SimulatedSeamsTest, OnlyTheWholeCommandGetsTheReply) {
  auto port = Ports.Create();
  ASSERT_TRUE(port->Open(3, 38400));
  EXPECT_TRUE(port->IsOpen());
  // No prefix of these six bytes ends in the full command, so nothing is queued.
  for (char b : {'N', 'Z', '\0', 'N', 'X', 'Z'}) ASSERT_TRUE(port->WriteByte(b));
  EXPECT_EQ(port->Waiting(), 0);
  // Each of the two commands written here queues the nine-character reply, giving 18 bytes: 4 are
  // read first, then the remaining 14.
  for (char b : {'\0', 'N', 'Z', '\0', 'N', 'Z'}) ASSERT_TRUE(port->WriteByte(b));
  EXPECT_EQ(port->Read(4), "1234");
  EXPECT_EQ(port->Read(100), "56700123456700");
  port->WriteByte('\0');
  port->WriteByte('N');
  port->Purge();  // drops the half-heard command
  port->WriteByte('Z');
  EXPECT_EQ(port->Waiting(), 0);
  EXPECT_FALSE(port->HasError());

  port->Close();
  EXPECT_FALSE(port->IsOpen());
  // A closed port refuses writes.
  EXPECT_FALSE(port->WriteByte('\0'));
  EXPECT_TRUE(Real.Line.Opened.isEmpty());
}

TEST_F(SimulatedSeamsTest, NoRealPortIsAFailedOpen) {
  Real.GiveNone = true;
  auto port = Ports.Create();
  // COM9 is not simulated, so Open reaches the real factory, which gives no port. The open then
  // fails with an error text, and the serial-number query answers nothing.
  EXPECT_FALSE(port->Open(9, 38400));
  EXPECT_TRUE(port->HasError());
  EXPECT_FALSE(port->LastError().isEmpty());
  EXPECT_EQ(QuerySerialNumber(9), "");
}

TEST(InstallDeviceSeams, PutsTheMergedRegistryAndTheSimulatedPortsInPlace) {
  UseSimulatedDevices();
  // Kept for the program's life: the installed ports may wrap it.
  static TFakePorts real;
  TFixtureRegistry none;
  // The installed seams are built on this empty registry and on the fake real ports. All three
  // overrides are restored when the test ends.
  TSeamOverride<TDeviceRegistry> registryOverride(&TSeamSet::Registry, none);
  TSeamOverride<TSerialPorts> serialOverride(&TSeamSet::Serial, real);
  TManualClock clock;
  TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);

  // The sysfs path does not exist, so the CDC count of 2 checked below comes from the simulated
  // entries.
  InstallDeviceSeams("/nonexistent/sysfs");
  auto usbser = Seams().Registry->OpenKey(UsbSer);
  ASSERT_TRUE(usbser);
  EXPECT_EQ(usbser->ReadInteger("Count"), 2);
  EXPECT_TRUE(Seams().Registry->OpenKey(Ftdi));
  EXPECT_EQ(QuerySerialNumber(3), "123456700");

  // A second call rebuilds the tree from the current devices.
  SetSimulatedDevices({});
  InstallDeviceSeams("/nonexistent/sysfs");
  EXPECT_FALSE(Seams().Registry->OpenKey(UsbSer));
  ResetSimulatedDevices();
}

// A unit plugged in after the program started, or back under another tty,
// is listed by the next scan.
TEST(InstallDeviceSeams, EachScanSeesTheDevicesPresentThen) {
  // With no simulated devices, only what the fake sysfs tree shows is scanned.
  SetSimulatedDevices({});
  static TFakePorts real;
  TFixtureRegistry none;
  TSeamOverride<TDeviceRegistry> registryOverride(&TSeamSet::Registry, none);
  TSeamOverride<TSerialPorts> serialOverride(&TSeamSet::Serial, real);
  QTemporaryDir dir;
  const TFakeSysfs sys(dir.path());
  sys.LoadDrivers();
  // Installed only once, yet later scans still see devices added to the sysfs tree after this
  // call.
  InstallDeviceSeams(sys.Path());
  TDataq dataq;
  dataq.SavesTrace = false;
  // With no device present the scan still reports one entry: the Demo port, which is listed first
  // further down.
  EXPECT_EQ(dataq.ScanDevices(), 1);

  sys.UsbDevice("devices/usb1/1-1", {{"idVendor", "0683"}, {"idProduct", "1490"}});
  sys.AcmTty("ttyACM1", "devices/usb1/1-1");
  // The USB device and its ACM tty were added after installing, and the next scan shows them as
  // COM66.
  EXPECT_EQ(dataq.ScanDevices(), 2);
  EXPECT_EQ(dataq.DevicePorts, (QStringList{"Demo port", "COM66"}));
  // This test is not in the fixture, so it clears the simulated set itself.
  ResetSimulatedDevices();
}

}  // namespace
