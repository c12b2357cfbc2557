// The amplifier link against the Orca8x emulator (and raw bytes) on a pty
// linked as a COM port into a temporary ports folder.
#include "amp/amplifier_link.h"

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "doubles/clocked_ports.h"
#include "doubles/manual_clock.h"
#include "platform/seams.h"
#include "tools/orca8x_emulator.h"
#include "tools/pty.h"

namespace {

// The COM number the pty is linked as, and the number each fixture test opens.
constexpr int Com = 7;
// What opening a port on which nothing answers costs: a line read, then every
// Stop with its pauses and its unanswered reply.
constexpr qint64 SilentOpenMs =
    AmplifierReplyMs +
    AmplifierStopTries * (AmplifierCommandPauseMs + AmplifierStopPauseMs + AmplifierReplyMs);

// Builds expected volts from a raw value. For example, 8192 × 0.00075 − 6.144 = 0, and 16383 gives
// 6.14325.
float Volts(qint64 raw) {
  return static_cast<float>(double(raw) * 0.00075 - 6.144);
}

// Copies the items into a vector so a whole list compares in one EXPECT_EQ.
std::vector<float> Values(const TFloatList& list) {
  return std::vector<float>(list.Items().begin(), list.Items().end());
}

// The text form of the 18 data bytes of a frame.
QString FrameText(const QByteArray& frame) {
  // Skips the frame's first byte and writes each of the next 18 as an unsigned decimal followed by
  // a comma. For example, bytes 32 and 0 give 32,0, which is the form ReadAmplifierFrame returns.
  QString text;
  for (const char b : frame.mid(1, 18))
    text += QString::number(static_cast<unsigned char>(b)) + QLatin1Char(',');
  return text;
}

// ---- conversions ------------------------------------------------------------

TEST(AmplifierParsing, FrameTextToVolts) {
  // Bytes pair as high then low: 32,0 is 8192, 0,0 is 0, 63,255 is 16383, 31,255 is 8191, 0,1 is
  // 1, 1,0 is 256, 2,0 is 512 and 3,0 is 768. The last pair is beyond eight channels.
  const QString full = "32,0,0,0,63,255,31,255,0,1,1,0,2,0,3,0,4,0,";
  struct TCase {
    const char* Name;
    QString Text;
    int Channels;
    std::vector<float> Expected;
  };
  // In the bad-piece case, x counts as 0, so the pairs give 0 and then 32 with y, which is 8192.
  // In the short case, the lone 63 is a high byte with no low one, giving 63 × 256.
  const std::vector<TCase> cases = {
      {"mid scale is 0 V", "32,0,", 1, {Volts(8192)}},
      {"zero raw is -6.144 V", "0,0,", 1, {-6.144f}},
      {"top raw is +6.14325 V", "63,255,", 1, {6.14325f}},
      {"four channels use the first 8 bytes",
       full,
       4,
       {Volts(8192), Volts(0), Volts(16383), Volts(8191)}},
      {"eight channels",
       full,
       8,
       {Volts(8192), Volts(0), Volts(16383), Volts(8191), Volts(1), Volts(256), Volts(512),
        Volts(768)}},
      {"a piece that is not a number counts as 0", "x,0,32,y,", 2, {Volts(0), Volts(8192)}},
      {"a text shorter than asked gives what it holds",
       "32,0,63",
       8,
       {Volts(8192), Volts(63 * 256)}},
      {"no channels asked", full, 0, {}},
  };
  for (const TCase& c : cases) {
    TFloatList list;
    list.Add(99.0f);  // the list is cleared first
    ParseAmplifierFrame(c.Text, c.Channels, list);
    ASSERT_EQ(list.Count(), int(c.Expected.size())) << c.Name;
    for (int i = 0; i < list.Count(); ++i)
      EXPECT_NEAR(list.Get(i), c.Expected[size_t(i)], 1e-5) << c.Name << " value " << i;
  }
  TFloatList mid;
  ParseAmplifierFrame("32,0,", 1, mid);
  EXPECT_NEAR(mid.Get(0), 0.0f, 1e-5);
}

// Gain is raw / 1024 + 1: 1024 gives 2, 0 gives 1, 2048 gives 3, −1024 gives 0, and a non-number
// counts as raw 0. Plant is raw / 1024 − 0.5: 512 gives 0 and 256 gives −0.25. Each parse replaces
// the list's whole content.
TEST(AmplifierParsing, GainAndPlantLists) {
  TFloatList list;
  ParseGainReply("1024,0", list);
  EXPECT_EQ(Values(list), (std::vector<float>{2.0f, 1.0f}));
  ParseGainReply("2048,abc,-1024", list);
  EXPECT_EQ(Values(list), (std::vector<float>{3.0f, 1.0f, 0.0f}));
  ParsePlantReply("512", list);
  EXPECT_EQ(Values(list), (std::vector<float>{0.0f}));
  ParsePlantReply("0,1024,256", list);
  EXPECT_EQ(Values(list), (std::vector<float>{-0.5f, 0.5f, -0.25f}));
}

// ---- against a device -------------------------------------------------------

class AmplifierLinkTest : public TTempDirTest {
protected:
  // Port lookup is pointed at the temporary folder before the pty is linked there, so opening COM7
  // reaches this pty.
  void SetUp() override {
    qputenv("TAVRIN_PORTS_DIR", Dir.path().toLocal8Bit());
    ASSERT_TRUE(Pty.Open()) << Pty.Error().toStdString();
    ASSERT_TRUE(Pty.LinkAs(Dir.path(), Com)) << Pty.Error().toStdString();
  }
  void TearDown() override {
    // Stops the emulator first, then tells any flood writer to stop and joins it, before the
    // variable is removed.
    Device.reset();
    StopWriter = true;
    if (Writer.joinable()) Writer.join();
    qunsetenv("TAVRIN_PORTS_DIR");
  }

