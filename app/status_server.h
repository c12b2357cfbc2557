#pragma once
// A read-only status page of a run over HTTP: the page for a browser, the
// status as JSON and two pictures. It only reads what its providers give; it
// never starts, stops or changes anything. Everything happens on the thread
// that owns it, one request at a time: the snapshot provider must be cheap,
// and the pictures are drawn and encoded only when asked for.
//
//   /              HTML page, reloads itself
//   /status.json   StatusJson of the snapshot (app/run_status.h)
//   /strips.png    the last minutes of every channel
//   /overview.png  the whole run so far
//
// Bound to a loopback address it serves this machine's browsers (and checks
// their Host header, so that a foreign web page cannot read it through a DNS
// name that points here). Bound to any other address it requires its token,
// as ?token= or "Authorization: Bearer", and answers 403 without it.
// GET and HEAD only (405 otherwise); a request with a body, or larger than
// 8 KiB, gets 413.

#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/run_status.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class TGuardedTcpServer;

class TStatusServer : public QObject {
  Q_OBJECT
public:
  using TSnapshot = std::function<TRunStatus()>;
  using TPicture = std::function<QImage()>;

  static constexpr qint64 RequestLimit = 8 * 1024;

  TStatusServer(TSnapshot snapshot, TPicture strips, TPicture overview, QObject* parent = nullptr);
  ~TStatusServer() override;

  // Listens on bind:port (port 0: a free one). False, with LastError, when the
  // address or port cannot be had or the server already listens.
  bool Start(const QHostAddress& bind = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
  QString LastError() const { return Error; }

  bool IsListening() const;
  quint16 Port() const;
  bool NeedsToken() const { return !Token.isEmpty(); }
  // The page's address to show once to the person who started the run: with
  // the token when one is needed, and this machine's name for a wildcard bind.
  QUrl PageUrl() const;
  // "" when bound to a loopback address.
  QString AccessToken() const { return Token; }

private:
  enum class TPage { None, Html, Json, Strips, Overview };

  void Serve(TPage page, const QHttpServerRequest& request, QHttpServerResponder& responder);
  bool Admits(const QHttpServerRequest& request) const;

  TSnapshot Snapshot;
  TPicture Strips;
  TPicture Overview;
  qint64 OverviewKey = 0;  // the picture OverviewPng holds
  QByteArray OverviewPng;
  std::unique_ptr<QHttpServer> Http;
  TGuardedTcpServer* Listener = nullptr;  // owned by Http once bound
  QHostAddress Bound;
  QString Token;
  QString Error;
};
