// Device detection at start-up, the choice from the selection dialog and the
// conflicting-process check of the run logic.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "acq/models.h"
#include "app/recorder.h"
#include "common/recorder_fixture.h"
#include "doubles/fake_serial_ports.h"
#include "platform/registry.h"

namespace {

// The registry entries of one DATAQ device behind the USB-serial driver.
struct TDataqEntry {
  QString FriendlyName;
  QString Port;
};

QString UsbSerRegistry(const QList<TDataqEntry>& devices) {
  QString text = QString("[System\\CurrentControlSet\\Services\\usbser\\Enum]\nCount=dword:%1\n")
                     .arg(devices.size());
  for (int i = 0; i < devices.size(); ++i) text += QString("%1=USB\\VID_0683&PID_%1\\%1\n").arg(i);
  for (int i = 0; i < devices.size(); ++i) {
    const QString key = QString("System\\CurrentControlSet\\Enum\\USB\\VID_0683&PID_%1\\%1").arg(i);
    text += "[" + key + "]\nFriendlyName=" + devices[i].FriendlyName + "\n";
    text += "[" + key + "\\Device Parameters]\nPortName=" + devices[i].Port + "\n";
  }
  return text;
}

class DeviceDetectionTest : public TManualRecorderTest {
protected:
  void SetUp() override {
    // An empty ports folder: COMn opens the tty of the fixed table.
    qputenv("TAVRIN_PORTS_DIR", PathOf("ports").toLocal8Bit());
    TManualRecorderTest::SetUp();
    Recorder->Devices().Scan().TraceFileName = PathOf("trace.txt");
  }
  void TearDown() override {
    TManualRecorderTest::TearDown();
    qunsetenv("TAVRIN_PORTS_DIR");
  }
  // The report from here on (detection starts a new one).
  void ClearReport() { ReportMark = Recorder->Devices().Report().size(); }
  QStringList NewReport() const { return Recorder->Devices().Report().mid(ReportMark); }
  qsizetype ReportMark = 0;

  void UseDevices(const QList<TDataqEntry>& devices) {
    Registry = TFixtureRegistry::FromText(UsbSerRegistry(devices));
  }

