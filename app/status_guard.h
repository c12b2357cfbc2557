#pragma once
// The listening socket of the status page. Qt 6.4's HTTP server keeps a
// request whole in memory before it looks at it, whatever the size of its
// headers or body, and has no limit of its own: this server answers 413 to a
// request that grows beyond the limit, before its socket holds more than
// twice the limit, and the HTTP server never sees the rest of it.

#include <QTcpServer>

class TGuardedTcpServer : public QTcpServer {
public:
  explicit TGuardedTcpServer(qint64 requestLimit, QObject* parent = nullptr);

protected:
  void incomingConnection(qintptr handle) override;

private:
  qint64 RequestLimit;
};
