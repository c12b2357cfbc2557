// The serial-number query: its bytes against a pseudo terminal standing in for
// the device, its time rules against a device on the manual clock.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <functional>
#include <thread>

#include "acq/models.h"
#include "common/temp_dir.h"
#include "doubles/clocked_ports.h"
#include "doubles/manual_clock.h"
#include "tools/pty.h"

namespace {

constexpr int Com = 5;

class SerialNumberTest : public TTempDirTest {
protected:
  void SetUp() override {
    qputenv("TAVRIN_PORTS_DIR", PathOf("ports").toLocal8Bit());
    ASSERT_TRUE(Pty.Open()) << Pty.Error().toStdString();
    ASSERT_TRUE(Pty.LinkAs(PathOf("ports"), Com)) << Pty.Error().toStdString();
  }
  void TearDown() override {
    if (Responder.joinable()) Responder.join();
    qunsetenv("TAVRIN_PORTS_DIR");
  }

  // The device: waits for the query, keeps it, and answers with reply.
  void StartDevice(const QByteArray& reply) {
    Responder = std::thread([this, reply] {
      Query = Pty.ReadExactly(3, 5000);
      if (Query.size() == 3 && !reply.isEmpty()) Pty.Write(reply);
    });
  }
  QString Ask() {
    const QString reply = QuerySerialNumber(Com);
    if (Responder.joinable()) Responder.join();
    return reply;
  }

  TPty Pty;
  std::thread Responder;
  QByteArray Query;
};

TEST_F(SerialNumberTest, SendsTheCommandAndReturnsTheReply) {
  StartDevice("123456700");
  EXPECT_EQ(Ask(), "123456700");
  EXPECT_EQ(Query, QByteArray("\0NZ", 3));
}

TEST_F(SerialNumberTest, ASilentDeviceGivesNothing) {
  StartDevice({});
  EXPECT_EQ(Ask(), "");
  EXPECT_EQ(Query, QByteArray("\0NZ", 3));
}

TEST_F(SerialNumberTest, APortThatDoesNotExistGivesNothingAtOnce) {
  ASSERT_TRUE(QFile::link(PathOf("nowhere/tty"), PathOf("ports/COM9")));
  TManualClock clock;
  TClockedRealPorts ports(*Seams().Serial, clock);
  TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);
  TSeamOverride<TSerialPorts> portsOverride(&TSeamSet::Serial, ports);
  for (int com : {9, 0, -1, 99, 1000}) {
    EXPECT_EQ(QuerySerialNumber(com), "") << com;
    EXPECT_EQ(clock.Milliseconds(), 0) << com << ": no wait for a reply";
  }
}

// What a device sends after the query, on the manual clock: the reply ends
// after SerialReplyQuietMs without a byte, after SerialReplyMaxMs in all, at
// SerialReplyMaxBytes, or with the line; the query costs that time and no more.
TEST(SerialNumberTimeRules, TheReplyEndsByQuietTotalTimeSizeOrALostLine) {
  using TDevice = TClockedDevicePorts;
  const auto letter = [](qint64 n) { return QByteArray(1, char('a' + n % 26)); };
  struct TCase {
    const char* Name;
    std::function<QByteArray(qint64, qint64)> Device;
    qint64 FailAtMs;
    // What the reply is, or for an endless device what it begins.
    std::function<bool(const QString&)> Expected;
    qint64 CostMs;
  };
  const auto is = [](const QString& text) {
    return [text](const QString& reply) { return reply == text; };
  };
  const std::vector<TCase> cases = {
      {"a reply in parts is joined while the gaps stay short",
       TDevice::Chunks({{0, "1234"}, {200, "567"}, {400, "01"}}), -1, is("123456701"),
       400 + SerialReplyQuietMs},
      {"a gap just short of the quiet time", TDevice::Chunks({{0, "1234"}, {450, "5"}}), -1,
       is("12345"), 450 + SerialReplyQuietMs},
      {"a gap longer than the quiet time ends the reply",
       TDevice::Chunks({{0, "1234"}, {550, "5"}}), -1, is("1234"), SerialReplyQuietMs},
      {"a silent device costs its quiet time", TDevice::Chunks({}), -1, is(""), SerialReplyQuietMs},
      {"a device that never stops is cut at the time bound", TDevice::Every(20, letter), -1,
       [](const QString& reply) {
         return !reply.isEmpty() && reply.size() < SerialReplyMaxBytes &&
                QString("abcdefghijklmnopqrstuvwxyz")
                    .repeated(reply.size() / 26 + 1)
                    .startsWith(reply);
       },
       SerialReplyMaxMs},
      {"a flooding device is cut at the size bound",
       TDevice::Chunks({{0, QByteArray(2 * SerialReplyMaxBytes, 'x')}}), -1,
       is(QString(SerialReplyMaxBytes, 'x')), 0},
      {"a peer that vanishes mid-reply gives nothing", TDevice::Chunks({{0, "1234"}}), 50, is(""),
       50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TManualClock clock;
    TClockedDevicePorts device(clock);
    device.Device = c.Device;
    device.FailAtMs = c.FailAtMs;
    TSeamOverride<TClock> clockOverride(&TSeamSet::Clock, clock);
    TSeamOverride<TSerialPorts> portsOverride(&TSeamSet::Serial, device);
    const QString reply = QuerySerialNumber(Com);
    EXPECT_TRUE(c.Expected(reply)) << reply.left(80).toStdString();
    EXPECT_EQ(clock.Milliseconds(), c.CostMs);
    EXPECT_EQ(device.Sent, QByteArray("\0NZ", 3));
  }
}

}  // namespace
