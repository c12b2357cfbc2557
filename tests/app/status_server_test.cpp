// The status page's answers to good requests: the JSON keys, the pictures,
// the HTML page, and the token of a server reachable from other machines.
#include "app/status_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include "common/status_fixture.h"

namespace {
const QHostAddress Loopback(QHostAddress::LocalHost);
const QHostAddress Everywhere(QHostAddress::AnyIPv4);

// An unparsable body gives an empty object, so a bad reply shows up as missing values.
QJsonObject JsonOf(const THttpReply& reply) {
  return QJsonDocument::fromJson(reply.Body).object();
}
}  // namespace

// The state texts are part of the JSON contract, so each enum value is pinned to its exact string.
TEST(RunStatusJsonTest, NamesEveryStateWithItsStableText) {
  const struct {
    TRunState State;
    const char* Text;
  } cases[] = {
      {TRunState::Idle, "idle"},
      {TRunState::Recording, "recording"},
      {TRunState::WaitingForDevice, "waiting_for_device"},
      {TRunState::Converting, "converting"},
      {TRunState::Done, "done"},
  };
  for (const auto& c : cases) {
    TRunStatus status;
    status.State = c.State;
    EXPECT_EQ(StatusJson(status).value("state").toString(), c.Text);
  }
}

// A default status has no start time, an unknown disk (-1) and no gaps or marks. NaN and infinite
// volts become JSON nulls, while finite ones pass as numbers.
TEST(RunStatusJsonTest, SaysWhatIsNotKnownYet) {
  TRunStatus status;
  status.LastVolts = {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity(), 0.5};
  const QJsonObject json = StatusJson(status);
  EXPECT_EQ(json.value("started_at"), QJsonValue(""));
  EXPECT_EQ(json.value("disk_bytes_left"), QJsonValue(-1));
  EXPECT_EQ(json.value("last_volts"), QJsonValue(QJsonArray({QJsonValue(), QJsonValue(), 0.5})));
  EXPECT_EQ(json.value("gaps"), QJsonValue(QJsonArray()));
  EXPECT_EQ(json.value("marks"), QJsonValue(QJsonArray()));
}

// The same instant, 07:30 UTC, is given in UTC, at +02:00 and in the machine's zone. Each text
// must end in an offset or Z and read back as that same instant.
TEST(RunStatusJsonTest, StartTimeCarriesItsOffsetWhateverItsZone) {
  const QDateTime utc(QDate(2024, 5, 1), QTime(7, 30), QTimeZone::utc());
  const struct {
    QDateTime At;
  } cases[] = {{utc}, {utc.toOffsetFromUtc(7200)}, {utc.toLocalTime()}};
  for (const auto& c : cases) {
    TRunStatus status;
    status.StartedAt = c.At;
    const QString text = StatusJson(status).value("started_at").toString();
    EXPECT_TRUE(text.contains(QRegularExpression("([+-]\\d\\d:\\d\\d|Z)$"))) << text.toStdString();
    EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs), utc) << text.toStdString();
  }
}

// The values come from the fixture's status. The reply must be valid JSON sent as
// application/json.
TEST_F(TStatusServerTest, StatusJsonCarriesEveryKeyWithItsTypeAndValue) {
  const auto server = Started(Loopback);
  const THttpReply reply = Fetch(*server, Request("GET", "/status.json"));
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Headers.value("content-type"), "application/json");
  QJsonParseError error;
  const QJsonObject json = QJsonDocument::fromJson(reply.Body, &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << reply.Body.toStdString();

  // Each gap carries its start, duration, scan count, cause and whether it was filled. Each mark
  // carries a time and a label.
  const QJsonArray gaps{
      QJsonObject{{"start_s", 12.5},
                  {"duration_s", 0.75},
                  {"scans", 75},
                  {"cause", "overrun"},
                  {"filled", false}},
      QJsonObject{{"start_s", 600},
                  {"duration_s", 3},
                  {"scans", 300},
                  {"cause", "device lost"},
                  {"filled", true}},
  };
  const QJsonArray marks{QJsonObject{{"time_s", 30}, {"label", "plant watered"}},
                         QJsonObject{{"time_s", 95.5}, {"label", "probe 2"}}};
  // Each key is checked for presence, JSON type and exact value. Whole numbers such as 100 still
  // have the Double type, since JSON keeps one number type.
  const struct {
    const char* Key;
    QJsonValue::Type Type;
    QJsonValue Value;
  } keys[] = {
      {"name", QJsonValue::String, "bean12"},
      {"device", QJsonValue::String, "DI-158 (COM3)"},
      {"state", QJsonValue::String, "recording"},
      {"elapsed_s", QJsonValue::Double, 3725.5},
      {"remaining_s", QJsonValue::Double, 1800.25},
      {"points_stored", QJsonValue::Double, 372550},
      {"points_requested", QJsonValue::Double, 552600},
      {"measured_rate_hz", QJsonValue::Double, 99.98},
      {"set_rate_hz", QJsonValue::Double, 100},
      {"disk_bytes_left", QJsonValue::Double, 123456789012.0},
      {"channel_count", QJsonValue::Double, 4},
      {"last_volts", QJsonValue::Array, QJsonArray{0.125, -1.5, QJsonValue(), 4.75}},
      {"gaps", QJsonValue::Array, gaps},
      {"marks", QJsonValue::Array, marks},
      {"started_at", QJsonValue::String, "2024-05-01T09:30:00.250+02:00"},
  };
  QStringList expectedKeys;
  for (const auto& k : keys) {
    expectedKeys << k.Key;
    ASSERT_TRUE(json.contains(k.Key)) << k.Key;
    EXPECT_EQ(json.value(k.Key).type(), k.Type) << k.Key;
    EXPECT_EQ(json.value(k.Key), k.Value) << k.Key;
  }
  expectedKeys.sort();
  // QJsonObject::keys returns its keys sorted, which is why the expected list is sorted before the
  // compare.
  EXPECT_EQ(json.keys(), expectedKeys);  // an undocumented key is a fault too
}

