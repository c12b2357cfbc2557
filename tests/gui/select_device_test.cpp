/*
 * Drives the device selection dialog against a fixture registry, a folder of empty files that
 * stand for serial ports, fake serial ports and a manual clock. The dialog lists the demo device
 * followed by the registry's devices. Its connection list holds a demo entry followed by the ports
 * sorted as text. Choosing a device moves the connection to that device's port, and choosing the
 * demo device locks the list. Show details refills the list with longer entries but keeps the
 * chosen port, falling back to the first entry when that port has gone.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

#include "acq/dataq.h"
#include "acq/kvseldev.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "common/temp_dir.h"
#include "doubles/fake_serial_ports.h"
#include "doubles/manual_clock.h"
#include "platform/registry.h"

namespace {

// A DATAQ device on COM3 and an amplifier on COM12.
const char* const Registry = R"(
[SYSTEM\CurrentControlSet\Services\FTSER2K\ENUM]
Count=dword:1
0=FTDIBUS\VID_0403+PID_6001+A1\0000
[SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000]
FriendlyName=USB Serial Port (COM12)
[SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000\Device Parameters]
PortName=COM12
[System\CurrentControlSet\Services\usbser\Enum]
Count=dword:1
0=USB\VID_0683&PID_1580\1
[System\CurrentControlSet\Enum\USB\VID_0683&PID_1580\1]
FriendlyName=DATAQ DI-158 (COM3)
[System\CurrentControlSet\Enum\USB\VID_0683&PID_1580\1\Device Parameters]
PortName=COM3
)";

// Each test runs inside a fresh temporary folder that is also the current directory.
class SelectDeviceTest : public TTempDirTest {
protected:
  void SetUp() override {
    // The dialog's scan writes its trace beside the settings, not here.
    SavedCurrent = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    QDir().mkpath(PathOf("ports"));
    // Ports are found as files in this folder; COM99 has no registry entry, so it appears only as
    // a port.
    qputenv("TAVRIN_PORTS_DIR", PathOf("ports").toLocal8Bit());
    for (const char* port : {"COM3", "COM12", "COM99"}) AddPort(port);
    // The callback answers the model for a COM number: the amplifier's string for 12 and an empty
    // string for every other port.
    Form = std::make_unique<TfrmSelDev>(
        [](int com) { return com == 12 ? QStringLiteral("ORCA8X") : QString(); });
  }
  void TearDown() override {
    // The dialog is destroyed before the environment and directory it was built with are restored.
    Form.reset();
    qunsetenv("TAVRIN_PORTS_DIR");
    QDir::setCurrent(SavedCurrent);
  }
  void AddPort(const QString& name) {
    QFile file(PathOf("ports/" + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList Connections() const {
    QStringList texts;
    for (int i = 0; i < Form->lbConnection->count(); ++i)
      texts << Form->lbConnection->item(i)->text();
    return texts;
  }
  QString CurrentConnection() const {
    QListWidgetItem* item = Form->lbConnection->currentItem();
    return item ? item->text() : QString();
  }

  // Members are built in declaration order, so the fixture registry, clock and fake ports exist
  // before the overrides that point the seams at them.
  TFixtureRegistry FixtureRegistry = TFixtureRegistry::FromText(Registry);
  TManualClock Clock;
  TFakeSerialPorts Serial;
  TSeamOverride<TDeviceRegistry> RegistryOverride{&TSeamSet::Registry, FixtureRegistry};
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TSeamOverride<TSerialPorts> SerialOverride{&TSeamSet::Serial, Serial};
  QString SavedCurrent;
  std::unique_ptr<TfrmSelDev> Form;
};

TEST_F(SelectDeviceTest, ListsTheDevicesAndThePorts) {
  EXPECT_EQ(Form->windowTitle(), "Select recording device");
  EXPECT_EQ(Form->size(), QSize(450, 388));
  EXPECT_EQ(Form->cbShowPortDetails->text(), "Show details");
  EXPECT_FALSE(Form->cbShowPortDetails->isChecked());

  QStringList devices;
  for (int i = 0; i < Form->lbDevice->count(); ++i) devices << Form->lbDevice->item(i)->text();
  // The demo device comes first. The two registry devices follow, and the amplifier is named after
  // the callback's model.
  EXPECT_EQ(devices, (QStringList{"Demo device", "OXD ORCA8X (COM12)", "DATAQ DI-158 (COM3)"}));
  EXPECT_EQ(Form->SelectedDevice(), 0);
  // The scan's trace lands at the default trace path, not in the current directory.
  EXPECT_TRUE(QFile::exists(TDataq::DefaultTraceFileName()));
  EXPECT_FALSE(QFile::exists(PathOf("trace.txt")));

  const QStringList connections = Connections();
  // The demo entry plus at least the three port files.
  ASSERT_GE(connections.size(), 4);
  EXPECT_EQ(connections.first(), "Demo port");
  QStringList ports = connections.mid(1);
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  }));
  // Sorted as text, not by number.
  EXPECT_LT(ports.indexOf("COM12"), ports.indexOf("COM3"));
  EXPECT_EQ(ports.last(), "COM99");
}

TEST_F(SelectDeviceTest, TheConnectionFollowsTheDevice) {
  // The demo device: its "Demo port", and the list is locked.
  EXPECT_EQ(CurrentConnection(), "Demo port");
  EXPECT_FALSE(Form->lbConnection->isEnabled());
  // -1 stands for the demo port, which has no COM number.
  EXPECT_EQ(Form->SelectedComNumber(), -1);

  Form->lbDevice->setCurrentRow(2);  // the DI-158 on COM3
  EXPECT_EQ(CurrentConnection(), "COM3");
  EXPECT_TRUE(Form->lbConnection->isEnabled());
  EXPECT_EQ(Form->SelectedComNumber(), 3);

  Form->lbDevice->setCurrentRow(1);  // the amplifier on COM12
  EXPECT_EQ(CurrentConnection(), "COM12");
  EXPECT_EQ(Form->SelectedComNumber(), 12);

  // The user may connect the device elsewhere.
  Form->lbConnection->setCurrentRow(Form->FindConnection(99));
  // The user's choice of port holds and does not change the selected device.
  EXPECT_EQ(Form->SelectedComNumber(), 99);
  EXPECT_EQ(Form->SelectedDevice(), 1);

  Form->lbDevice->setCurrentRow(0);
  EXPECT_EQ(CurrentConnection(), "Demo port");
  EXPECT_FALSE(Form->lbConnection->isEnabled());
}

TEST_F(SelectDeviceTest, ConnectionNumbers) {
  // Row 0 is the demo entry; it and rows outside the list all give -1.
  EXPECT_EQ(Form->ConnectionComNumber(0), -1);
  EXPECT_EQ(Form->ConnectionComNumber(-1), -1);
  EXPECT_EQ(Form->ConnectionComNumber(Form->lbConnection->count()), -1);
  // FindConnection maps -1 back to the demo row 0, and a COM number with no entry gives -1.
  EXPECT_EQ(Form->FindConnection(-1), 0);
  EXPECT_EQ(Form->FindConnection(98), -1);
  const int at = Form->FindConnection(12);
  ASSERT_GT(at, 0);
  EXPECT_EQ(Form->lbConnection->item(at)->text(), "COM12");
}

TEST_F(SelectDeviceTest, ShowDetailsRefillsAndKeepsTheChoice) {
  Form->lbDevice->setCurrentRow(2);
  const int com3 = Form->lbConnection->currentRow();
  const int count = Form->lbConnection->count();

  // Turning details on keeps both the row count and the current row; only the texts change, to the
  // form COM3=...
  Form->cbShowPortDetails->click();
  EXPECT_EQ(Form->lbConnection->count(), count);
  EXPECT_EQ(Form->lbConnection->currentRow(), com3);
  EXPECT_TRUE(CurrentConnection().startsWith("COM3=")) << CurrentConnection().toStdString();
  EXPECT_EQ(Form->SelectedComNumber(), 3);
  EXPECT_EQ(Connections().first(), "Demo port");
  // FindConnection still finds a port when its entry has details after the equals sign.
  EXPECT_EQ(Form->FindConnection(12), Connections().indexOf(QRegularExpression("^COM12=.*")));

  // The last port vanished meanwhile: the choice falls back to the first entry.
  Form->lbConnection->setCurrentRow(count - 1);
  ASSERT_TRUE(QFile::remove(PathOf("ports/COM99")));
  // Turning details off rescans the folder. The chosen COM99 is gone, so row 0, the demo entry,
  // becomes current, and no entry keeps its details.
  Form->cbShowPortDetails->click();
  EXPECT_EQ(Form->lbConnection->count(), count - 1);
  EXPECT_EQ(Form->lbConnection->currentRow(), 0);
  EXPECT_FALSE(Connections().join(' ').contains("="));
}

TEST_F(SelectDeviceTest, ASimulatedDataqDeviceIsConnectedToItsOwnPort) {
  // No port node stands behind COM120, in the ports folder or among the fixed ones.
  TSimulatedDevice device;
  device.ComNumber = 120;
  device.Model = "DI-158";
  device.ModelId = "158";
  SetSimulatedDevices({device});
  // Restores an empty simulated device list on every exit from the test, including a failed
  // ASSERT.
  struct TRestore {
    ~TRestore() { SetSimulatedDevices({}); }
  } restore;
  TFixtureRegistry simulated = SimulatedRegistryEntries();
  // The simulated registry entries replace the fixture registry for this test. The dialog is
  // rebuilt to scan them, this time without a model callback.
  TSeamOverride<TDeviceRegistry> registry{&TSeamSet::Registry, simulated};
  Form = std::make_unique<TfrmSelDev>();
  // The demo device and the simulated device.
  ASSERT_EQ(Form->lbDevice->count(), 2);

  Form->lbDevice->setCurrentRow(1);
  EXPECT_EQ(CurrentConnection(), "COM120");
  EXPECT_EQ(Form->SelectedComNumber(), 120);
  // The simulated port is listed only once.
  EXPECT_EQ(Connections().count("COM120"), 1);

  Form->cbShowPortDetails->click();
  // With details on, the port's entry carries the simulated model.
  EXPECT_EQ(Form->FindConnection(120), Connections().indexOf("COM120=simulated DI-158"));
}

TEST_F(SelectDeviceTest, OkAndCancelCloseTheDialog) {
  Form->show();
  // Each button closes the dialog and sets its result; the second show reopens it.
  Form->bnOK->click();
  EXPECT_EQ(Form->result(), QDialog::Accepted);
  Form->show();
  Form->bnCancel->click();
  EXPECT_EQ(Form->result(), QDialog::Rejected);
}

}  // namespace
