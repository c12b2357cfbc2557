// The device emulators themselves: what they put on the line.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "acq/models.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "platform/qt_serial_port.h"
#include "tools/dataq_responder.h"
#include "tools/orca8x_emulator.h"
#include "tools/pty.h"

namespace {

// A frame is 19 bytes: 'S', then nine big-endian 16-bit values. For frame f and value k the value
// is (f * 7 + k * 1000) % 16384, so frame 3, value 2 is 2021.
TEST(Orca8xEmulatorBytes, FramesAndBlocks) {
  const QByteArray frame = TOrca8xEmulator::Frame(3, {});
  ASSERT_EQ(frame.size(), 19);
  EXPECT_EQ(frame[0], 'S');
  for (int k = 0; k < 9; ++k) {
    const int v = (static_cast<unsigned char>(frame[1 + 2 * k]) << 8) |
                  static_cast<unsigned char>(frame[2 + 2 * k]);
    EXPECT_EQ(v, (3 * 7 + k * 1000) % 16384) << k;
  }
  // DefaultSignal keeps the same rule past the wrap: (21000 + 8000) % 16384 = 12616.
  EXPECT_EQ(TOrca8xEmulator::DefaultSignal(3000, 8), (3000 * 7 + 8000) % 16384);

  const QByteArray block = TOrca8xEmulator::Block('G', {1024, 0});
  // A block is the letter, the comma-separated list and CRLF, padded with zero bytes to 50: nine
  // text bytes plus 41.
  EXPECT_EQ(block, "G1024,0\r\n" + QByteArray(41, '\0'));
  const QByteArray longBlock = TOrca8xEmulator::Block('P', QList<int>(20, 12345));
  // Twenty "12345," entries would be far past 50 bytes, so the block keeps only its first 50.
  EXPECT_EQ(longBlock.size(), 50) << "a list too long for the block is cut";
}

// Each test gets its own pty, linked as COM6 under a temp dir that the port lookup is pointed at.
class EmulatorTest : public TTempDirTest {
protected:
  void SetUp() override {
    qputenv("TAVRIN_PORTS_DIR", Dir.path().toLocal8Bit());
    ASSERT_TRUE(Pty.Open());
    ASSERT_TRUE(Pty.LinkAs(Dir.path(), Com));
  }
  void TearDown() override { qunsetenv("TAVRIN_PORTS_DIR"); }
  static constexpr int Com = 6;
  TPty Pty;
};

TEST_F(EmulatorTest, DataqResponderAnswersTheSerialNumberQuery) {
  {
    // Each QuerySerialNumber call counts as one query, and the Reply responder answers both alike.
    TDataqSerialResponder device(Pty, TDataqSerialResponder::TBehaviour::Reply, "123456700");
    EXPECT_EQ(QuerySerialNumber(Com), "123456700");
    EXPECT_EQ(QuerySerialNumber(Com), "123456700");
    EXPECT_EQ(device.Queries(), 2);
  }
  {
    // A Silent responder still counts the query, and the caller gets an empty serial number.
    TDataqSerialResponder device(Pty, TDataqSerialResponder::TBehaviour::Silent);
    EXPECT_EQ(QuerySerialNumber(Com), "");
    EXPECT_EQ(device.Queries(), 1);
  }
}

TEST_F(EmulatorTest, DataqResponderCanKeepSendingForEver) {
  TDataqSerialResponder device(Pty, TDataqSerialResponder::TBehaviour::Endless);
  TQtSerialPort port;
  ASSERT_TRUE(port.Open(Com, 38400));
  // The size argument keeps the leading NUL byte, where a plain string literal would end.
  for (const char c : QByteArray("\0NZ", 3)) port.WriteByte(c);
  QByteArray got;
  WaitFor([&] {
    port.WaitForBytes(100);
    // Asking only for the bytes still missing keeps got at 30, so the comparison sees the alphabet
    // wrap round to "abcd".
    got += port.Read(30 - int(got.size()));
    return got.size() >= 30;
  });
  EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxyzabcd");
  EXPECT_EQ(device.Queries(), 1);
}

TEST_F(EmulatorTest, Orca8xStreamsAtItsPaceAndStopsWithOk) {
  TOrca8xEmulator device(Pty);
  // The test writes to its own master here: the host side is the slave node.
  QFile host(Pty.SlavePath());
  ASSERT_TRUE(host.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(host.write("Start\r\n"), 7);
  ASSERT_TRUE(WaitFor([&device] { return device.FramesSent() >= 10; }));
  // Ten frames take nine periods at least; a load can only make that longer.
  EXPECT_GE(timer.elapsed(), 60) << "100 frames a second, not a burst";
  ASSERT_EQ(host.write("Stop\r\n"), 6);
  EXPECT_TRUE(WaitFor([&device] { return !device.Streaming(); }));
  // Commands are recorded without their CRLF, in the order received.
  EXPECT_EQ(device.Commands(), (QList<QByteArray>{"Start", "Stop"}));
}

}  // namespace
