// A DI-149 or DI-155 lost during a run and looked for again, against the
// units' emulators on real pseudo terminals: found on its port or, by its
// serial number, on another; other units and ports held by other programs
// left alone; nothing outside the documented commands sent to any of them.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "acq/dataq_control.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "doubles/fakes.h"
#include "platform/registry.h"
#include "tools/dataq_unit_emulator.h"
#include "tools/pty.h"

namespace {

const QByteArray OurSerial = "6112345601";
const QByteArray OtherSerial = "6199999901";

// A unit on a pty, reached through the link "COMn" in the test's ports folder.
struct TPlugged {
  std::unique_ptr<TPty> Pty;
  std::unique_ptr<TDataqUnitEmulator> Unit;
};

class DataqNativeResumeTest : public TTempDirTest {
protected:
  void TearDown() override {
    Control.DataqStop();
    Control.disconnect();
    for (auto& [com, plugged] : Units) {
      EXPECT_TRUE(plugged.Unit->UnknownCommands().isEmpty())
          << "COM" << com << " was sent outside the documented set: "
          << plugged.Unit->UnknownCommands().join(" | ").toStdString();
      plugged.Unit->Stop();
    }
    Units.clear();
    ResetSimulatedDevices();
  }

  QString Link(int com) const { return PathOf(QStringLiteral("ports/COM%1").arg(com)); }

  // The units of the simulation file: each on its link, present or not.
  void Declare(TDataqUnitModel model, const QList<int>& coms) {
    QList<TSimulatedDevice> devices;
    for (const int com : coms) {
      TSimulatedDevice device;
      device.ComNumber = com;
      device.Model = model == TDataqUnitModel::DI149 ? "DI-149" : "DI-155";
      device.ModelId = model == TDataqUnitModel::DI149 ? "149" : "155";
      device.Tty = Link(com);
      devices << device;
    }
    SetSimulatedDevices(devices);
    Registry = SimulatedRegistryEntries();
    Model = model;
  }

  TDataqUnitEmulator& Plug(int com, const QByteArray& serial, TDataqUnitFaults faults = {}) {
    Units.erase(com);  // the pty goes with its link
    TPlugged& plugged = Units[com];
    plugged.Pty = std::make_unique<TPty>();
    EXPECT_TRUE(plugged.Pty->Open()) << plugged.Pty->Error().toStdString();
    EXPECT_TRUE(plugged.Pty->LinkAs(PathOf("ports"), com));
    plugged.Unit = std::make_unique<TDataqUnitEmulator>(*plugged.Pty, Model, faults, serial);
    return *plugged.Unit;
  }

  void Start(int com, int channels, double rate) {
    Rows = channels;
    QList<qint32> list, gains;
    for (int i = 0; i < channels; ++i) {
      list << i;
      gains << (Model == TDataqUnitModel::DI155 ? 4 : 0);
    }
    Control.SetDeviceID(QStringLiteral("COM%1 %2 38400")
                            .arg(com)
                            .arg(Model == TDataqUnitModel::DI149 ? "149" : "155"));
    Control.SetADChannelCount(qint16(channels));
    Control.SetEventPoint(channels * 10);
    Control.SetSampleRate(rate);
    Control.DataqSetChannelList(list);
    Control.DataqSetGainList(gains);
    QObject::connect(&Control, &TDataqSdk::OnNewData, [this](int) {
      const TDataqBlock block = Control.DataqGetData();
      for (int j = 0; j < block.Scans(); ++j)
        for (int k = 0; k < block.Rows(); ++k) Counts.push_back(block.At(k, j));
    });
    QObject::connect(&Control, &TDataqSdk::OnControlError, [this](int code) { Errors << code; });
    QObject::connect(&Control, &TDataqSdk::OnNote, [this](const QString& t) { Notes << t; });
    Control.DataqStart();
  }

  // Lets the unit go as the run does on its loss: the control is stopped,
  // then asked every 100 ms whether the unit is back.
  void Lose() {
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Errors.isEmpty(); }));
    ASSERT_EQ(Errors, QList<int>({19}));
    ASSERT_TRUE(Control.CanResume());
    Control.DataqStop();
    LostAt = Counts.size();
    Asking.setInterval(100);
    QObject::connect(&Asking, &QTimer::timeout, [this] {
      if (!Back) Back = Control.DataqResume();
    });
    Asking.start();
  }

  qint64 Scans() const { return qint64(Counts.size()) / Rows; }
  static bool OnlyAskedWhoItIs(const TDataqUnitEmulator& unit) {
    for (const QString& c : unit.Commands())
      if (c != "stop" && c != "info 1" && c != "info 6") return false;
    return true;
  }

  TFixtureRegistry Registry;
  TSeamOverride<TDeviceRegistry> RegistryOverride{&TSeamSet::Registry, Registry};
  TDataqUnitModel Model = TDataqUnitModel::DI149;
  std::map<int, TPlugged> Units;
  TDataqControl Control;
  QTimer Asking;
  bool Back = false;
  int Rows = 0;
  size_t LostAt = 0;
  std::vector<qint32> Counts;
  QList<int> Errors;
  QStringList Notes;
};