  void StartDevice(TOrca8xOptions options = {}) {
    Device = std::make_unique<TOrca8xEmulator>(Pty, std::move(options));
  }
  // Raw access to the port, without the open sequence's Stop commands.
  void OpenRaw() { ASSERT_TRUE(Link.Port().Open(Com, AmplifierBaudRate)); }
  // From here on the link's pauses and its waits that run out move the manual
  // clock: what a call costs is read off it. Only without a device thread,
  // which keeps real time.
  void UseManualClock() { ManualClock.emplace(&TSeamSet::Clock, Clock); }

  TPty Pty;
  std::unique_ptr<TOrca8xEmulator> Device;
  std::thread Writer;
  std::atomic<bool> StopWriter{false};
  TManualClock Clock;
  // Built from the serial seam in force when the fixture is made, then installed in its place.
  // Both this and its override are declared after Clock, which they refer to.
  TClockedRealPorts Ports{*Seams().Serial, Clock};
  TSeamOverride<TSerialPorts> PortsOverride{&TSeamSet::Serial, Ports};
  std::optional<TSeamOverride<TClock>> ManualClock;
  // Declared last, so the link is destroyed before the overrides restore the seams it used.
  TAmplifierLink Link;
};

TEST_F(AmplifierLinkTest, AboutGainAndPlant) {
  TOrca8xOptions options;
  options.Gain = {1024, 0, 2048};
  options.Plant = {512, 0};
  StartDevice(options);
  ASSERT_TRUE(Link.OpenAmplifierPort(Com));
  EXPECT_FALSE(Link.PortFailed()) << Link.PortError().toStdString();

  EXPECT_EQ(Link.GetAmplifierAbout(), "ORCA8X Orca8x amplifier v1.0");
  const QString gain = Link.GetAmplifierGain();
  EXPECT_EQ(gain, "1024,0,2048");
  TFloatList list;
  ParseGainReply(gain, list);
  EXPECT_EQ(Values(list), (std::vector<float>{2.0f, 1.0f, 3.0f}));
  const QString plant = Link.GetAmplifierPlant();
  EXPECT_EQ(plant, "512,0");
  ParsePlantReply(plant, list);
  EXPECT_EQ(Values(list), (std::vector<float>{0.0f, -0.5f}));

  // An idle amplifier answers the opening Stop at once.
  EXPECT_EQ(Device->Commands(), (QList<QByteArray>{"Stop", "About", "Gain", "Plant"}));
}

TEST_F(AmplifierLinkTest, CommandsGoOutAsWordAndCrLf) {
  OpenRaw();
  Link.SendAmplifierCommand("About");
  Link.FlushAmplifierOutput();
  EXPECT_EQ(Pty.ReadExactly(7, 1000), QByteArray("\x41\x62\x6F\x75\x74\x0D\x0A"));
}

TEST_F(AmplifierLinkTest, BlockRepliesWithAWrongLetterAreDropped) {
  // A raw open sends no Stop, so the pty holds only what the test writes.
  OpenRaw();
  // X stands where a gain block expects its own letter. The gain read returns nothing and takes
  // only that letter off the line.
  Pty.Write("X1024,0\r\n");
  EXPECT_EQ(Link.GetAmplifierGain(), "");
  EXPECT_EQ(Link.ReadReplyLine(50), "1024,0") << "only the letter is consumed";

  // Eight bytes plus 42 NULs make 50: the letter plus the 49 bytes a block needs. The text stops
  // at the first NUL.
  Pty.Write(QByteArray("P12\0,3\r\n", 8) + QByteArray(42, '\0'));
  EXPECT_EQ(Link.GetAmplifierPlant(), "12") << "the block ends at a NUL";
  Pty.Write(QByteArray("G1,2"));  // fewer than 49 bytes: nothing
  EXPECT_EQ(Link.GetAmplifierGain(), "");
}

TEST_F(AmplifierLinkTest, FramesCarryTheDeviceSignalAlsoBetweenGarbage) {
  for (const bool garbage : {false, true}) {
    SCOPED_TRACE(garbage ? "with garbage" : "clean stream");
    TOrca8xOptions options;
    options.Garbage = garbage;
    StartDevice(options);
    ASSERT_TRUE(Link.OpenAmplifierPort(Com));
    // Frames already sent before Start, so the emulator's frame numbers line up with the count
    // found.
    const qint64 first = Device->FramesSent();
    Link.StartAmplifier();

    TFloatList volts;
    int found = 0;
    // With garbage some calls yield no frame, so up to 200 calls are allowed to find 30.
    for (int call = 0; call < 200 && found < 30; ++call) {
      const QString frame = Link.ReadAmplifierFrame();
      if (frame.isEmpty()) {
        EXPECT_TRUE(garbage) << "a clean stream has a frame at every call";
        continue;
      }
      const qint64 i = first + found++;
      // Each frame found must be the next one the emulator produced, checked both as text and,
      // after parsing, as the volts of its default signal.
      EXPECT_EQ(frame, FrameText(TOrca8xEmulator::Frame(i, {}))) << "frame " << i;
      ParseAmplifierFrame(frame, 8, volts);
      ASSERT_EQ(volts.Count(), 8);
      for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(volts.Get(k), Volts(TOrca8xEmulator::DefaultSignal(i, k)), 1e-5);
    }
    EXPECT_EQ(found, 30);
    EXPECT_TRUE(Link.StopAmplifier().startsWith("OK"));
    EXPECT_FALSE(Device->Streaming());
    Link.CloseAmplifierPort();
    // Gone before the next round, which starts a new emulator on the same pty.
    Device.reset();
  }
}

TEST_F(AmplifierLinkTest, AShortFrameIsLostAndTheNextOneFound) {
  OpenRaw();
  // A lone S with 10 bytes after it is too short to be a frame, so the read gives nothing.
  Pty.Write(QByteArray("S") + QByteArray(10, '\x01'));
  EXPECT_EQ(Link.ReadAmplifierFrame(), "");
  const QByteArray frame = TOrca8xEmulator::Frame(42, {});
  // Eight filler bytes come before a whole frame, and the reader may need several calls to skip
  // them.
  Pty.Write(QByteArray(8, '\x01') + frame);
  QString found;
  for (int call = 0; call < 40 && found.isEmpty(); ++call) found = Link.ReadAmplifierFrame();
  EXPECT_EQ(found, FrameText(frame));
}

// An amplifier left streaming is brought back to idle by the opening sequence.
TEST_F(AmplifierLinkTest, OpeningStopsAStreamingAmplifier) {
  // The flat 8192 signal puts no LF byte in the stream, so no reply line can end inside a frame.
  const std::vector<std::pair<const char*, std::function<quint16(qint64, int)>>> streams = {
      {"counting signal", {}},
      {"flat signal without any LF byte", [](qint64, int) -> quint16 { return 8192; }},
  };
  for (const auto& [name, signal] : streams) {
    SCOPED_TRACE(name);
    TOrca8xOptions options;
    options.Streaming = true;
    options.Signal = signal;
    StartDevice(options);
    // Opening keeps sending Stop until the device is idle, up to AmplifierStopTries times.
    ASSERT_TRUE(Link.OpenAmplifierPort(Com));
    EXPECT_FALSE(Device->Streaming());
    EXPECT_GE(Device->CommandCount("Stop"), 1);
    EXPECT_LE(Device->CommandCount("Stop"), AmplifierStopTries);
    EXPECT_EQ(Link.GetAmplifierAbout(), "ORCA8X Orca8x amplifier v1.0") << "in step again";
    Link.CloseAmplifierPort();
    Device.reset();
  }
}

TEST_F(AmplifierLinkTest, StopGivesUpAfterTenCommands) {
  TOrca8xOptions options;
  options.Streaming = true;
  options.Silent = true;                                           // never stops
  options.Signal = [](qint64, int) -> quint16 { return 0x000A; };  // an LF in every value
  StartDevice(options);
  ASSERT_TRUE(Link.OpenAmplifierPort(Com));
  // A command after the opening: once the device has it, it has every Stop before it.
  Link.SendAmplifierCommand("About");
  ASSERT_TRUE(WaitFor([this] { return Device->CommandCount("About") == 1; }));
  // The device never went idle, so the opening sent every allowed Stop, and a later Stop still
  // gets no OK.
  EXPECT_EQ(Device->CommandCount("Stop"), AmplifierStopTries);
  EXPECT_FALSE(Link.StopAmplifier().startsWith("OK"));
}

TEST_F(AmplifierLinkTest, NothingAttachedOpensAfterTenUnansweredStops) {
  // Set before opening, so each pause and unanswered wait adds to the clock and the open costs
  // exactly SilentOpenMs.
  UseManualClock();
  EXPECT_TRUE(Link.OpenAmplifierPort(Com));
  EXPECT_EQ(Clock.Milliseconds(), SilentOpenMs);
  EXPECT_FALSE(Link.PortFailed());
  // Only the Stops reached the pty.
  const QByteArray sent = Pty.Read(100);
  EXPECT_EQ(sent, QByteArray("Stop\r\n").repeated(AmplifierStopTries));
}

TEST_F(AmplifierLinkTest, NothingAttachedGivesAnEmptyAbout) {
  UseManualClock();
  EXPECT_EQ(QueryAmplifierAbout(Com), "");
  // About costs one more command pause and one more unanswered reply wait than the silent open.
  EXPECT_EQ(Clock.Milliseconds(), SilentOpenMs + AmplifierCommandPauseMs + AmplifierReplyMs);
  EXPECT_TRUE(Pty.Read(100).endsWith("Stop\r\nAbout\r\n"));
}

TEST_F(AmplifierLinkTest, AMissingPortAnswersNothingAtOnce) {
  // COM9 points at a path that does not exist in the temporary folder.
  ASSERT_TRUE(QFile::link(PathOf("nowhere/tty"), PathOf("COM9")));
  UseManualClock();
  // The open still returns true but marks the port failed, with an error naming COM9. After that,
  // every read and query returns empty at once.
  EXPECT_TRUE(Link.OpenAmplifierPort(9));
  EXPECT_TRUE(Link.PortFailed());
  EXPECT_TRUE(Link.PortError().contains("COM9")) << Link.PortError().toStdString();
  EXPECT_EQ(Link.GetAmplifierAbout(), "");
  EXPECT_EQ(Link.GetAmplifierGain(), "");
  EXPECT_EQ(Link.ReadAmplifierFrame(), "");
  EXPECT_EQ(Link.StopAmplifier(), "");
  // Out-of-range numbers like 0, −1 and 1000 also return empty without waiting.
  for (int com : {9, 0, -1, 1000}) EXPECT_EQ(QueryAmplifierAbout(com), "") << com;
  EXPECT_EQ(Clock.Milliseconds(), 0) << "no reply is waited for on a port that is not there";
}

TEST_F(AmplifierLinkTest, AVanishedAmplifierFailsThePortAndReadsReturnAtOnce) {
  TOrca8xOptions options;
  // The emulator stops after 30 frames, so between 1 and 30 frames arrive before the port fails.
  options.VanishAfter = 30;
  StartDevice(options);
  ASSERT_TRUE(Link.OpenAmplifierPort(Com));
  Link.StartAmplifier();
  int frames = 0;
  for (int call = 0; call < 100 && !Link.PortFailed(); ++call)
    if (!Link.ReadAmplifierFrame().isEmpty()) ++frames;
  EXPECT_LE(frames, 30);
  EXPECT_GE(frames, 1);
  ASSERT_TRUE(Link.PortFailed());
  EXPECT_FALSE(Link.PortError().isEmpty());

  Device.reset();
  UseManualClock();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Link.ReadAmplifierFrame(), "");
  EXPECT_EQ(Link.ReadReplyLine(50), "");
  EXPECT_EQ(Link.StopAmplifier(), "");
  EXPECT_EQ(Clock.Milliseconds(), 0) << "a live port would take 50 ms per read";
}

