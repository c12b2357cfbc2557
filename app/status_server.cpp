/*
 * Serves a run's status over HTTP through QHttpServer: four fixed paths and the missing-path
 * handler all lead into Serve, which checks admission, method and body before building a reply
 * from the snapshot or picture providers. Send writes every reply with the same common headers and
 * honours a client's "Connection: close". Start must bind a listener first; it also decides the
 * token, with none for a loopback bind and a fresh random one otherwise. Admits then checks either
 * the Host header or that token. The overview PNG is kept between requests and encoded again only
 * when the provider returns a different image.
 */
#include "app/status_server.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <array>

#include "app/status_guard.h"
#include "app/status_page.h"
#include "platform/seams.h"

namespace {
using TCode = QHttpServerResponder::StatusCode;

// One response as Send writes it; Headers are extra headers written after the common ones.
struct TReply {
  TCode Code = TCode::Ok;
  QByteArray Type;
  QByteArray Body;
  QList<QPair<QByteArray, QByteArray>> Headers;
};

// Nothing but the status's name: a refused client learns nothing of the run.
TReply Refusal(TCode code) {
  // Any code not listed below is answered as "Bad Request".
  const char* reason = "Bad Request";
  switch (code) {
    case TCode::Forbidden:
      reason = "Forbidden";
      break;
    case TCode::NotFound:
      reason = "Not Found";
      break;
    case TCode::MethodNotAllowed:
      reason = "Method Not Allowed";
      break;
    case TCode::PayloadTooLarge:
      reason = "Payload Too Large";
      break;
    case TCode::InternalServerError:
      reason = "Internal Server Error";
      break;
    default:
      break;
  }
  return {code, "text/plain; charset=utf-8", QByteArray(reason) + "\n", {}};
}

// The page loads nothing but its own pictures, runs no script and is framed by nobody.
const char* const PagePolicy =
    "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// Returns the first header whose name matches case-insensitively, trimmed. An absent header and an
// empty one both give an empty array.
QByteArray Header(const QHttpServerRequest& request, QByteArrayView name) {
  for (const auto& [key, value] : request.headers()) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value.trimmed();
  }
  return {};
}