TEST_F(DataqNativeResumeTest, ALostUnitIsFoundByItsSerialNumberOnAnotherPort) {
  Declare(TDataqUnitModel::DI149, {70, 71, 72, 73});
  TDataqUnitFaults pulled;
  pulled.UnplugAfterSeconds = 1;
  Plug(70, OurSerial, pulled);
  TDataqUnitEmulator& other = Plug(71, OtherSerial);
  TDataqUnitEmulator& held = Plug(72, OurSerial);
  TFakeProcesses processes;
  processes.Holders[Link(72)] = {{4242, "recorder"}};
  TSeamOverride<TProcesses> processesOverride(&TSeamSet::Processes, processes);
  Start(70, 2, 100);
  Lose();
  const qint64 before = Scans();
  EXPECT_GE(before, 90);

  // Round after round: the other unit is asked who it is, and refused once in the log.
  ASSERT_TRUE(ProcessEventsUntil([&] { return other.Commands().count("info 6") >= 3; }));
  EXPECT_FALSE(Back);
  EXPECT_TRUE(OnlyAskedWhoItIs(other)) << other.Commands().join(" | ").toStdString();
  EXPECT_EQ(Notes.filter("serial number 6199999901, not 6112345601").size(), 1)
      << Notes.join("\n").toStdString();
  // Not even a "stop" to the unit another program holds.
  EXPECT_TRUE(held.Commands().isEmpty()) << held.Commands().join(" | ").toStdString();

  TDataqUnitEmulator& back = Plug(73, OurSerial);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Back; }));
  // A new stream: the stretch to fill ends where it began (its time against
  // the units' own clocks is checked through the whole program).
  ASSERT_TRUE(Control.ResumedMsAgo().has_value());
  EXPECT_GE(*Control.ResumedMsAgo(), 0);
  EXPECT_EQ(Notes.filter("came back as the DI-149 on COM73").size(), 1)
      << Notes.join("\n").toStdString();

  // The scans of its new start follow those before the loss, from its first on.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Scans() >= before + 50; }));
  ASSERT_EQ(LostAt, size_t(before * Rows));
  for (qint64 s = 0; s < Scans(); ++s)
    for (int k = 0; k < Rows; ++k) {
      const qint64 unitScan = s < before ? s : s - before;
      ASSERT_EQ(Counts[size_t(s * Rows + k)], TDataqUnitEmulator::Di149Counts(unitScan, k) * 16)
          << "scan " << s << ", channel " << k;
    }
  EXPECT_EQ(back.Starts(), 1);
  EXPECT_EQ(other.Starts(), 0);
  EXPECT_TRUE(Errors == QList<int>({19}));
}

// Without a serial number the unit cannot be told from another of its model:
// only its own port is tried. A srate corrected in the first seconds is kept.
TEST_F(DataqNativeResumeTest, AUnitWithoutSerialNumberIsAwaitedOnItsOwnPort) {
  Declare(TDataqUnitModel::DI155, {70, 71});
  TDataqUnitFaults faults;
  faults.Di155SratePerElement = true;
  TDataqUnitFaults pulled = faults;
  pulled.UnplugAfterSeconds = 2.5;
  TDataqUnitEmulator& first = Plug(70, "none", pulled);
  TDataqUnitEmulator& neighbour = Plug(71, OurSerial);
  Start(70, 2, 100);
  ASSERT_TRUE(ProcessEventsUntil([&] { return first.Starts() == 2 || !Errors.isEmpty(); }));
  const int corrected = first.Srate();
  Lose();
  const qint64 before = Scans();
  EXPECT_EQ(Notes.filter("srate corrected").size(), 1) << Notes.join("\n").toStdString();
  EXPECT_EQ(Notes.filter("gave no serial number").size(), 1) << Notes.join("\n").toStdString();

  TDataqUnitEmulator& back = Plug(70, "none", faults);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Back; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Scans() >= before + 50; }));
  EXPECT_TRUE(neighbour.Commands().isEmpty()) << neighbour.Commands().join(" | ").toStdString();
  EXPECT_EQ(back.Srate(), corrected);
  EXPECT_EQ(back.Starts(), 1);
  EXPECT_EQ(Notes.filter("srate corrected").size(), 1) << Notes.join("\n").toStdString();
  EXPECT_TRUE(Notes.filter("came back").isEmpty()) << Notes.join("\n").toStdString();
  for (qint64 s = before; s < Scans(); ++s)
    for (int k = 0; k < Rows; ++k)
      ASSERT_EQ(Counts[size_t(s * Rows + k)], TDataqUnitEmulator::Di155Counts(s - before, k, 4) * 4)
          << "scan " << s << ", channel " << k;
}

}  // namespace