// A line read against a device on the manual clock: where the line ends, and
// what the read cost. It ends at an LF not followed by a CR, at its idle
// time-out, at ten times that in all, or at its size bound.
TEST(AmplifierLineRead, EndsAtItsLfItsIdleTimeOutItsTotalTimeOrItsSize) {
  using TDevice = TClockedDevicePorts;
  const QByteArray flatFrame =  // 0x20 0x00 values: no LF anywhere
      TOrca8xEmulator::Frame(0, [](qint64, int) -> quint16 { return 8192; });
  // CostMs is how far the manual clock moved during the single line read.
  struct TCase {
    const char* Name;
    std::function<QByteArray(qint64, qint64)> Device;
    int Timeout;
    QString Expected;
    qint64 CostMs;
  };
  // For example, OK\n\r followed at 100 ms by XY\r\n reads OKXY and costs 100 ms. With flat frames
  // every 10 ms and a 50 ms time-out, the read lasts AmplifierLineTotalFactor × 50 ms and gathers
  // one frame per 10 ms.
  const std::vector<TCase> cases = {
      {"the LF ends the line", TDevice::Chunks({{0, "OK\r\n"}, {100, "XY\r\n"}}), 1000, "OK", 0},
      {"the CR clears the end mark: the reader waits on",
       TDevice::Chunks({{0, "OK\n\r"}, {100, "XY\r\n"}}), 1000, "OKXY", 100},
      {"bytes behind the LF in the same chunk are kept",
       TDevice::Chunks({{0, "OK\r\nAB"}, {100, "XY\r\n"}}), 1000, "OKAB", 0},
      {"a CR inside the line is dropped", TDevice::Chunks({{0, "O\rK"}, {100, "\r\n"}}), 1000, "OK",
       100},
      {"nothing after the CR: the idle time-out ends it", TDevice::Chunks({{0, "OK\n\r"}}), 50,
       "OK", 50},
      {"a silent line", TDevice::Chunks({}), 50, "", 50},
      {"a stream without LF ends at ten idle time-outs",
       TDevice::Every(10, [&](qint64) { return flatFrame; }), 50,
       QString::fromLatin1(flatFrame.repeated(AmplifierLineTotalFactor * 50 / 10)),
       AmplifierLineTotalFactor * 50},
      {"a flood ends at the size bound", TDevice::Chunks({{0, QByteArray(8192, 'x')}}), 50,
       QString(AmplifierLineMaxBytes, 'x'), 0},
  };
  // Each case gets its own clock, device and overrides, so its cost starts from 0.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualClock clock;
    TClockedDevicePorts device(clock);
    device.Device = c.Device;
    TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);
    TSeamOverride<TSerialPorts> portsOverride(&TSeamSet::Serial, device);
    TAmplifierLink link;
    // Opens the port directly, so no Stop sequence adds to the cost.
    ASSERT_TRUE(link.Port().Open(Com, AmplifierBaudRate));
    EXPECT_EQ(link.ReadReplyLine(c.Timeout), c.Expected);
    EXPECT_EQ(clock.Milliseconds(), c.CostMs);
  }
}

