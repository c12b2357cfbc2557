#pragma once
// Command mode of a DI-149 or DI-155 over a serial port: only the commands
// the maker documents for these two units can be sent, each waits for its
// echo, and every wait is bounded. Used on one thread at a time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "acq/dataq_replies.h"

class TSerialPort;

class TDataqUnitLink {
public:
  // Milliseconds of a monotonic clock; the link's time-outs run on it.
  using TMilliseconds = std::function<qint64()>;
  static constexpr int ReplyMs = 1000;
  // A streaming unit empties its buffer before it echoes "stop".
  static constexpr int StopMs = 3000;
  static constexpr int QuietMs = 100;

  TDataqUnitLink(TSerialPort& port, TMilliseconds clock);

  // Ends a stream a previous program may have left running and waits until
  // the line is quiet after the "stop" echo.
  bool Stop();
  std::optional<QString> Info(int n);
  bool ScanList(int position, quint16 word);
  bool ScanRate(int srate);
  bool Binary();
  // Sends "start"; once its echo came, the bytes that followed it (the
  // stream's first) are in streamStart.
  bool Start(QByteArray& streamStart);

  // What went wrong last, in words.
  QString Error() const { return LastError; }
  // Every command sent, in order (without the CR).
  QList<QByteArray> Sent() const { return History; }

private:
  bool Send(const QByteArray& command);
  bool Exchange(const QByteArray& command);
  // Reads what is waiting or arrives within ms; false once the port failed.
  bool Receive(int ms, QByteArray* raw = nullptr);
  bool PortFailed();

  TSerialPort& Port;
  TMilliseconds Clock;
  TDataqLineReader Lines;
  QList<QByteArray> History;
  QString LastError;
};

// The serial number a DI-149 or DI-155 on COM port comNumber gives to
// "info 6", asked after a "stop" (the unit may still be streaming); empty on
// any failure, and not asked at all while another program holds the port.
// The older family's serial-number query is never sent to these.
QString QueryUnitSerialNumber(int comNumber);