// Each page or JSON request takes one snapshot of the fixture's status, so changing Status between
// requests shows in the next reply.
TEST_F(TStatusServerTest, EachRequestTakesAFreshSnapshotAndDrawsOnlyWhatItServes) {
  const auto server = Started(Loopback);
  EXPECT_EQ(JsonOf(Fetch(*server, Request("GET", "/status.json"))).value("elapsed_s"), 3725.5);
  Status.ElapsedSeconds = 3726;
  Status.State = TRunState::Converting;
  const QJsonObject later = JsonOf(Fetch(*server, Request("GET", "/status.json")));
  EXPECT_EQ(later.value("elapsed_s"), 3726);
  EXPECT_EQ(later.value("state"), "converting");
  EXPECT_EQ(Fetch(*server, Request("GET", "/")).Status, 200);
  EXPECT_EQ(Snapshots, 3);
  EXPECT_EQ(StripsDrawn, 0);  // the page refers to its picture, the browser asks for it
  EXPECT_EQ(OverviewsDrawn, 0);
  // Each picture is drawn only when its own path is asked for, and drawing it takes no snapshot,
  // so the count stays at 3.
  EXPECT_EQ(Fetch(*server, Request("GET", "/strips.png")).Status, 200);
  EXPECT_EQ(Fetch(*server, Request("GET", "/overview.png")).Status, 200);
  EXPECT_EQ(StripsDrawn, 1);
  EXPECT_EQ(OverviewsDrawn, 1);
  EXPECT_EQ(Snapshots, 3);
}

// A picture reply is a PNG of whatever size the provider's image has, and a null image becomes a 1
// by 1 PNG.
TEST_F(TStatusServerTest, PicturesArePngOfTheProvidersSize) {
  const auto server = Started(Loopback);
  const struct {
    const char* Path;
    QImage* Picture;
    QImage Given;
    QSize Size;
  } cases[] = {
      {"/strips.png", &StripsPicture, StripsPicture, {320, 200}},
      {"/overview.png", &OverviewPicture, OverviewPicture, {640, 120}},
      {"/strips.png", &StripsPicture, FilledPicture(37, 11, qRgb(1, 2, 3)), {37, 11}},
      {"/overview.png", &OverviewPicture, QImage(), {1, 1}},  // nothing drawn yet
  };
  for (const auto& c : cases) {
    *c.Picture = c.Given;
    const THttpReply reply = Fetch(*server, Request("GET", c.Path));
    ASSERT_EQ(reply.Status, 200) << c.Path;
    EXPECT_EQ(reply.Headers.value("content-type"), "image/png") << c.Path;
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reply.Body, "PNG")) << c.Path;
    EXPECT_EQ(decoded.size(), c.Size) << c.Path;
    // The centre pixel ties the sent bytes to the given image; for 37 by 11 that pixel is (18, 5).
    // No pixel is compared for the null image.
    if (!c.Given.isNull()) {
      EXPECT_EQ(decoded.pixel(c.Size.width() / 2, c.Size.height() / 2),
                c.Given.pixel(c.Size.width() / 2, c.Size.height() / 2))
          << c.Path;
    }
  }
}

