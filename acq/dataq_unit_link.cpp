/*
 * Drives a unit's command mode: Send writes a command plus CR and logs it, Receive pulls waiting
 * bytes into the line reader or a raw buffer, and each command polls that against its own deadline
 * on the injected clock. Stop purges the port and waits out any stream, so it comes before the
 * other commands; Start reads raw bytes because binary data follows its echo.
 */
#include "acq/dataq_unit_link.h"

#include <algorithm>

#include "acq/simulated_seams.h"
#include "platform/seams.h"

namespace {
// Lines that are neither the echo nor the answer before a command gives up.
constexpr int MaxStrayLines = 16;
// Matched in raw bytes, since stream data may surround them.
const QByteArray StopEcho = "stop\r";
const QByteArray StartEcho = "start\r";
}  // namespace

TDataqUnitLink::TDataqUnitLink(TSerialPort& port, TMilliseconds clock)
    : Port(port), Clock(std::move(clock)) {}

bool TDataqUnitLink::PortFailed() {
  if (!Port.HasError()) return false;
  LastError = QStringLiteral("the port failed: %1").arg(Port.LastError());
  return true;
}

bool TDataqUnitLink::Send(const QByteArray& command) {
  History << command;
  // The CR ends the command; a failed write stops there, with the port's error text if it reports
  // one.
  for (const char c : command + '\r')
    if (!Port.WriteByte(c)) {
      if (!PortFailed()) LastError = QStringLiteral("\"%1\" could not be sent").arg(command);
      return false;
    }
  return true;
}

bool TDataqUnitLink::Receive(int ms, QByteArray* raw) {
  // A wait that reads nothing is not a failure: it returns true, and callers loop until their own
  // deadline runs out.
  if (Port.Waiting() == 0 && !Port.WaitForBytes(std::max(ms, 0))) return !PortFailed();
  const QByteArray bytes = Port.Read(4096);
  if (raw)
    *raw += bytes;
  else
    Lines.Feed(bytes);
  return !PortFailed();
}

bool TDataqUnitLink::Stop() {
  Port.Purge();
  Lines.Clear();
  if (!Send("stop")) return false;
  // Data already buffered comes first; in a stream of one element "stop\r"
  // could also be data, so the line must fall quiet after it.
  const qint64 deadline = Clock() + StopMs;
  QByteArray tail;
  qint64 lastByte = Clock();
  for (;;) {
    const qint64 now = Clock();
    if (tail.endsWith(StopEcho) && now - lastByte >= QuietMs) return true;
    if (now >= deadline) {
      LastError = tail.isEmpty()
                      ? QStringLiteral("no answer to \"stop\" within %1 ms").arg(StopMs)
                      : QStringLiteral("the unit did not stop streaming within %1 ms").arg(StopMs);
      return false;
    }
    QByteArray got;
    // Each wait is capped at QuietMs so the quiet test reruns soon; an empty read leaves lastByte
    // alone, letting quiet time accumulate.
    if (!Receive(int(std::min<qint64>(QuietMs, deadline - now)), &got)) return false;
    if (got.isEmpty()) continue;
    lastByte = Clock();
    // Five bytes suffice: "sto" followed by "p\r" in the next read still leaves "stop\r" when the
    // echo arrives split.
    tail = (tail + got).right(StopEcho.size());
  }
}

bool TDataqUnitLink::Exchange(const QByteArray& command) {
  Lines.Clear();
  if (!Send(command)) return false;
  const qint64 deadline = Clock() + ReplyMs;
  for (int stray = 0;;) {
    while (const std::optional<QByteArray> line = Lines.NextLine()) {
      if (*line == command) return true;
      // Leftover replies are skipped, but more than MaxStrayLines of them end the command.
      if (++stray > MaxStrayLines) {
        LastError = QStringLiteral("no echo of \"%1\" among the unit's replies").arg(command);
        return false;
      }
    }
    const qint64 left = deadline - Clock();
    if (left <= 0) {
      LastError = QStringLiteral("no echo of \"%1\" within %2 ms").arg(command).arg(ReplyMs);
      return false;
    }
    if (!Receive(int(left))) return false;
  }
}

std::optional<QString> TDataqUnitLink::Info(int n) {
  const QByteArray command = "info " + QByteArray::number(n);
  Lines.Clear();
  if (!Send(command)) return std::nullopt;
  const qint64 deadline = Clock() + ReplyMs;
  for (int stray = 0;;) {
    while (const std::optional<QByteArray> line = Lines.NextLine()) {
      if (const std::optional<QString> value = ParseDataqInfoReply(*line, n)) return value;
      // Breaking rather than returning lets the shared message below report it.
      if (++stray > MaxStrayLines) break;
    }
    const qint64 left = deadline - Clock();
    if (left <= 0 || stray > MaxStrayLines) {
      LastError = QStringLiteral("no answer to \"%1\"").arg(command);
      return std::nullopt;
    }
    if (!Receive(int(left))) return std::nullopt;
  }
}

bool TDataqUnitLink::ScanList(int position, quint16 word) {
  return Exchange("slist " + QByteArray::number(position) + ' ' + QByteArray::number(word));
}

bool TDataqUnitLink::ScanRate(int srate) {
  return Exchange("srate " + QByteArray::number(srate));
}

bool TDataqUnitLink::Binary() {
  return Exchange("bin");
}

bool TDataqUnitLink::Start(QByteArray& streamStart) {
  Lines.Clear();
  if (!Send("start")) return false;
  const qint64 deadline = Clock() + ReplyMs;
  QByteArray got;
  for (;;) {
    // Checked before each read so bytes already gathered count; everything after the echo is
    // handed back as raw stream data.
    if (const qsizetype at = got.indexOf(StartEcho); at >= 0) {
      streamStart = got.mid(at + StartEcho.size());
      return true;
    }
    const qint64 left = deadline - Clock();
    if (left <= 0) {
      LastError = QStringLiteral("no echo of \"start\" within %1 ms").arg(ReplyMs);
      return false;
    }
    if (!Receive(int(left), &got)) return false;
  }
}

QString QueryUnitSerialNumber(int comNumber) {
  // Its "stop" would end the recording of a program that has the unit open.
  if (!Seams().Processes->PortHolders(PortNode(comNumber)).isEmpty()) return {};
  std::unique_ptr<TSerialPort> port = Seams().Serial->Create();
  if (!port || !port->Open(comNumber, 115200)) return {};
  TClock& clock = *Seams().Clock;
  TDataqUnitLink link(*port, [&clock] { return clock.Milliseconds(); });
  std::optional<QString> serial;
  // Info is asked only after Stop succeeded, since a streaming unit would bury the answer in data.
  if (link.Stop()) serial = link.Info(6);
  port->Close();
  return serial ? *serial : QString();
}
