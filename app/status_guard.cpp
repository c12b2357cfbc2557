#include "app/status_guard.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {
// Long enough for a client to read the refusal; the peer usually closes first.
constexpr int LingerMs = 5000;

// Answers with 413 and reads on without keeping anything: a socket closed with
// unread data resets the connection, and the client could lose the answer.
void Refuse(QTcpSocket* socket) {
  // Every reader of the socket, the HTTP server's parser included: it must not
  // see the rest of this request.
  QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
  if (socket->isTransactionStarted()) socket->rollbackTransaction();
  socket->readAll();
  socket->write(
      "HTTP/1.1 413 Payload Too Large\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Length: 18\r\n"
      "Connection: close\r\n"
      "\r\n"
      "Payload Too Large\n");
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
  QTimer::singleShot(LingerMs, socket, [socket] { socket->disconnectFromHost(); });
}
}  // namespace

TGuardedTcpServer::TGuardedTcpServer(qint64 requestLimit, QObject* parent)
    : QTcpServer(parent), RequestLimit(requestLimit) {}

void TGuardedTcpServer::incomingConnection(qintptr handle) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    delete socket;
    return;
  }
  // Room for a request at the limit and the next read: the socket never takes
  // much more from the network than the limit allows.
  socket->setReadBufferSize(2 * RequestLimit);
  // Connected before the HTTP server's reader, so this runs first on every read.
  auto received = std::make_shared<qint64>(0);
  const qint64 limit = RequestLimit;
  connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limit] {
    // The HTTP server reads everything it is given inside a transaction and
    // commits it once a request is complete: no transaction, a new request.
    // What is available now is what arrived since its last read.
    if (!socket->isTransactionStarted()) *received = 0;
    *received += socket->bytesAvailable();
    if (*received > limit) Refuse(socket);
  });
  addPendingConnection(socket);
}