// The name, the device, a gap cause and a mark label are all set with markup before the server
// starts. Each must appear escaped and never raw.
TEST_F(TStatusServerTest, PageShowsTheRunWithEveryTextEscaped) {
  Status.Name = "<script>alert(1)</script>";
  Status.Device = "DI-158 & \"friends\"";
  Status.Gaps[0].Cause = "<i>lost</i>";
  Status.Marks[1].Label = "<img src=x onerror=alert(2)>";
  const auto server = Started(Loopback);
  const THttpReply reply = Fetch(*server, Request("GET", "/"));
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Headers.value("content-type"), "text/html; charset=utf-8");
  const QString html = QString::fromUtf8(reply.Body);
  EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
  const struct {
    const char* Escaped;
    const char* Raw;
  } texts[] = {
      {"&lt;script&gt;alert(1)&lt;/script&gt;", "<script"},
      {"DI-158 &amp; &quot;friends&quot;", "DI-158 & "},
      {"&lt;i&gt;lost&lt;/i&gt;", "<i>"},
      {"&lt;img src=x onerror=alert(2)&gt;", "onerror=alert(2)>"},
  };
  for (const auto& t : texts) {
    EXPECT_TRUE(html.contains(t.Escaped)) << t.Escaped;
    EXPECT_FALSE(html.contains(t.Raw)) << t.Raw;
  }
  // These are the fixture values as shown: 3725.5 s elapsed reads 1:02:05, and 1800.25 s left
  // reads 0:30:00. 123456789012 bytes read 123.46 GB, the volt 4.75 shows four decimals, and the
  // fourth channel is ch4.
  for (const char* shown : {"plant watered", "device lost", "recording", "1:02:05", "0:30:00",
                            "99.98", "123.46 GB", "372550", "552600", "4.7500", "ch4"}) {
    EXPECT_TRUE(html.contains(shown)) << shown;
  }
  EXPECT_TRUE(html.contains("<img src=\"/strips.png\""));
  // The page reloads itself through a meta refresh with a whole number of seconds.
  EXPECT_TRUE(html.contains(QRegularExpression("<meta http-equiv=\"refresh\" content=\"\\d+\">")));
}

// Every src, href or action must be a path on this server, because a leading // would name another
// host. The only such reference is the strips picture.
TEST_F(TStatusServerTest, PageLoadsNothingFromElsewhere) {
  const auto server = Started(Loopback);
  const THttpReply reply = Fetch(*server, Request("GET", "/"));
  ASSERT_EQ(reply.Status, 200);
  const QString html = QString::fromUtf8(reply.Body);
  const QRegularExpression reference("(src|href|action)\\s*=\\s*\"([^\"]*)\"");
  int references = 0;
  for (const auto& match : reference.globalMatch(html)) {
    ++references;
    const QString address = match.captured(2);
    EXPECT_TRUE(address.startsWith('/') && !address.startsWith("//")) << address.toStdString();
  }
  EXPECT_EQ(references, 1);  // the strips picture
  EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains("<link", Qt::CaseInsensitive));
  EXPECT_FALSE(html.contains("url(", Qt::CaseInsensitive));
  // With a default-src of 'none', the policy blocks any load it does not name.
  EXPECT_TRUE(reply.Headers.value("content-security-policy").contains("default-src 'none'"));
}

TEST_F(TStatusServerTest, HeadAnswersLikeGetWithoutTheBody) {
  const auto server = Started(Loopback);
  for (const char* path : {"/", "/status.json", "/strips.png", "/overview.png"}) {
    THttpClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    // HEAD must give the same status, type and length as GET, but with an empty body.
    const THttpReply head = client.Ask(Request("HEAD", path), true);
    // The same connection goes on with the next answer: no body was sent.
    const THttpReply get = client.Ask(Request("GET", path));
    ASSERT_EQ(head.Status, 200) << path;
    ASSERT_EQ(get.Status, 200) << path;
    EXPECT_TRUE(head.Body.isEmpty()) << path;
    EXPECT_EQ(head.Headers.value("content-type"), get.Headers.value("content-type")) << path;
    EXPECT_EQ(head.Headers.value("content-length").toLongLong(), get.Body.size()) << path;
    EXPECT_GT(get.Body.size(), 0) << path;
  }
}

TEST_F(TStatusServerTest, LoopbackBindServesThisMachineWithoutAToken) {
  const auto server = Started(Loopback);
  EXPECT_FALSE(server->NeedsToken());
  EXPECT_EQ(server->AccessToken(), "");
  EXPECT_EQ(server->PageUrl(), QUrl(QString("http://127.0.0.1:%1/").arg(server->Port())));
  for (const char* host : {"127.0.0.1", "localhost:8080", "LOCALHOST", "127.0.0.1:1"}) {
    const QByteArray request =
        "GET /status.json HTTP/1.1\r\nHost: " + QByteArray(host) + "\r\n\r\n";
    EXPECT_EQ(Fetch(*server, request).Status, 200) << host;
  }
  EXPECT_EQ(Fetch(*server, "GET /status.json HTTP/1.0\r\n\r\n").Status, 200);  // no Host at all
}

