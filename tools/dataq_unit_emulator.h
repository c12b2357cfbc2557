#pragma once
// A DATAQ DI-149 or DI-155 on a pty, speaking the instrument's own lower-case
// protocol as the project's protocol facts describe it, with fault knobs for
// the host driver's tests.
//
// Commands end in CR and are echoed as received, CR after. "info n" answers
// "info n <value>": 0 DATAQ, 1 1490 / 1550, 2 65, 6 the serial. Unechoed:
// "Dhh" (no CR) and "R1" (CR on the DI-149; on the DI-155 no CR, and both may
// be led by a NUL there). Decimal arguments (up to 5 digits, 0..65535) always,
// "x"-hex ones (up to 4 digits) from the first "asc" on, for the emulator's
// life: the documents keep the set-up.
//
// Where the documents leave the unit's behaviour open, the emulator refuses:
// the command is not echoed, has no effect, and is listed in UnknownCommands
// beside the unknown words and the older family's NUL "N" "Z" (never
// answered). Refused are: malformed arguments (one space between words), hex
// before "asc", "info" 3 to 5 (factory only), a list word outside the model's
// table (rate range 1..11; DI-155 analog 0x0g0k with k 0..3), a DI-155 word
// other than 0xFFFF at positions 7..10, an analog, rate or counter input that
// already sits at another position, srate outside its bounds for the list in
// effect when it arrives (the old value stays), "start" in asc or float mode
// (only the binary stream is modelled), and slist, srate, bin, asc, float and
// start while streaming. A bare CR is no command and is not logged.
//
// The stream: scans of the list in effect at "start" (from position 0 to the
// first 0xFFFF), each word two bytes low byte first, bit 0 clear in the
// scan's first byte and set in every other one. Scans are due at whole
// multiples of 1/ScanRate() after the start (taken just before its echo goes
// out), or the opening for StreamingAtOpen; what is due goes
// out every few ms, in batches of whole scans. A host that falls behind gets
// the backlog in a burst: nothing is lost (a real unit's overflow is
// undocumented). Commands answered while streaming (info, dout, reset) go
// between whole scans; "stop" sends what is due, then "stop" CR.
//
// The signal of scan s (0 = the first after a start, or at open):
//   DI-149 analog at list position e: Di149Counts(s, e), with the digital
//     inputs' D1 D0 (DigitalInputs(s)) in every analog word;
//   DI-155 analog channel k at gain code g: Di155Counts(s, k, g);
//   digital input port: DigitalInputs(s);  rate input: RateCounts(s);
//   counter: scans generated since the last "reset 1" / "R1" (or power-up),
//     over all starts, mod 16384: one DI3 pulse per scan.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "tools/device_emulator.h"

enum class TDataqUnitModel { DI149, DI155 };

struct TDataqUnitFaults {
  struct TDrop {
    qint64 AtByte = 0;  // stream byte offset (0 = first data byte after a start's echo)
    int Count = 0;      // bytes left out
  };
  struct TInsert {
    qint64 AtByte = 0;  // stray bytes put in before that stream byte
    QByteArray Bytes;
  };
  // Offsets count the undisturbed stream, anew at every start.
  QList<TDrop> Drops;
  QList<TInsert> Inserts;
  double RateFactor = 1;  // scans paced at this factor times the rate srate sets
  // >= 0: after this many seconds of streaming (since the last start) the unit
  // hangs for good: no more bytes; commands are still read and logged, never answered.
  double SilentAfterSeconds = -1;
  // >= 0: after this many seconds of streaming the pty master closes (unit
  // pulled): the host reads EOF; bytes it had not read yet may be lost with it.
  double UnplugAfterSeconds = -1;
  // Streams the power-up list (analog 0, srate 7500, bin) before the host sends
  // anything, as if an earlier program left it running; Starts() stays 0.
  bool StreamingAtOpen = false;
  // DI-155 only: srate paced per element like the DI-149 (the other reading of
  // the documents); default is the DI-155 document's total throughput.
  bool Di155SratePerElement = false;
};

class TDataqUnitEmulator : public TDeviceEmulator {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int ListPositions = 11;
  static constexpr quint16 EndOfList = 0xFFFF;
  static constexpr int PowerUpSrate = 7500;
  static constexpr int FirmwareRevision = 0x65;

  // Starts the unit at once. clock: the time pacing and the fault timers read
  // (default steady_clock::now), so a test can step it by hand.
  TDataqUnitEmulator(TPty& pty, TDataqUnitModel model, TDataqUnitFaults faults = {},
                     QByteArray serial = "6112345601", TClock clock = {});
  ~TDataqUnitEmulator() override;

