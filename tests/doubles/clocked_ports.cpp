/*
 * Two kinds of TSerialPorts that tie serial timing to a TManualClock. TChargedPort hands every
 * call to a real port, and when a wait for bytes runs out it moves the manual clock on by the
 * wait's length, but only while that clock is the one in Seams(). TClockedDevicePorts::TPort plays
 * a device: every call first pulls in the bytes the owner's Device function gives for the time
 * passed since the last pull, counted from the port's opening, and its waits move the clock a
 * millisecond at a time. Chunks and Every build such Device functions.
 */
#include "doubles/clocked_ports.h"

namespace {
class TChargedPort : public TSerialPort {
public:
  TChargedPort(std::unique_ptr<TSerialPort> real, TManualClock& clock)
      : Real(std::move(real)), Clock(clock) {}
  bool Open(int comNumber, int baudRate) override { return Real->Open(comNumber, baudRate); }
  bool OpenNode(const QString& node, int baudRate) override {
    return Real->OpenNode(node, baudRate);
  }
  bool IsOpen() const override { return Real->IsOpen(); }
  void SetDtr(bool on) override { Real->SetDtr(on); }
  void SetRts(bool on) override { Real->SetRts(on); }
  void Purge() override { Real->Purge(); }
  int Waiting() override { return Real->Waiting(); }
  bool WaitForBytes(int ms) override {
    if (Real->WaitForBytes(ms)) return true;
    // Bytes that came cost nothing; only a wait that ran out is charged.
    if (Seams().Clock == &Clock) Clock.Advance(ms);
    return false;
  }
  QByteArray Read(int maxBytes) override { return Real->Read(maxBytes); }
  bool WriteByte(char byte) override { return Real->WriteByte(byte); }
  bool Drain(int ms) override { return Real->Drain(ms); }
  void Close() override { Real->Close(); }
  bool HasError() const override { return Real->HasError(); }
  QString LastError() const override { return Real->LastError(); }

private:
  std::unique_ptr<TSerialPort> Real;
  TManualClock& Clock;
};
}  // namespace

std::unique_ptr<TSerialPort> TClockedRealPorts::Create() {
  return std::make_unique<TChargedPort>(Real.Create(), Clock);
}

class TClockedDevicePorts::TPort : public TSerialPort {
public:
  explicit TPort(TClockedDevicePorts& owner) : Owner(owner) {}
  // Opening resets the time base and sets Seen to -1, so the first pull asks for (-1, now] and
  // bytes at time 0 come at once; a failure from an earlier opening is forgotten.
  bool Open(int, int) override {
    Opened = true;
    Failed = false;
    OpenedAt = Owner.Clock.Milliseconds();
    Seen = -1;
    Pending.clear();
    return true;
  }
  bool IsOpen() const override { return Opened; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void Purge() override {
    // Pulling first drops the bytes already due as well, so they do not turn up on the next read.
    Pull();
    Pending.clear();
  }
  int Waiting() override {
    Pull();
    return int(Pending.size());
  }
  bool WaitForBytes(int ms) override {
    // With ms 0 the port looks once and never moves the clock; with ms 5 it moves the clock on by
    // at most 5 milliseconds.
    for (int waited = 0;; ++waited) {
      Pull();
      if (!Opened || Failed) return false;
      if (!Pending.isEmpty()) return true;
      if (waited >= ms) return false;
      Owner.Clock.Advance(1);
    }
  }
  QByteArray Read(int maxBytes) override {
    Pull();
    const QByteArray chunk = Pending.left(maxBytes);
    Pending.remove(0, chunk.size());
    return chunk;
  }
  bool WriteByte(char byte) override {
    Pull();
    if (!Opened || Failed) return false;
    Owner.Sent += byte;
    return true;
  }
  bool Drain(int) override { return Opened && !Failed; }
  void Close() override { Opened = false; }
  bool HasError() const override { return Failed; }
  QString LastError() const override { return Failed ? QStringLiteral("Peer gone") : QString(); }

private:
  // Takes in what the device has sent up to now.
  void Pull() {
    if (!Opened || Failed) return;
    const qint64 now = Owner.Clock.Milliseconds() - OpenedAt;
    // Once past FailAtMs, the port stays failed with nothing pending until it is opened again.
    if (Owner.FailAtMs >= 0 && now >= Owner.FailAtMs) {
      Failed = true;
      Pending.clear();
      return;
    }
    // Each pull asks only for the new interval (Seen, now], so no byte is given twice.
    if (now > Seen && Owner.Device) Pending += Owner.Device(Seen, now);
    Seen = now;
  }

  TClockedDevicePorts& Owner;
  bool Opened = false;
  bool Failed = false;
  qint64 OpenedAt = 0;
  qint64 Seen = -1;
  QByteArray Pending;
};

std::unique_ptr<TSerialPort> TClockedDevicePorts::Create() {
  return std::make_unique<TPort>(*this);
}

std::function<QByteArray(qint64, qint64)> TClockedDevicePorts::Chunks(
    QList<QPair<qint64, QByteArray>> chunks) {
  return [chunks](qint64 from, qint64 to) {
    QByteArray bytes;
    for (const auto& [at, chunk] : chunks)
      if (at > from && at <= to) bytes += chunk;
    return bytes;
  };
}

std::function<QByteArray(qint64, qint64)> TClockedDevicePorts::Every(
    qint64 periodMs, std::function<QByteArray(qint64 n)> nth) {
  return [periodMs, nth](qint64 from, qint64 to) {
    QByteArray bytes;
    // The first n is 0 before any pull, otherwise the first time after from. Example: period 10,
    // from 25 and to 40 give n 3 and 4, that is, times 30 and 40.
    for (qint64 n = from < 0 ? 0 : from / periodMs + 1; n * periodMs <= to; ++n) bytes += nth(n);
    return bytes;
  };
}
