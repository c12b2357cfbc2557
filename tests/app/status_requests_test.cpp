// The status page against requests it must refuse: wrong paths and methods,
// bodies, oversized and malformed requests, a foreign Host, a port in use.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "app/status_server.h"
#include "common/status_fixture.h"

namespace {
const QHostAddress Loopback(QHostAddress::LocalHost);

QByteArray Filler(qsizetype size) {
  return "X-Filler: " + QByteArray(size, 'a') + "\r\n";
}
}  // namespace

TEST_F(TStatusServerTest, RefusesBadRequestsWithTheirStatusAndNothingElse) {
  const auto server = Started(Loopback);
  const QByteArray bigHeaders = Request("GET", "/", Filler(3000) + Filler(3000) + Filler(3000));
  const QByteArray bigBody = QByteArray(1024 * 1024, 'b');
  const struct {
    const char* What;
    QList<QByteArray> Pieces;
    int Status;
  } cases[] = {
      {"unknown path", {Request("GET", "/nope")}, 404},
      {"below a page", {Request("GET", "/status.json/more")}, 404},
      {"page with a suffix", {Request("GET", "/strips.png.bak")}, 404},
      {"POST", {Request("POST", "/status.json", "Content-Length: 0\r\n")}, 405},
      {"PUT", {Request("PUT", "/", "Content-Length: 0\r\n")}, 405},
      {"DELETE", {Request("DELETE", "/strips.png")}, 405},
      {"PATCH", {Request("PATCH", "/", "Content-Length: 0\r\n")}, 405},
      {"OPTIONS", {Request("OPTIONS", "/")}, 405},
      {"unknown method", {Request("FOO", "/status.json")}, 405},
      {"POST to an unknown path", {Request("POST", "/nope", "Content-Length: 0\r\n")}, 405},
      {"GET with a body", {Request("GET", "/status.json", "Content-Length: 5\r\n") + "hello"}, 413},
      {"GET with a chunked body",
       {Request("GET", "/", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n"},
       413},
      {"headers beyond the limit", {bigHeaders}, 413},
      {"headers beyond the limit, in pieces",
       {bigHeaders.first(4000), bigHeaders.sliced(4000, 4000), bigHeaders.sliced(8000)},
       413},
      {"endless header line", {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + bigBody}, 413},
      {"body beyond the limit",
       {Request("POST", "/", "Content-Length: " + QByteArray::number(bigBody.size()) + "\r\n"),
        bigBody},
       413},
      {"foreign Host", {"GET / HTTP/1.1\r\nHost: rebound.example\r\n\r\n"}, 403},
      {"foreign Host with a port", {"GET /status.json HTTP/1.1\r\nHost: 10.1.2.3:80\r\n\r\n"}, 403},
      {"foreign Host like a loopback",
       {"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1.rebound.example\r\n\r\n"},
       403},
  };
  for (const auto& c : cases) {
    THttpClient client;
    ASSERT_TRUE(client.Connect(server->Port())) << c.What;
    client.Send(c.Pieces);
    const THttpReply reply = client.Read();
    EXPECT_EQ(reply.Status, c.Status) << c.What;
    EXPECT_LT(reply.Body.size(), 40) << c.What;
    EXPECT_FALSE(reply.Body.contains("bean12")) << c.What;
    if (c.Status == 405) {
      EXPECT_EQ(reply.Headers.value("allow"), "GET, HEAD") << c.What;
    }
    // Nothing is left behind that stops the next client.
    EXPECT_EQ(Fetch(*server, Request("GET", "/status.json")).Status, 200) << c.What;
  }
  EXPECT_EQ(Snapshots,
            static_cast<int>(std::size(cases)));  // only the good requests after each case
  EXPECT_EQ(StripsDrawn, 0);
}

TEST_F(TStatusServerTest, ServesARequestJustWithinTheLimit) {
  const auto server = Started(Loopback);
  QByteArray request = Request("GET", "/status.json", Filler(0));
  request = Request("GET", "/status.json", Filler(TStatusServer::RequestLimit - request.size()));
  ASSERT_EQ(request.size(), TStatusServer::RequestLimit);
  EXPECT_EQ(Fetch(*server, request).Status, 200);
}

TEST_F(TStatusServerTest, KeepsTheConnectionForTheNextRequestUnlessAskedToClose) {
  const auto server = Started(Loopback);
  THttpClient client;
  ASSERT_TRUE(client.Connect(server->Port()));
  // Many small requests on one connection: the limit counts each on its own.
  const QByteArray request = Request("GET", "/status.json", Filler(1000));
  for (int i = 0; i < 3 * TStatusServer::RequestLimit / request.size(); ++i) {
    ASSERT_EQ(client.Ask(request).Status, 200) << i;
  }
  EXPECT_FALSE(client.IsClosed());
  const THttpReply last = client.Ask(Request("GET", "/status.json", "Connection: close\r\n"));
  EXPECT_EQ(last.Status, 200);
  EXPECT_EQ(last.Headers.value("connection"), "close");
  EXPECT_TRUE(client.WaitClosed());
}

// What Qt 6.4's parser cannot read at all it drops: no answer, the connection
// closed. It reads much that is not quite HTTP (a version "x.y", a header
// line without a colon, a bad length) and hands it on like a good request.
TEST_F(TStatusServerTest, DropsWhatIsNoHttpRequestWithoutAnAnswer) {
  const auto server = Started(Loopback);
  for (const QByteArray& request : {QByteArray("GARBAGE\r\n\r\n"), QByteArray("GET\r\n\r\n"),
                                    QByteArray("\0\1\2\3\r\n\r\n", 8)}) {
    THttpClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    client.Send({request});
    EXPECT_TRUE(client.WaitClosed()) << request.toStdString();
    EXPECT_EQ(client.Unread(), "") << request.toStdString();
  }
  EXPECT_EQ(Snapshots, 0);
  EXPECT_EQ(Fetch(*server, Request("GET", "/status.json")).Status, 200);
}

TEST_F(TStatusServerTest, PortInUseFailsWithAClearError) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(Loopback, 0));
  const auto server = NewServer();
  EXPECT_FALSE(server->Start(Loopback, other.serverPort()));
  EXPECT_EQ(server->LastError(), QString("The status page cannot listen on 127.0.0.1:%1: the port "
                                         "is already in use.")
                                     .arg(other.serverPort()));
  EXPECT_FALSE(server->IsListening());
  EXPECT_EQ(server->PageUrl(), QUrl());

  // Free again, it starts; a second start is refused and the first one stays.
  const quint16 port = other.serverPort();
  other.close();
  ASSERT_TRUE(server->Start(Loopback, port)) << server->LastError().toStdString();
  EXPECT_EQ(server->LastError(), "");
  EXPECT_FALSE(server->Start(Loopback, 0));
  EXPECT_TRUE(server->LastError().contains("already listens")) << server->LastError().toStdString();
  EXPECT_EQ(server->Port(), port);
  EXPECT_EQ(Fetch(*server, Request("GET", "/status.json")).Status, 200);
}