  struct TReceived {
    QString Text;  // without its CR; a leading NUL shown as "\0"
    bool Unknown = false;
  };
  // Every command received, in order; thread-safe like the calls below.
  QList<TReceived> Received() const;
  QStringList Commands() const;
  // The refused ones (see above), including the older family's NUL "N" "Z"
  // and anything a NUL cut short.
  QStringList UnknownCommands() const;
  qint64 ScansSent() const { return Scans; }  // whole scans generated since the last start
  int Starts() const { return StartCount; }   // start commands obeyed
  // When the last start's scan 0 was due, on the emulator's clock.
  std::chrono::steady_clock::time_point LastStart() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(StartTicks));
  }
  bool Streaming() const { return StreamOn; }
  QList<quint16> ScanList() const;  // all 11 positions
  int Srate() const;
  int DigitalOutputs() const;  // the last dout / Dhh value

  // DI-149: the 12-bit count (-2048..2047) of list position `element` in scan
  // `scan`: ((scan * 7 + element * 500) mod 4096) - 2048, the full code range
  // (the real unit's 10-bit steps are calibration, not layout).
  static int Di149Counts(qint64 scan, int element);
  // DI-155: the input of analog channel 0..3 in volts, a ramp in 1 mV steps
  // within +-2.4 V so no gain clips: (((scan * 37 + channel * 1201) mod 4801) - 2400) / 1000.
  static double Di155Volts(qint64 scan, int channel);
  // The DI-155's 14-bit count at gain code 0..7: round(volts * GainFactor * 8192 / 50), clamped.
  static int Di155Counts(qint64 scan, int channel, int gainCode);
  static int GainFactor(int gainCode);    // 1, 2, 4, 5, 8, 10, 16, 20
  static int DigitalInputs(qint64 scan);  // D3..D0 = (scan + 3) mod 16
  static int RateCounts(qint64 scan);     // (scan * 11 + 5000) mod 16384
  // Scans a second for srate with `elements` in the list: the DI-149 (and the
  // DI-155 when perElement) 750000 / srate; the DI-155 750000 / srate / elements.
  static double ScanRate(TDataqUnitModel model, int srate, int elements, bool perElement = false);
  // The bytes of scan `scan` of the list `words` (the elements in effect).
  static QByteArray ScanBytes(TDataqUnitModel model, const QList<quint16>& words, qint64 scan,
                              qint64 counter = 0);

protected:
  void Run() override;

private:
  enum class TFormat { Bin, Asc, Float };
  struct TCommand {
    enum class TKind { Info, Slist, Srate, Bin, Asc, Float, Start, Stop, Dout, Reset };
    TKind Kind;
    int A = 0;
    int B = 0;
    bool Echo = true;
  };

  void Feed(char c);
  void Dispatch(const QByteArray& raw, bool byCr);
  void Log(const QByteArray& raw, bool unknown);
  std::optional<TCommand> Parse(const QByteArray& raw, bool byCr) const;
  std::optional<TCommand> ParseLine(const QByteArray& body) const;
  std::optional<int> Number(const QByteArray& text) const;
  bool WordFits(quint16 word, int position) const;
  int ElementsInEffect() const;
  void Execute(const TCommand& command, const QByteArray& body);
  void BeginStream();
  // Sends scans due by `until`, at most one batch; true when none is left due.
  bool SendDue(std::chrono::steady_clock::time_point until);
  void SendAllDue(std::chrono::steady_clock::time_point until);
  void Pace();
  QByteArray Disturb(const QByteArray& bytes);

  const TDataqUnitModel Model;
  const TDataqUnitFaults Faults;
  const QByteArray Serial;
  const TClock Now;

  mutable std::mutex Lock;  // guards the members up to Outputs
  QList<TReceived> Records;
  std::array<quint16, ListPositions> List{};
  int SrateValue = PowerUpSrate;
  int Outputs = 0;

  QByteArray Pending;
  TFormat Format = TFormat::Bin;
  bool HexArguments = false;
  bool Hung = false;
  bool Failed = false;
  bool Behind = false;
  QList<quint16> Active;
  double PaceRate = 0;
  std::chrono::steady_clock::time_point StreamStart;
  qint64 StreamBytes = 0;
  qint64 CounterScans = 0;
  std::atomic<qint64> Scans{0};
  std::atomic<int> StartCount{0};
  std::atomic<std::chrono::steady_clock::rep> StartTicks{0};
  std::atomic<bool> StreamOn{false};
};