// Flat values give frames made only of S, space and NUL bytes with no LF. The read must still end
// and hold nothing else.
TEST_F(AmplifierLinkTest, AStreamWithoutLfCannotHoldALineRead) {
  TOrca8xOptions options;
  options.Streaming = true;
  options.Silent = true;
  options.Signal = [](qint64, int) -> quint16 { return 8192; };  // bytes 0x20 0x00
  StartDevice(options);
  OpenRaw();
  const QString line = Link.ReadReplyLine(50);
  EXPECT_FALSE(line.isEmpty());
  EXPECT_TRUE(QString(line).remove('S').remove(' ').remove(QChar(0)).isEmpty());
}

TEST_F(AmplifierLinkTest, AFloodCannotHoldALineRead) {
  OpenRaw();
  // Writes 512-byte blocks until told to stop or until a write fails. TearDown stops and joins it.
  Writer = std::thread([this] {
    while (!StopWriter && Pty.Write(QByteArray(512, 'x'))) {
    }
  });
  EXPECT_EQ(Link.ReadReplyLine(50), QString(AmplifierLineMaxBytes, 'x'));
}

TEST_F(AmplifierLinkTest, TheCommLogRecordsBothDirections) {
  StartDevice();
  // Set before opening, so the opening Stop is logged too. Sent bytes get the prefix > and
  // received ones <, with CR and LF shown as <0D> and <0A>.
  Link.CommLog = true;
  ASSERT_TRUE(Link.OpenAmplifierPort(Com));
  Link.GetAmplifierAbout();
  const QString log = Link.CommLines.join('\n');
  EXPECT_TRUE(Link.CommLines.contains("> Stop<0D><0A>")) << log.toStdString();
  EXPECT_TRUE(Link.CommLines.contains("> About<0D><0A>")) << log.toStdString();
  EXPECT_TRUE(log.contains("< ORCA8X Orca8x amplifier v1.0<0D><0A>")) << log.toStdString();

  // A second link on the same port, without CommLog set, records nothing.
  TAmplifierLink quiet;
  ASSERT_TRUE(quiet.OpenAmplifierPort(Com));
  EXPECT_TRUE(quiet.CommLines.isEmpty());
}

}  // namespace