bool AsksToClose(const QHttpServerRequest& request) {
  // "keep-alive, Close" splits into "keep-alive" and " Close"; the second matches once trimmed.
  for (const QByteArray& option : Header(request, "Connection").split(',')) {
    if (option.trimmed().compare("close", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void Send(const QHttpServerRequest& request, QHttpServerResponder& responder, const TReply& reply) {
  const bool close = AsksToClose(request);
  responder.writeStatusLine(reply.Code);
  responder.writeHeader("Content-Type", reply.Type);
  // Content-Length is the full body size even for HEAD, whose body is not written, so HEAD reports
  // the same length as GET.
  responder.writeHeader("Content-Length", QByteArray::number(reply.Body.size()));
  responder.writeHeader("Cache-Control", "no-store");
  responder.writeHeader("X-Content-Type-Options", "nosniff");
  // The page's address may hold the token: it must not travel on as a referrer.
  responder.writeHeader("Referrer-Policy", "no-referrer");
  for (const auto& [name, value] : reply.Headers) responder.writeHeader(name, value);
  // Qt 6.4 ignores the client's wish to close; the client may wait for it.
  if (close) responder.writeHeader("Connection", "close");
  const bool head = request.method() == QHttpServerRequest::Method::Head;
  responder.writeBody(head ? QByteArray() : reply.Body);
  // Called after writeBody; disconnectFromHost lets pending data be written before the socket
  // closes.
  if (close) responder.socket()->disconnectFromHost();
}

// Empty when it cannot be encoded.
QByteArray PngBytes(const QImage& picture) {
  QImage image = picture;
  if (image.isNull()) {
    // Nothing drawn yet: still a picture, so that the page shows no broken image.
    image = QImage(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // An encoding failure yields empty bytes, which Png turns into a 500.
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

TReply Png(const QByteArray& bytes) {
  if (bytes.isEmpty()) return Refusal(TCode::InternalServerError);
  return {TCode::Ok, "image/png", bytes, {}};
}

// 256 bits of the system's generator, written with URL-safe characters only.
QString NewToken() {
  // Eight 32-bit words are 32 bytes; base64url without padding makes them 43 characters, none of
  // which need escaping in a query.
  std::array<quint32, 8> words;
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof words);
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes as long wherever the texts differ, so that a guess tells nothing.
bool SameSecret(const QByteArray& given, const QByteArray& secret) {
  // Only the lengths are compared early. For equal lengths every byte is visited and the
  // differences are ORed together, so the time does not depend on where they differ.
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

// The Host header names this machine's loopback: a browser sends the name it
// looked up, and a foreign page that points a name of its own here shows it.
// Clients without a Host header are no browsers.
bool IsLoopbackHost(const QByteArray& host) {
  if (host.isEmpty()) return true;
  QByteArray name = host;
  if (name.startsWith('[')) {
    const qsizetype end = name.indexOf(']');
    if (end < 0) return false;
    name = name.mid(1, end - 1);
  } else if (const qsizetype colon = name.lastIndexOf(':'); colon >= 0) {
    name = name.left(colon);
  }
  if (name.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // setAddress fails on names such as "example.test", so only "localhost" or a loopback literal
  // pass.
  return address.setAddress(QString::fromLatin1(name)) && address.isLoopback();
}

bool IsWildcard(const QHostAddress& address) {
  return address == QHostAddress(QHostAddress::Any) ||
         address == QHostAddress(QHostAddress::AnyIPv4) ||
         address == QHostAddress(QHostAddress::AnyIPv6);
}

QString Endpoint(const QHostAddress& address, quint16 port) {
  // An IPv6 address is bracketed so that the port stays separate, e.g. ::1 with port 8080 gives
  // "[::1]:8080".
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? "[" + address.toString() + "]"
                           : address.toString();
  return host + ":" + QString::number(port);
}

QString ListenError(const QTcpServer& listener, const QHostAddress& bind, quint16 port) {
  const QString where = "The status page cannot listen on " + Endpoint(bind, port) + ": ";
  switch (listener.serverError()) {
    case QAbstractSocket::AddressInUseError:
      return where + "the port is already in use.";
    case QAbstractSocket::SocketAccessError:
      return where + "no permission (ports below 1024 need privileges).";
    case QAbstractSocket::SocketAddressNotAvailableError:
      return where + "the address is not one of this machine.";
    default:
      return where + listener.errorString();
  }
}
}  // namespace

TStatusServer::TStatusServer(TSnapshot snapshot, TPicture strips, TPicture overview,
                             QObject* parent)
    : QObject(parent),
      Snapshot(std::move(snapshot)),
      Strips(std::move(strips)),
      Overview(std::move(overview)),
      Http(std::make_unique<QHttpServer>()) {
  // Each route captures its page, so every known path reaches Serve with the same checks.
  const auto route = [this](const char* path, TPage page) {
    Http->route(path,
                [this, page](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                  Serve(page, request, responder);
                });
  };
  route("/", TPage::Html);
  route("/status.json", TPage::Json);
  route("/strips.png", TPage::Strips);
  route("/overview.png", TPage::Overview);
  // Unknown paths also pass the admission check first, so a refused client gets 403 and cannot
  // tell which paths exist.
  Http->setMissingHandler(
      [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Serve(TPage::None, request, responder);
      });
}

TStatusServer::~TStatusServer() = default;

bool TStatusServer::Start(const QHostAddress& bind, quint16 port) {
  // Cleared so that LastError describes only this call.
  Error.clear();
  if (Listener) {
    Error = "The status page already listens on " + Endpoint(Bound, Port()) + ".";
    return false;
  }
  if (bind.isNull()) {
    Error = "The status page has no address to listen on.";
    return false;
  }
  auto listener = std::make_unique<TGuardedTcpServer>(RequestLimit);
  // With port 0 the system picks a free port, which Port then reports.
  if (!listener->listen(bind, port)) {
    Error = ListenError(*listener, bind, port);
    return false;
  }
  Bound = bind;
  // A new token is made on each successful Start that is not bound to loopback.
  Token = bind.isLoopback() ? QString() : NewToken();
  // The listener is released because QHttpServer::bind takes ownership; Listener stays as a
  // pointer that does not own it.
  Listener = listener.release();
  Http->bind(Listener);
  return true;
}

bool TStatusServer::IsListening() const {
  return Listener && Listener->isListening();
}

quint16 TStatusServer::Port() const {
  return Listener ? Listener->serverPort() : 0;
}

QUrl TStatusServer::PageUrl() const {
  if (!IsListening()) return {};
  QUrl url;
  url.setScheme("http");
  // A wildcard address is no name a browser can reach, so the machine's host name is used instead.
  url.setHost(IsWildcard(Bound) ? Seams().System->HostName() : Bound.toString());
  url.setPort(Port());
  url.setPath("/");
  if (NeedsToken()) url.setQuery("token=" + Token);
  return url;
}

bool TStatusServer::Admits(const QHttpServerRequest& request) const {
  // Without a token, only the Host header decides, and requests without one are admitted.
  if (!NeedsToken()) return IsLoopbackHost(Header(request, "Host"));
  const QByteArray secret = Token.toLatin1();
  const QUrlQuery query = request.query();
  // Either the query's token or a Bearer header is enough; the query is tried first.
  if (query.hasQueryItem("token") &&
      SameSecret(query.queryItemValue("token", QUrl::FullyDecoded).toUtf8(), secret)) {
    return true;
  }
  const QByteArray authorization = Header(request, "Authorization");
  const QByteArray scheme = "Bearer ";
  // The size check requires something after "Bearer ", and the scheme is matched
  // case-insensitively, e.g. "bearer abc".
  return authorization.size() > scheme.size() &&
         authorization.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0 &&
         SameSecret(authorization.mid(scheme.size()).trimmed(), secret);
}

void TStatusServer::Serve(TPage page, const QHttpServerRequest& request,
                          QHttpServerResponder& responder) {
  // Admission comes before the method and body checks, so a refused client learns nothing more
  // than 403.
  if (!Admits(request)) return Send(request, responder, Refusal(TCode::Forbidden));
  const auto method = request.method();
  if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
    TReply reply = Refusal(TCode::MethodNotAllowed);
    reply.Headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
    return Send(request, responder, reply);
  }
  // Nothing here takes input; a body is a client that means another server.
  if (!request.body().isEmpty()) return Send(request, responder, Refusal(TCode::PayloadTooLarge));
  switch (page) {
    case TPage::None:
      return Send(request, responder, Refusal(TCode::NotFound));
    case TPage::Html: {
      // Gives the page's picture address the same token, so the browser's image request is
      // admitted as well.
      const QString tokenQuery = NeedsToken() ? "?token=" + Token : QString();
      TReply reply{TCode::Ok,
                   "text/html; charset=utf-8",
                   StatusPageHtml(Snapshot(), tokenQuery),
                   {{"Content-Security-Policy", PagePolicy}}};
      return Send(request, responder, reply);
    }
    case TPage::Json:
      return Send(request, responder,
                  {TCode::Ok,
                   "application/json",
                   QJsonDocument(StatusJson(Snapshot())).toJson(QJsonDocument::Compact),
                   {}});
    case TPage::Strips:
      return Send(request, responder, Png(PngBytes(Strips())));
    case TPage::Overview: {
      // The provider may hand the same picture again: it is not encoded twice.
      const QImage image = Overview();
      // A null image is encoded every time as the 1×1 placeholder, and its key is stored as 0, so
      // the next real picture is always encoded.
      if (image.isNull() || image.cacheKey() != OverviewKey) {
        OverviewPng = PngBytes(image);
        OverviewKey = image.isNull() ? 0 : image.cacheKey();
      }
      return Send(request, responder, Png(OverviewPng));
    }
  }
}
