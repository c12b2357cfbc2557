#pragma once
// The status page under test: a server on fixed snapshots and pictures, and a
// plain HTTP/1.1 client over a real loopback socket that sends exactly the
// bytes a test gives (bad requests included) and reads one answer at a time.
// Server and client share this thread: every wait lets the event loop run.

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QMap>
#include <QTcpSocket>
#include <QTimeZone>
#include <cmath>
#include <limits>

#include "app/status_server.h"
#include "common/wait_for.h"
#include "doubles/fakes.h"

struct THttpReply {
  int Status = 0;                        // 0: no answer came
  QMap<QByteArray, QByteArray> Headers;  // names in lower case
  QByteArray Body;
};

class THttpClient {
public:
  bool Connect(quint16 port) {
    Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return ProcessEventsUntil([this] {
             return Socket.state() == QAbstractSocket::ConnectedState ||
                    Socket.state() == QAbstractSocket::UnconnectedState;
           }) &&
           Socket.state() == QAbstractSocket::ConnectedState;
  }

  // Sends the pieces one after the other, each on the wire before the next.
  void Send(const QList<QByteArray>& pieces) {
    for (const QByteArray& piece : pieces) {
      Socket.write(piece);
      ProcessEventsUntil([this] { return Socket.bytesToWrite() == 0 || IsClosed(); });
    }
  }

  // One answer; HEAD answers carry a length but no body.
  THttpReply Read(bool head = false) {
    THttpReply reply;
    qsizetype end = -1;
    qint64 length = 0;
    ProcessEventsUntil([&] {
      Pending += Socket.readAll();
      if (end < 0) {
        end = Pending.indexOf("\r\n\r\n");
        if (end >= 0) length = ParseHead(Pending.left(end), reply);
      }
      if (end >= 0 && (head || Pending.size() >= end + 4 + length)) return true;
      return IsClosed() && Socket.bytesAvailable() == 0;
    });
    if (end < 0) return {};
    const qsizetype bodySize = head ? 0 : qMin<qint64>(length, Pending.size() - end - 4);
    reply.Body = Pending.mid(end + 4, bodySize);
    Pending.remove(0, end + 4 + bodySize);
    return reply;
  }

  THttpReply Ask(const QByteArray& request, bool head = false) {
    Send({request});
    return Read(head);
  }

  bool IsClosed() const { return Socket.state() == QAbstractSocket::UnconnectedState; }
  bool WaitClosed() {
    return ProcessEventsUntil([this] {
      Pending += Socket.readAll();
      return IsClosed();
    });
  }
  QByteArray Unread() const { return Pending; }

private:
  static qint64 ParseHead(const QByteArray& head, THttpReply& reply) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    reply.Status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) {
        reply.Headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
      }
    }
    return reply.Headers.value("content-length", "0").toLongLong();
  }

  QTcpSocket Socket;
  QByteArray Pending;
};

// A request as a browser on this machine would send it.
inline QByteArray Request(const QByteArray& method, const QByteArray& target,
                          const QByteArray& moreHeaders = {}) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + moreHeaders + "\r\n";
}

inline QImage FilledPicture(int width, int height, QRgb colour) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

inline TRunStatus FixedRunStatus() {
  TRunStatus s;
  s.Name = "bean12";
  s.Device = "DI-158 (COM3)";
  s.State = TRunState::Recording;
  s.ElapsedSeconds = 3725.5;
  s.RemainingSeconds = 1800.25;
  s.PointsStored = 372550;
  s.PointsRequested = 552600;
  s.MeasuredRateHz = 99.98;
  s.SetRateHz = 100;
  s.DiskBytesLeft = 123456789012;
  s.ChannelCount = 4;
  s.LastVolts = {0.125, -1.5, std::numeric_limits<double>::quiet_NaN(), 4.75};
  s.Gaps = {{12.5, 0.75, 75, "overrun", false}, {600, 3, 300, "device lost", true}};
  s.Marks = {{30, "plant watered"}, {95.5, "probe 2"}};
  s.StartedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 250), QTimeZone(7200));
  return s;
}

class TStatusServerTest : public ::testing::Test {
protected:
  TRunStatus Status = FixedRunStatus();
  QImage StripsPicture = FilledPicture(320, 200, qRgb(200, 0, 0));
  QImage OverviewPicture = FilledPicture(640, 120, qRgb(0, 0, 200));
  int Snapshots = 0;
  int StripsDrawn = 0;
  int OverviewsDrawn = 0;
  TFixedSystemFacts Facts;
  TSeamOverride<TSystemFacts> UseFacts{&TSeamSet::System, Facts};
  QLocale SavedLocale;

  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(SavedLocale); }

  std::unique_ptr<TStatusServer> NewServer() {
    return std::make_unique<TStatusServer>(
        [this] {
          ++Snapshots;
          return Status;
        },
        [this] {
          ++StripsDrawn;
          return StripsPicture;
        },
        [this] {
          ++OverviewsDrawn;
          return OverviewPicture;
        });
  }

  // A server listening on a free port of bind.
  std::unique_ptr<TStatusServer> Started(const QHostAddress& bind) {
    auto server = NewServer();
    EXPECT_TRUE(server->Start(bind, 0)) << server->LastError().toStdString();
    return server;
  }

  // One request on a fresh connection.
  static THttpReply Fetch(const TStatusServer& server, const QByteArray& request,
                          bool head = false) {
    THttpClient client;
    if (!client.Connect(server.Port())) return {};
    return client.Ask(request, head);
  }
};