  TFixtureRegistry Registry;
  TFakeSerialPorts Serial;
  TSeamOverride<TDeviceRegistry> RegistryOverride{&TSeamSet::Registry, Registry};
  TSeamOverride<TSerialPorts> SerialOverride{&TSeamSet::Serial, Serial};
};

TEST_F(DeviceDetectionTest, WithoutARealDeviceTheDemoDeviceIsChosen) {
  Options.NumChanDemo = 2;
  EXPECT_TRUE(Recorder->Devices().DetectDevices());
  EXPECT_EQ(NewReport(), (QStringList{
                             "No real device found, drivers may need to be installed:",
                             "  * DATAQ driver CD (USB and virtual serial port)",
                             "  * Device driver and ActiveX, e.g. new170.exe",
                             "  * FTDI driver in case of Orca8x",
                             " ",
                             "Devices detected:",
                             "  Device name : Demo device",
                             "  Device ID   : Demo",
                             "  COM port    : Demo port",
                             "  Max channels: 4",
                             "  Range       : +/- 5.00 V (1)",
                             " ",
                         }));
  EXPECT_EQ(View.Statuses, QStringList{"No DATAQ or Orca8x device found."});
  EXPECT_TRUE(Recorder->RunLog().Lines().isEmpty());  // the status is not logged
  EXPECT_EQ(View.Devices, QStringList{"Demo device"});
  ASSERT_TRUE(Recorder->Devices().Sampler());
  EXPECT_EQ(Recorder->Devices().Sampler()->Model, "Demo");
  EXPECT_EQ(Recorder->Devices().Sampler()->PortName, "Demo port");
  EXPECT_EQ(Recorder->Buffers().ChannelCount, 2);
  EXPECT_TRUE(Serial.Opened.isEmpty());

  // A second detection starts the report afresh.
  Recorder->Devices().DetectDevices();
  EXPECT_EQ(NewReport().size(), 12);
}

TEST_F(DeviceDetectionTest, TheDeviceReportAndTheChoiceFollowTheModel) {
  struct TCase {
    const char* Name;
    TDataqEntry Device;
    QByteArray SerialReply;
    bool AlwaysDI710UL;
    QStringList Lines;  // the selected device's report lines after "Device name"
    QString Caption;
    int Channels;
    bool IsPGL;
    QList<int> RangeCodes;
  };
  const std::vector<TCase> cases = {
      {"DI-710 PGH",
       {"DATAQ DI-710-USB (COM12)", "COM12"},
       "A1B2C3D4E5F7",
       false,
       {"  Device ID   : 710", "  COM port    : COM12", "  Max channels: 8",
        "  Range       : +/- 5.00 V (1)", "  Serial num  : A1B2C3D4E5F7", "  Model       : PGH",
        " "},
       "DATAQ DI-710-USB (COM12)/PGH",
       6,
       false,
       {1, 1, 1, 1, 1, 1}},
      {"DI-710 forced to UL",
       {"DATAQ DI-710-USB (COM12)", "COM12"},
       "A1B2C3D4E5F7",
       true,
       {"  Device ID   : 710", "  COM port    : COM12", "  Max channels: 8",
        "  Range       : +/- 10.00 V (0)", "  Serial num  : A1B2C3D4E5F7",
        "  Model       : PGL (forced)", " "},
       "DATAQ DI-710-USB (COM12)/PGL (forced)",
       6,
       true,
       {0, 0, 0, 0, 0, 0}},
      {"DI-710 silent",
       {"DATAQ DI-710-USB (COM12)", "COM12"},
       "",
       false,
       {"  Device ID   : 710", "  COM port    : COM12", "  Max channels: 8",
        "  Range       : +/- 10.00 V (0)", "  Serial num  : ", "  Model       : Undefined", " "},
       "DATAQ DI-710-USB (COM12)/Undefined",
       6,
       true,
       {0, 0, 0, 0, 0, 0}},
      {"DI-155",
       {"DATAQ DI-155 (COM5)", "COM5"},
       "55501",
       false,
       {"  Device ID   : 155", "  COM port    : COM5", "  Max channels: 4",
        "  Range       : +/- 6.25 V (4)", "  Serial num  : 55501", "  Model       : Std", " "},
       "DATAQ DI-155 (COM5)",
       2,
       false,
       {104, 104}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Options.NumChanDI710 = 6;
    Options.NumChanDI155 = 2;
    Options.AlwaysDI710UL = c.AlwaysDI710UL;
    UseDevices({c.Device});
    Serial.Replies.clear();
    Serial.LineReplies.clear();
    Serial.Sent.clear();
    const int com = ComNumberFromText(c.Device.Port, -1);
    // A DI-149 or DI-155 gives its serial number to "info 6", after a "stop";
    // the older family's query would be outside its protocol.
    const bool unit = c.Device.FriendlyName.contains("DI-155");
    Serial.Replies[com] = unit ? QByteArray() : c.SerialReply;
    if (unit)
      Serial.LineReplies[com] = {{"stop", "stop\r"}, {"info 6", "info 6 " + c.SerialReply + "\r"}};
    View.Devices.clear();

    EXPECT_TRUE(Recorder->Devices().DetectDevices());
    const QStringList& report = NewReport();
    EXPECT_EQ(report.first(), " ");  // no hint lines with a real device
    const qsizetype at = report.indexOf("  Device name : " + c.Device.FriendlyName);
    ASSERT_GE(at, 0);
    EXPECT_EQ(report.mid(at + 1), c.Lines);
    EXPECT_EQ(Serial.Sent.contains(QByteArray("\0NZ", 3)), !unit);
    EXPECT_EQ(View.Devices, QStringList{c.Caption});
    ASSERT_TRUE(Recorder->Devices().Sampler());
    EXPECT_EQ(Recorder->Devices().Sampler()->PortName, c.Device.Port);
    EXPECT_EQ(Recorder->Buffers().ChannelCount, c.Channels);
    EXPECT_EQ(Recorder->Devices().Sampler()->IsPGL, c.IsPGL);
    QList<int> codes;
    for (int i = 0; i < Recorder->Buffers().ChannelCount; ++i)
      codes << Recorder->Devices().Sampler()->RangeAt(i);
    EXPECT_EQ(codes, c.RangeCodes);
  }
}

TEST_F(DeviceDetectionTest, WithTwoRealDevicesTheFirstOneIsChosen) {
  UseDevices({{"DATAQ DI-158 (COM3)", "COM3"}, {"DATAQ DI-710-USB (COM12)", "COM12"}});
  Serial.Replies[3] = "123456700";
  Serial.Replies[12] = "A1B2C3D4E5F6";  // a PGL
  Options.NumChanDI158 = 4;
  EXPECT_TRUE(Recorder->Devices().DetectDevices());
  EXPECT_EQ(NewReport().first(), " ");
  EXPECT_EQ(NewReport().count(" "), 4);  // one before the list, one per device
  EXPECT_TRUE(NewReport().contains("  Model       : PGL"));
  EXPECT_EQ(View.Devices, QStringList{"DATAQ DI-158 (COM3)/U"});
  EXPECT_EQ(Recorder->Devices().Sampler()->Model, "158");
  EXPECT_EQ(Recorder->Devices().Sampler()->PortName, "COM3");
  EXPECT_FALSE(Recorder->Devices().Sampler()->IsPGL);
  EXPECT_EQ(Recorder->Buffers().ChannelCount, 4);
}

TEST_F(DeviceDetectionTest, DetectionDuringARunChangesNothing) {
  ASSERT_TRUE(Recorder->Devices().UseDevice("Demo port", "Demo", 4));
  Recorder->Devices().AddReport("Device: Demo device");
  TSampler* running = Recorder->Devices().Sampler();
  running->Running = 1;
  UseDevices({{"DATAQ DI-158 (COM3)", "COM3"}});

  EXPECT_TRUE(Recorder->Devices().DetectDevices());
  EXPECT_FALSE(Recorder->Devices().ApplySelectedDevice(1, 3));
  EXPECT_EQ(Recorder->Devices().Sampler(), running);
  EXPECT_EQ(NewReport(), QStringList{"Device: Demo device"});
  EXPECT_TRUE(View.Devices.isEmpty());
  EXPECT_TRUE(View.Statuses.isEmpty());
  running->Running = 0;
}

class ProcessCheckTest : public DeviceDetectionTest {
protected:
  void UseDataq(int com) {
    ASSERT_TRUE(Recorder->Devices().UseDevice(QString("COM%1").arg(com), "158", 4));
  }
  QStringList Report() const { return NewReport(); }
};

// The tty's part of the check when nothing holds the tty.
QStringList NobodyHolds(const QString& node) {
  return {"Checking process: " + node, "Not found - OK"};
}

TEST_F(ProcessCheckTest, NoDriverProgramRuns) {
  UseDataq(12);
  Processes.Table = {{40, "bash"}, {41, "discn112.exe"}};
  Recorder->Devices().CheckConflictingProcess();
  EXPECT_EQ(Report(), QStringList({"Checking process: DISCN112.EXE", "Not found - OK"}) +
                          NobodyHolds("/dev/ttyS11"));
  EXPECT_EQ(View.Statuses,
            (QStringList{"Checking process: DISCN112.EXE", "Checking process: /dev/ttyS11"}));
  EXPECT_EQ(Processes.HolderQueries, QStringList{"/dev/ttyS11"});
  EXPECT_TRUE(Recorder->RunLog().Lines().isEmpty());
  // A name in other letter case is another program: never ended.
  EXPECT_TRUE(Processes.Terminated.isEmpty());
  EXPECT_EQ(Processes.Table.size(), 2);
}

TEST_F(ProcessCheckTest, AProgramThatEndsOnRequest) {
  UseDataq(3);
  Processes.Table = {{7, "DISCN112.EXE"}, {4242, "DISCN103.EXE"}};
  const qint64 before = Clock.Milliseconds();
  Recorder->Devices().CheckConflictingProcess();
  EXPECT_EQ(Report(), QStringList({"Checking process: DISCN103.EXE", "Found DISCN103.EXE, PID=4242",
                                   "Process closed"}) +
                          NobodyHolds("/dev/ttyS2"));
  EXPECT_EQ(Processes.Terminated, QList<qint64>{4242});
  EXPECT_EQ(Clock.Milliseconds() - before, 250);
}

TEST_F(ProcessCheckTest, AProgramThatSurvives) {
  UseDataq(3);
  Processes.Table = {{4242, "DISCN103.EXE"}};
  Processes.Survivors = QStringList{"DISCN103.EXE"};
  Recorder->Devices().CheckConflictingProcess();
  EXPECT_EQ(Report(), QStringList({"Checking process: DISCN103.EXE", "Found DISCN103.EXE, PID=4242",
                                   "Process close failed"}) +
                          NobodyHolds("/dev/ttyS2"));
  EXPECT_EQ(Processes.Terminated, QList<qint64>{4242});
}

TEST_F(ProcessCheckTest, AnEntryWithoutAProperPidIsNeverTerminated) {
  UseDataq(3);
  Processes.Table = {{-1, "DISCN103.EXE"}};
  Recorder->Devices().CheckConflictingProcess();
  EXPECT_EQ(Report().value(2), "Process close failed");
  EXPECT_TRUE(Processes.Terminated.isEmpty());
}

// Any program may hold the tty on Linux. It is named and left running: it
// may be another recording, which ending it would break.
TEST_F(ProcessCheckTest, ProgramsHoldingTheTtyAreNamedAndLeftRunning) {
  ASSERT_TRUE(QDir().mkpath(PathOf("ports")));
  ASSERT_TRUE(QFile::link("/dev/pts/7", PathOf("ports/COM7")));
  struct TCase {
    const char* Name;
    QString Port, Model;
    QString Node;  // the node holders are scripted for
    QList<TProcessEntry> Holders;
    QStringList TtyLines;  // the report after the driver program's part
  };
  const QString one =
      "Left running: it may be a recording of its own; close it to use this device.";
  const std::vector<TCase> cases = {
      {"one holder",
       "COM12",
       "158",
       "/dev/ttyS11",
       {{5151, "tavrin"}},
       {"Checking process: /dev/ttyS11", "Found tavrin, PID=5151", one}},
      {"two holders",
       "COM66",
       "149",
       "/dev/ttyACM1",
       {{5151, "tavrin"}, {6262, "minicom"}},
       {"Checking process: /dev/ttyACM1", "Found tavrin, PID=5151", "Found minicom, PID=6262",
        "Left running: they may be recordings of their own; close them to use this device."}},
      {"a holder without a readable name",
       "COM34",
       "155",
       "/dev/ttyUSB1",
       {{77, ""}},
       {"Checking process: /dev/ttyUSB1", "Found ?, PID=77", one}},
      {"the amplifier's tty",
       "COM33",
       "ORCA8X",
       "/dev/ttyUSB0",
       {{88, "screen"}},
       {"Checking process: /dev/ttyUSB0", "Found screen, PID=88", one}},
      {"a port of the ports folder",
       "COM7",
       "158",
       PathOf("ports/COM7"),
       {{99, "cat"}},
       {"Checking process: " + PathOf("ports/COM7"), "Found cat, PID=99", one}},
      {"holders of another tty",
       "COM12",
       "158",
       "/dev/ttyS12",
       {{5151, "tavrin"}},
       NobodyHolds("/dev/ttyS11")},
      // Without a port number there is no tty to look at (COM1's would be another port).
      {"no port number", "COM??", "158", "/dev/ttyS0", {{5151, "tavrin"}}, {}},
      {"the demo device", "Demo port", "Demo", "", {{5151, "tavrin"}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Recorder->Devices().UseDevice(c.Port, c.Model, 4));
    ClearReport();
    View.Statuses.clear();
    Processes.Holders = {{c.Node, c.Holders}};
    Processes.Table = {{c.Holders.first().Pid, c.Holders.first().ExeName}};

    Recorder->Devices().CheckConflictingProcess();
    const QStringList report = NewReport();
    ASSERT_GE(report.size(), 2);
    EXPECT_TRUE(report[0].startsWith("Checking process: DISCN")) << report[0].toStdString();
    EXPECT_EQ(report[1], "Not found - OK");  // no driver program: the holder is no such one
    EXPECT_EQ(report.mid(2), c.TtyLines);
    if (!c.TtyLines.isEmpty()) {
      EXPECT_EQ(View.Statuses.last(), c.TtyLines.first());
    }
    // Never ended, whatever holds the tty.
    EXPECT_TRUE(Processes.Terminated.isEmpty());
    EXPECT_EQ(Processes.Table.size(), 1);
  }
}

TEST_F(DeviceDetectionTest, ChoosingTheDemoDeviceInTheDialog) {
  Recorder->Devices().DetectDevices();  // the demo device, 4 channels
  ClearReport();
  View.Devices.clear();
  View.Statuses.clear();

  EXPECT_FALSE(Recorder->Devices().ApplySelectedDevice(0, -1));  // same channel count: no rebuild
  EXPECT_EQ(Recorder->Devices().Scan().DevicePort(0), "COM-1");
  EXPECT_EQ(Recorder->Devices().Sampler()->PortName, "COM-1");
  EXPECT_EQ(Recorder->Devices().Sampler()->Model, "Demo");
  EXPECT_EQ(View.Devices, QStringList{"Demo device"});
  // The check runs for every device chosen here.
  EXPECT_EQ(NewReport(), (QStringList{"Checking process: DISCN1-01.EXE", "Not found - OK"}));
  EXPECT_TRUE(Processes.HolderQueries.isEmpty());  // the demo device has no tty
  EXPECT_EQ(View.Statuses.last(), "OK (demo)");
  EXPECT_FALSE(Recorder->Devices().ApplySelectedDevice(5, 3));  // no such entry
}

TEST_F(DeviceDetectionTest, ChoosingADataqDeviceInTheDialog) {
  UseDevices({{"DATAQ DI-155 (COM5)", "COM5"}, {"DATAQ DI-710-USB (COM12)", "COM12"}});
  Serial.Replies[12] = "A1B2C3D4E5F7";
  Options.NumChanDI155 = 2;
  Options.AlwaysDI710UL = true;
  Recorder->Devices().DetectDevices();  // the DI-155 with 2 channels
  ASSERT_EQ(Recorder->Buffers().ChannelCount, 2);
  View.Devices.clear();

  // The DI-155 gets its variant and all its channels on this route.
  EXPECT_TRUE(Recorder->Devices().ApplySelectedDevice(1, 5));
  EXPECT_EQ(View.Devices.last(), "DATAQ DI-155 (COM5)/Std");
  EXPECT_EQ(Recorder->Buffers().ChannelCount, 4);
  EXPECT_EQ(View.Statuses.last(), "OK");

  // The DI-710 moved to another port (its variant is asked of the port the
  // list had); the forced UL model is reported, the caption keeps the variant.
  ClearReport();
  EXPECT_TRUE(Recorder->Devices().ApplySelectedDevice(2, 14));
  EXPECT_EQ(Recorder->Devices().Scan().DevicePort(2), "COM14");
  EXPECT_EQ(Recorder->Devices().Sampler()->PortName, "COM14");
  EXPECT_TRUE(Recorder->Devices().Sampler()->IsPGL);
  EXPECT_EQ(Recorder->Buffers().ChannelCount, 8);
  EXPECT_EQ(View.Devices.last(), "DATAQ DI-710-USB (COM12)/PGH");
  EXPECT_EQ(NewReport(), QStringList({"DI-710 model forced to UL in Options",
                                      "Checking process: DISCN114.EXE", "Not found - OK"}) +
                             NobodyHolds("/dev/ttyS13"));

  // Left on "Demo port", a DATAQ device keeps the port it was found on.
  Recorder->Devices().ApplySelectedDevice(1, -1);
  EXPECT_EQ(Recorder->Devices().Scan().DevicePort(1), "COM5");
  EXPECT_EQ(Recorder->Devices().Sampler()->PortName, "COM5");
}

}  // namespace

// The terminal names a port: the device found there, with the channels the
// options give its model, or a refusal that says where to look.
TEST_F(DeviceDetectionTest, ADeviceIsChosenByItsPort) {
  UseDevices({{"DATAQ DI-155 (COM5)", "COM5"}, {"DATAQ DI-158 (COM7)", "COM7"}});
  Options.NumChanDI158 = 2;
  QString error;
  EXPECT_FALSE(Recorder->Devices().SelectByPort("COM9", &error));
  EXPECT_EQ(error, "COM9: no recording device found on this port (tavrin --devices lists them)");

  ASSERT_TRUE(Recorder->Devices().SelectByPort("com7", &error));
  EXPECT_EQ(Recorder->Devices().Port(), "COM7");
  EXPECT_EQ(Recorder->Devices().Model(), "158");
  EXPECT_EQ(Recorder->Buffers().ChannelCount, 2);
}
