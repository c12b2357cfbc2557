/*
 * Runs the Qt serial port against a pseudo-terminal. SetUp points port lookup at the temporary
 * folder through an environment variable and links the pty there as number 7, so Port.Open(7, ...)
 * reaches it while the test uses the other end. The tests cover the text of open failures, bytes
 * in both directions, counting and purging waiting input, time-outs, a vanished peer and
 * reopening. A helper finds a node that refuses an open with EACCES, so that the permission advice
 * can be checked on a real failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <thread>

#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "platform/qt_serial_port.h"
#include "tools/pty.h"

namespace {
// A port opened as COM7 through the ports folder, with the test on the other end.
class SerialPortTest : public TTempDirTest {
protected:
  void SetUp() override {
    // Must be set before any Open, because the port resolves COM numbers in this folder. TearDown
    // removes it so later tests see the default.
    qputenv("TAVRIN_PORTS_DIR", Dir.path().toLocal8Bit());
    ASSERT_TRUE(Peer.Open()) << Peer.Error().toStdString();
    ASSERT_TRUE(Peer.LinkAs(Dir.path(), 7));
  }
  void TearDown() override { qunsetenv("TAVRIN_PORTS_DIR"); }

  TPty Peer;
  TQtSerialPort Port;
};

// A node whose open fails with EACCES here: a file without permissions, or,
// for root who passes those, a read-only sysfs attribute. Empty when none does.
QString NodeWithoutPermission(const QString& folder) {
  const QString locked = folder + "/locked-tty";
  QFile file(locked);
  // The file is created before its permissions are all cleared. If creation fails, its open below
  // ends with an error other than EACCES and the next candidate is tried.
  if (file.open(QIODevice::WriteOnly)) file.close();
  QFile::setPermissions(locked, QFileDevice::Permissions());
  for (const QString& node : {locked, QStringLiteral("/sys/kernel/uevent_seqnum")}) {
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // errno is saved at once, before close can overwrite it.
    const int error = errno;
    // A node that opens refuses nothing (as the cleared file does for root), so it is closed and
    // the loop moves on.
    if (fd >= 0)
      ::close(fd);
    else if (error == EACCES)
      return node;
  }
  // Empty means no candidate refused with EACCES, and the caller skips its test.
  return {};
}
}  // namespace

TEST(SerialOpenFailureText, PermissionErrorTellsHowToGetAccess) {
  const QString text =
      SerialOpenFailureText(33, "/dev/ttyUSB0", QSerialPort::PermissionError, "Permission denied");
  EXPECT_TRUE(text.startsWith("COM33 (/dev/ttyUSB0): Permission denied")) << text.toStdString();
  EXPECT_TRUE(text.contains("add yourself to the group dialout and log in again"))
      << text.toStdString();
}

TEST(SerialOpenFailureText, OtherFailuresGiveNoGroupAdvice) {
  for (const auto error : {QSerialPort::DeviceNotFoundError, QSerialPort::OpenError,
                           QSerialPort::ResourceError, QSerialPort::UnknownError}) {
    const QString text = SerialOpenFailureText(65, "/dev/ttyACM0", error, "No such file");
    EXPECT_EQ(text, "COM65 (/dev/ttyACM0): No such file");
  }
}

TEST_F(SerialPortTest, PortWithoutPermissionTellsHowToGetAccess) {
  const QString node = NodeWithoutPermission(Dir.path());
  if (node.isEmpty()) GTEST_SKIP() << "no node here refuses an open with EACCES";
  // The link makes COM9 resolve to the refusing node, so Open(9) fails on permission and not on
  // absence.
  ASSERT_TRUE(QFile::link(node, PathOf("COM9")));
  EXPECT_FALSE(Port.Open(9, 38400));
  EXPECT_TRUE(Port.HasError());
  EXPECT_TRUE(Port.LastError().startsWith("COM9 (")) << Port.LastError().toStdString();
  EXPECT_TRUE(Port.LastError().contains("add yourself to the group dialout and log in again"))
      << Port.LastError().toStdString();
}

TEST_F(SerialPortTest, BytesTravelBothWays) {
  ASSERT_TRUE(Port.Open(7, 115200)) << Port.LastError().toStdString();
  // A pty has no modem lines; switching them must not count as a failure.
  Port.SetDtr(true);
  Port.SetRts(true);
  EXPECT_FALSE(Port.HasError()) << Port.LastError().toStdString();

  // Bytes are sent one at a time. Drain waits up to 500 ms for them to leave before the peer reads
  // all 7.
  for (char c : QByteArray("About\r\n")) ASSERT_TRUE(Port.WriteByte(c));
  EXPECT_TRUE(Port.Drain(500));
  EXPECT_EQ(Peer.ReadExactly(7, 1000), QByteArray("About\r\n"));

  ASSERT_TRUE(Peer.Write("ORCA8X v1\r\n"));
  ASSERT_TRUE(Port.WaitForBytes(1000));
  QByteArray got;
  // Reads at most 4 bytes per call, for up to 100 rounds of a 20 ms wait, until all 11 bytes
  // arrive. This checks that Read never returns more than asked and that the pieces join in order.
  for (int i = 0; i < 100 && got.size() < 11; ++i) {
    Port.WaitForBytes(20);
    const QByteArray chunk = Port.Read(4);
    EXPECT_LE(chunk.size(), 4);
    got += chunk;
  }
  EXPECT_EQ(got, QByteArray("ORCA8X v1\r\n"));
  EXPECT_EQ(Port.Waiting(), 0);
}

TEST_F(SerialPortTest, WaitingCountsWithoutAnEventLoop) {
  ASSERT_TRUE(Port.Open(7, 38400));
  ASSERT_TRUE(Peer.Write(QByteArray(19, 'S')));
  // Bytes from the peer arrive asynchronously, so WaitFor polls until all 19 are counted before
  // Purge discards them.
  ASSERT_TRUE(WaitFor([this] { return Port.Waiting() >= 19; }));
  EXPECT_EQ(Port.Waiting(), 19);
  Port.Purge();
  EXPECT_EQ(Port.Waiting(), 0);
}

TEST_F(SerialPortTest, WaitForBytesEndsAtItsTimeOut) {
  ASSERT_TRUE(Port.Open(7, 115200));
  // Nothing was sent, so the 50 ms wait ends false and a read returns nothing.
  EXPECT_FALSE(Port.WaitForBytes(50));
  EXPECT_TRUE(Port.Read(10).isEmpty());
  // Until then it waits: a byte sent once the long wait has begun ends it.
  std::atomic<bool> waiting = false;
  // The peer writes only after the flag set just before WaitForBytes. The byte therefore arrives
  // around the start of a wait capped at WaitCeilingMs, which must return true once it comes.
  std::thread peer([this, &waiting] {
    WaitFor([&waiting] { return waiting.load(); });
    Peer.Write("x");
  });
  waiting = true;
  EXPECT_TRUE(Port.WaitForBytes(WaitCeilingMs));
  peer.join();
  EXPECT_EQ(Port.Read(10), "x");
}

TEST_F(SerialPortTest, VanishedPeerShowsAsError) {
  ASSERT_TRUE(Port.Open(7, 115200));
  // Closing the master hangs up the pty. WaitForBytes inside the poll gives the port a chance to
  // notice; after that nothing waits and writes fail.
  Peer.CloseMaster();
  EXPECT_TRUE(WaitFor([this] {
    Port.WaitForBytes(10);
    return Port.HasError();
  }));
  EXPECT_FALSE(Port.LastError().isEmpty());
  EXPECT_EQ(Port.Waiting(), 0);
  EXPECT_FALSE(Port.WriteByte('x'));
}

TEST_F(SerialPortTest, MissingPortFailsQuicklyAndSaysWhich) {
  // Port 8 may be absent or inaccessible here, so only its failure matters. Port 200 has no link,
  // and its error text must name it.
  EXPECT_FALSE(Port.Open(8, 38400));  // /dev/ttyS7: absent or not ours
  EXPECT_FALSE(Port.Open(200, 38400));
  EXPECT_TRUE(Port.HasError());
  EXPECT_TRUE(Port.LastError().contains("COM200"));
  EXPECT_EQ(Port.Waiting(), 0);
  EXPECT_FALSE(Port.WaitForBytes(10));
  EXPECT_FALSE(Port.WriteByte('x'));
  EXPECT_TRUE(Port.Read(5).isEmpty());
}

TEST_F(SerialPortTest, ReopenAfterCloseStartsClean) {
  ASSERT_TRUE(Port.Open(7, 115200));
  // Reopening after Close must not carry over an error or the closed state.
  Port.Close();
  EXPECT_FALSE(Port.IsOpen());
  ASSERT_TRUE(Port.Open(7, 115200));
  EXPECT_FALSE(Port.HasError());
  EXPECT_TRUE(Port.IsOpen());
}
