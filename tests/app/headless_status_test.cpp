// The status page of a recording by the real program: it answers while the
// run records, with the run's own facts.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

#include "common/status_fixture.h"
#include "common/temp_dir.h"

namespace {
// Binding port 0 makes the system pick a free local port. The number is read and the probe closes
// when it leaves scope, so the child program can bind that port. If listening fails, serverPort()
// gives 0, which the next test line rejects.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}
}  // namespace

class HeadlessStatusTest : public TTempDirTest {};

TEST_F(HeadlessStatusTest, TheStatusPageAnswersWhileTheProgramRecords) {
  const quint16 port = FreePort();
  ASSERT_NE(port, 0);
  QProcess run;
  // Half an hour is far longer than the test, so the program is still recording when it is
  // queried, and it ends only by the kill below. At 100 Hz, 0.5 h × 3600 s × 100 gives the 180000
  // points_requested checked later.
  run.start(TAVRIN_EXE,
            {"--record", "watched", "--hours", "0.5", "--comment2", "c", "--data-dir", Dir.path(),
             "--yes", "--no-convert", "--status-port", QString::number(port)});
  QByteArray out;
  // Standard error is gathered until the start message appears or the process has ended. The
  // second condition ends the wait early, so a program that fails at once shows its output in the
  // assertion.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    out += run.readAllStandardError();
    return out.contains("Recording started") || run.state() == QProcess::NotRunning;
  })) << out.constData();
  EXPECT_TRUE(out.contains("Status page: http://127.0.0.1:" + QByteArray::number(port)))
      << out.constData();

  THttpClient client;
  ASSERT_TRUE(client.Connect(port));
  // The first block may not be stored yet: ask until it is.
  QJsonObject status;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const THttpReply reply = client.Ask(Request("GET", "/status.json"));
    if (reply.Status != 200) return false;
    status = QJsonDocument::fromJson(reply.Body).object();
    return status.value("points_stored").toInteger() > 0;
  }));
  EXPECT_EQ(status.value("name").toString(), "watched");
  EXPECT_EQ(status.value("state").toString(), "recording");
  EXPECT_EQ(status.value("device").toString(), "Demo device");
  EXPECT_EQ(status.value("channel_count").toInt(), 4);
  // 0.5 h × 3600 s × 100 Hz = 180000.
  EXPECT_EQ(status.value("points_requested").toInteger(), 180000);
  EXPECT_EQ(status.value("set_rate_hz").toDouble(), 100);
  EXPECT_EQ(status.value("last_volts").toArray().size(), 4);
  EXPECT_FALSE(status.value("started_at").toString().isEmpty());

  const THttpReply strips = client.Ask(Request("GET", "/strips.png"));
  ASSERT_EQ(strips.Status, 200);
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(strips.Body, "PNG"));
  // The page stacks one band per channel, and the run has the 4 channels checked above, so any
  // height that is a whole multiple of 4 passes.
  EXPECT_EQ(picture.height() % 4, 0) << "one band per channel";
  // Only GET is accepted on the status page; a POST to the same path must give 405.
  EXPECT_EQ(client.Ask(Request("POST", "/status.json")).Status, 405);
  run.kill();
  run.waitForFinished(5000);
}