TEST_F(TStatusServerTest, OtherBindRequiresTheToken) {
  const auto server = Started(Everywhere);
  ASSERT_TRUE(server->NeedsToken());
  const QByteArray token = server->AccessToken().toLatin1();
  QByteArray wrong = token;
  // The first character becomes A, or B when it already is A, so the wrong token always differs
  // from the right one.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  const struct {
    const char* What;
    QByteArray Request;
    int Status;
  } cases[] = {
      {"no token", Request("GET", "/status.json"), 403},
      {"wrong token", Request("GET", "/status.json?token=" + wrong), 403},
      {"empty token", Request("GET", "/status.json?token="), 403},
      {"token cut short", Request("GET", "/status.json?token=" + token.chopped(1)), 403},
      {"token and more", Request("GET", "/status.json?token=" + token + "x"), 403},
      {"wrong bearer", Request("GET", "/status.json", "Authorization: Bearer " + wrong + "\r\n"),
       403},
      {"other scheme", Request("GET", "/status.json", "Authorization: Basic " + token + "\r\n"),
       403},
      {"token as a header name", Request("GET", "/status.json", "Token: " + token + "\r\n"), 403},
      {"no token for the picture", Request("GET", "/strips.png"), 403},
      {"no token for the page", Request("GET", "/"), 403},
      {"no token for a wrong path", Request("GET", "/nope"), 403},
      {"no token for a wrong method", Request("POST", "/", "Content-Length: 0\r\n"), 403},
      {"right token", Request("GET", "/status.json?token=" + token), 200},
      {"right token among others", Request("GET", "/status.json?a=1&token=" + token + "&b=2"), 200},
      {"right bearer", Request("GET", "/status.json", "Authorization: Bearer " + token + "\r\n"),
       200},
      {"right bearer, any case",
       Request("GET", "/status.json", "authorization: bearer " + token + "\r\n"), 200},
  };
  // The token check comes before the path and method checks, so a wrong path or a POST without a
  // token gets 403, not 404 or 405. Refused replies show neither the run's name nor the token.
  for (const auto& c : cases) {
    const THttpReply reply = Fetch(*server, c.Request);
    EXPECT_EQ(reply.Status, c.Status) << c.What;
    if (c.Status != 200) {
      EXPECT_FALSE(reply.Body.contains("bean12")) << c.What;
      EXPECT_FALSE(reply.Body.contains(token)) << c.What;
    }
  }
  // The only snapshots come from the four accepted cases: the query token alone or among other
  // items, and the bearer header in either letter case.
  EXPECT_EQ(Snapshots, 4);  // refused requests never reach the run
}

// On a token-guarded server, the page's picture link must carry the token itself, or fetching its
// src would be refused. The no-referrer policy stops browsers from sending the tokened address on.
TEST_F(TStatusServerTest, PageLeadsItsPictureWithTheToken) {
  const auto server = Started(Everywhere);
  const QByteArray token = server->AccessToken().toLatin1();
  const THttpReply page = Fetch(*server, Request("GET", "/?token=" + token));
  ASSERT_EQ(page.Status, 200);
  EXPECT_EQ(page.Headers.value("referrer-policy"), "no-referrer");
  const QRegularExpressionMatch source =
      QRegularExpression("<img src=\"([^\"]+)\"").match(QString::fromUtf8(page.Body));
  ASSERT_TRUE(source.hasMatch());
  const THttpReply picture = Fetch(*server, Request("GET", source.captured(1).toUtf8()));
  ASSERT_EQ(picture.Status, 200) << source.captured(1).toStdString();
  EXPECT_EQ(QImage::fromData(picture.Body, "PNG").size(), StripsPicture.size());
}

// Two servers get different tokens, and the page address carries the token as a query item.
TEST_F(TStatusServerTest, TokenIsLongRandomAndGoesIntoTheAddress) {
  const auto one = Started(Everywhere);
  const auto two = Started(Everywhere);
  const QString token = one->AccessToken();
  EXPECT_NE(token, two->AccessToken());
  // 128 bits at least, in URL-safe base64 (6 bits a character).
  EXPECT_GE(token.size() * 6, 128);
  EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]+$").match(token).hasMatch())
      << token.toStdString();
  const QUrl url = one->PageUrl();
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), Facts.Host);  // a wildcard bind names the machine
  EXPECT_EQ(url.port(), one->Port());
  EXPECT_EQ(url.path(), "/");
  EXPECT_EQ(QUrlQuery(url).queryItemValue("token"), token);
}
