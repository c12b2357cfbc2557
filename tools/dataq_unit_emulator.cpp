/*
 * Emulates a data-acquisition unit on a pty, with Run as the loop started from the constructor.
 * Bytes from the host are gathered into commands by Feed, checked by Parse and ParseLine against
 * the model and the current state, logged, and carried out by Execute, which usually echoes the
 * command. After a start, Pace sends binary scans at the rate derived from srate and the scan
 * list, and Disturb applies the configured byte drops and inserts by offset into the stream. The
 * scan list, srate, outputs and log are also read through the const accessors and are guarded by
 * Lock.
 */
#include "tools/dataq_unit_emulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
using TSteady = std::chrono::steady_clock;
// Receive's wait while no stream runs; StreamTickMs is used while streaming and keeping up, and 0
// while behind.
constexpr int IdleWaitMs = 20;
constexpr int StreamTickMs = 4;
// Pending stops growing at this length; later characters are dropped until a CR or NUL ends the
// command.
constexpr qsizetype MaxCommandBytes = 256;
// One send stops gathering scans once its batch reaches this many bytes; the remaining due scans
// go in later rounds.
constexpr qsizetype MaxBatchBytes = 4096;
// Positions from 7 up are refused for any model other than DI149.
constexpr int Di155ListLength = 7;
constexpr int MinSrate = 75;
constexpr int MaxSrate = 65535;

// False for empty text, so an empty digit string never counts as a number; each char goes through
// unsigned char so bytes above 127 are valid ctype input.
bool AllOf(const QByteArray& text, int (*test)(int)) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                        [test](char c) { return test((unsigned char)c) != 0; });
}

// Which input a list word reads, for the rule that each appears once; -1: may repeat.
int InputOf(quint16 word) {
  // EndOfList and 0x0008 give -1; a word whose low byte is 0x09, or the word 0x000A, gives that
  // low byte; any other word gives its low four bits. So 0x0309 and 0x0509 both give 9, and 0x0102
  // gives 2.
  if (word == TDataqUnitEmulator::EndOfList || word == 0x0008) return -1;
  if ((word & 0xFF) == 0x09 || word == 0x000A) return word & 0xFF;
  return word & 0xF;
}

// Converts fractional seconds to the clock's own duration, truncating any part below its tick.
TSteady::duration Seconds(double s) {
  return std::chrono::duration_cast<TSteady::duration>(std::chrono::duration<double>(s));
}
}  // namespace

TDataqUnitEmulator::TDataqUnitEmulator(TPty& pty, TDataqUnitModel model, TDataqUnitFaults faults,
                                       QByteArray serial, TClock clock)
    : TDeviceEmulator(pty),
      Model(model),
      Faults(std::move(faults)),
      Serial(std::move(serial)),
      Now(clock ? std::move(clock) : TClock([] { return TSteady::now(); })) {
  List.fill(EndOfList);
  // The list starts as the single entry 0x0000 with EndOfList everywhere after it.
  List[0] = 0x0000;
  // The stream begins before Run starts, so with StreamingAtOpen its time base is the moment of
  // construction.
  if (Faults.StreamingAtOpen) BeginStream();
  Start();
}

TDataqUnitEmulator::~TDataqUnitEmulator() {
  Stop();
}

QList<TDataqUnitEmulator::TReceived> TDataqUnitEmulator::Received() const {
  std::lock_guard lock(Lock);
  // Returns a copy made under Lock; Commands and UnknownCommands each work from one such copy.
  return Records;
}

QStringList TDataqUnitEmulator::Commands() const {
  QStringList texts;
  for (const TReceived& r : Received()) texts << r.Text;
  return texts;
}

QStringList TDataqUnitEmulator::UnknownCommands() const {
  QStringList texts;
  for (const TReceived& r : Received())
    if (r.Unknown) texts << r.Text;
  return texts;
}

QList<quint16> TDataqUnitEmulator::ScanList() const {
  std::lock_guard lock(Lock);
  return QList<quint16>(List.begin(), List.end());
}

int TDataqUnitEmulator::Srate() const {
  std::lock_guard lock(Lock);
  return SrateValue;
}

int TDataqUnitEmulator::DigitalOutputs() const {
  std::lock_guard lock(Lock);
  return Outputs;
}

void TDataqUnitEmulator::Run() {
  while (!StopRequested() && !Failed) {
    // The loop ends on a stop request or once Failed is set by a failed send or an unplug.
    const int wait = !StreamOn ? IdleWaitMs : Behind ? 0 : StreamTickMs;
    for (const char c : Receive(wait)) Feed(c);
    if (StreamOn && !Failed) Pace();
  }
}

// Commands end in CR, except the unechoed D and R ones and the older family's
// NUL-led query, which end when complete. A NUL always begins a new command.
void TDataqUnitEmulator::Feed(char c) {
  if (c == '\0') {
    // A NUL drops whatever was pending, logging it as unknown, and starts a new command holding
    // just the NUL.
    if (!Pending.isEmpty()) Log(Pending, true);  // cut short: never a whole command
    Pending = QByteArray(1, '\0');
    return;
  }
  if (c == '\r') {
    const QByteArray raw = Pending;
    Pending.clear();
    // A lone CR with nothing pending is neither logged nor dispatched.
    if (!raw.isEmpty()) Dispatch(raw, true);
    return;
  }
  if (Pending.size() < MaxCommandBytes) Pending += c;
  const bool led = Pending.startsWith('\0');
  const QByteArray rest = led ? Pending.mid(1) : Pending;
  // Dispatched without CR: "D" plus two characters, "R" plus one on DI155, or NUL followed by
  // "NZ". "D05" goes out on its third byte, while "R1" on DI149 waits for CR.
  const bool complete = (rest.size() == 3 && rest[0] == 'D') ||
                        (rest.size() == 2 && rest[0] == 'R' && Model == TDataqUnitModel::DI155) ||
                        (led && rest == "NZ");
  if (!complete) return;
  const QByteArray raw = Pending;
  Pending.clear();
  Dispatch(raw, false);
}

void TDataqUnitEmulator::Dispatch(const QByteArray& raw, bool byCr) {
  const std::optional<TCommand> command = Parse(raw, byCr);
  Log(raw, !command);
  // Every dispatched command is logged; once Hung is set by the silent fault, commands are still
  // logged but none is run or echoed.
  if (command && !Hung) Execute(*command, raw);
}

void TDataqUnitEmulator::Log(const QByteArray& raw, bool unknown) {
  QString text = QString::fromLatin1(raw);
  // Only a leading NUL is shown as the two characters \0; other bytes stay as Latin-1.
  if (text.startsWith(QChar(0))) text.replace(0, 1, QStringLiteral("\\0"));
  std::lock_guard lock(Lock);
  Records << TReceived{text, unknown};
}

std::optional<TDataqUnitEmulator::TCommand> TDataqUnitEmulator::Parse(const QByteArray& raw,
                                                                      bool byCr) const {
  using TKind = TCommand::TKind;
  const bool led = raw.startsWith('\0');
  const QByteArray body = led ? raw.mid(1) : raw;
  // The DI-149 documents no NUL lead; the DI-155 allows one before D and R.
  if (led && Model == TDataqUnitModel::DI149) return std::nullopt;
  if (body.size() == 3 && body[0] == 'D' && !byCr) {
    const QByteArray digits = body.mid(1);
    // Two hex digits are needed, the first being '0', and the text must come without CR: "D0A"
    // sets the outputs to 10. The final false turns the echo off.
    if (!AllOf(digits, isxdigit) || digits[0] != '0') return std::nullopt;
    return TCommand{TKind::Dout, digits.toInt(nullptr, 16), 0, false};
  }
  if (body == "R1") {
    // "R1" needs a CR on DI149 and must come without one on DI155; it is not echoed either.
    if (byCr != (Model == TDataqUnitModel::DI149)) return std::nullopt;
    return TCommand{TKind::Reset, 1, 0, false};
  }
  // All other commands are CR-ended lines with no NUL in front.
  if (led || !byCr) return std::nullopt;
  return ParseLine(body);
}

std::optional<TDataqUnitEmulator::TCommand> TDataqUnitEmulator::ParseLine(
    const QByteArray& body) const {
  using TKind = TCommand::TKind;
  const QList<QByteArray> parts = body.split(' ');
  // The line splits on single spaces, so a doubled, leading or trailing space leaves an empty part
  // and rejects the line.
  if (std::any_of(parts.begin(), parts.end(), [](const QByteArray& p) { return p.isEmpty(); }))
    return std::nullopt;
  const QByteArray& word = parts[0];
  const qsizetype arguments = parts.size() - 1;
  std::optional<int> a;
  std::optional<int> b;
  // Only the first two arguments are parsed; a line with more matches no branch, since each checks
  // its argument count.
  if (arguments >= 1) a = Number(parts[1]);
  if (arguments >= 2) b = Number(parts[2]);
  if (arguments >= 1 && !a) return std::nullopt;
  if (arguments >= 2 && !b) return std::nullopt;

  if (word == "info" && arguments == 1) {
    if (*a == 0 || *a == 1 || *a == 2 || *a == 6) return TCommand{TKind::Info, *a};
  } else if (word == "dout" && arguments == 1) {
    if (*a <= 0xF) return TCommand{TKind::Dout, *a};
  } else if (word == "reset" && arguments == 1) {
    if (*a == 1) return TCommand{TKind::Reset, 1};
  } else if (word == "stop" && arguments == 0) {
    return TCommand{TKind::Stop};
  } else if (StreamOn) {
    return std::nullopt;  // the rest would change a running stream
  } else if (word == "slist" && arguments == 2) {
    if (*a < ListPositions && WordFits(quint16(*b), *a)) return TCommand{TKind::Slist, *a, *b};
  } else if (word == "srate" && arguments == 1) {
    const bool perElement = Model == TDataqUnitModel::DI149 || Faults.Di155SratePerElement;
    // With srate per element, the floor is 75 times the entries before EndOfList, at least once: 4
    // entries allow 300 to 65535.
    const int lowest = MinSrate * (perElement ? std::max(1, ElementsInEffect()) : 1);
    if (*a >= lowest && *a <= MaxSrate) return TCommand{TKind::Srate, *a};
  } else if (arguments == 0 && (word == "bin" || word == "asc" || word == "float")) {
    return TCommand{word == "bin" ? TKind::Bin : word == "asc" ? TKind::Asc : TKind::Float};
  } else if (word == "start" && arguments == 0) {
    // start is accepted only in bin format.
    if (Format == TFormat::Bin) return TCommand{TKind::Start};
  }
  return std::nullopt;
}

std::optional<int> TDataqUnitEmulator::Number(const QByteArray& text) const {
  // Hex arguments of up to four digits after "x" count only once asc has set HexArguments, so
  // "x1F" is 31 after asc and refused before; decimals take up to five digits and at most 65535.
  if (text.startsWith('x')) {
    const QByteArray digits = text.mid(1);
    if (!HexArguments || digits.size() > 4 || !AllOf(digits, isxdigit)) return std::nullopt;
    return digits.toInt(nullptr, 16);
  }
  if (text.size() > 5 || !AllOf(text, isdigit)) return std::nullopt;
  const int value = text.toInt();
  if (value > 0xFFFF) return std::nullopt;
  return value;
}

bool TDataqUnitEmulator::WordFits(quint16 word, int position) const {
  if (word == EndOfList) return true;
  const bool di149 = Model == TDataqUnitModel::DI149;
  // EndOfList fits any position, while other models refuse positions from Di155ListLength up.
  if (!di149 && position >= Di155ListLength) return false;
  const int range = word >> 8;
  const bool known = word == 0x0008 || word == 0x000A ||
                     ((word & 0xFF) == 0x09 && range >= 1 && range <= 11) ||
                     (di149 ? word <= 0x0007 : (word & 0xF8F0) == 0 && (word & 0xF) <= 3);
  if (!known) return false;
  const int input = InputOf(word);
  // Words of the same input elsewhere in the list reject the write, unless the word may repeat or
  // goes to position 0, which clears the rest.
  if (input < 0 || position == 0) return true;  // writing position 0 clears the others
  std::lock_guard lock(Lock);
  for (int p = 0; p < ListPositions; ++p)
    if (p != position && InputOf(List[p]) == input) return false;
  return true;
}

int TDataqUnitEmulator::ElementsInEffect() const {
  std::lock_guard lock(Lock);
  // Counts the entries before the first EndOfList, which is ListPositions when there is none.
  return int(std::find(List.begin(), List.end(), EndOfList) - List.begin());
}

void TDataqUnitEmulator::Execute(const TCommand& command, const QByteArray& body) {
  using TKind = TCommand::TKind;
  // The reply is the command plus CR; info instead adds a space and the value, with the firmware
  // revision in hex for 2 and Serial for 6.
  QByteArray reply = body + '\r';
  switch (command.Kind) {
    case TKind::Info: {
      const QByteArray values[] = {"DATAQ", Model == TDataqUnitModel::DI149 ? "1490" : "1550",
                                   QByteArray::number(FirmwareRevision, 16)};
      reply = body + ' ' + (command.A == 6 ? Serial : values[command.A]) + '\r';
      break;
    }
    case TKind::Slist: {
      std::lock_guard lock(Lock);
      // Writing position 0 first resets every position to EndOfList, so a list is built from
      // position 0 upward.
      if (command.A == 0) List.fill(EndOfList);
      List[command.A] = quint16(command.B);
      break;
    }
    case TKind::Srate: {
      std::lock_guard lock(Lock);
      SrateValue = command.A;
      break;
    }
    case TKind::Bin:
      Format = TFormat::Bin;
      break;
    case TKind::Asc:
      Format = TFormat::Asc;
      // Nothing in Execute sets HexArguments back, so hex arguments stay allowed even after bin or
      // float.
      HexArguments = true;
      break;
    case TKind::Float:
      Format = TFormat::Float;
      break;
    case TKind::Start:
      // The time base begins before the echo: a host that has read the echo
      // finds the stream's clock running.
      BeginStream();
      ++StartCount;
      break;
    case TKind::Stop:
      // Every scan due up to now is sent before the stream ends, ahead of the echo.
      if (StreamOn) SendAllDue(Now());
      StreamOn = false;
      break;
    case TKind::Dout: {
      std::lock_guard lock(Lock);
      Outputs = command.A;
      break;
    }
    case TKind::Reset:
      // Only the counter passed to ScanBytes restarts; Scans and the stream's pacing go on.
      CounterScans = 0;
      break;
  }
  // A failed echo sets Failed, which ends Run's loop.
  if (command.Echo && !Failed && !Send(reply)) Failed = true;
}

void TDataqUnitEmulator::BeginStream() {
  {
    std::lock_guard lock(Lock);
    Active.clear();
    // Active is the list up to its first EndOfList, fixed for the whole stream; later slist
    // commands are refused while the stream runs.
    for (const quint16 word : List) {
      if (word == EndOfList) break;
      Active << word;
    }
    PaceRate = ScanRate(Model, SrateValue, int(Active.size()), Faults.Di155SratePerElement);
  }
  StreamStart = Now();
  StartTicks = StreamStart.time_since_epoch().count();
  // The stream byte offsets used by Disturb and the scan count start again at 0 with each start.
  StreamBytes = 0;
  Scans = 0;
  Behind = false;
  StreamOn = true;
}

bool TDataqUnitEmulator::SendDue(TSteady::time_point until) {
  const double seconds = std::chrono::duration<double>(until - StreamStart).count();
  // The small addend keeps a whole number of scans whole despite rounding.
  const qint64 due =
      seconds <= 0 ? 0 : qint64(std::floor(seconds * PaceRate * Faults.RateFactor + 1e-9));
  const qint64 first = Scans;
  QByteArray batch;
  qint64 scan = first;
  // Scans are added until due is reached or the batch reaches MaxBatchBytes; each gets the counter
  // value CounterScans plus its offset in the batch.
  for (; scan < due && batch.size() < MaxBatchBytes; ++scan)
    batch += ScanBytes(Model, Active, scan, CounterScans + (scan - first));
  if (scan == first) return true;
  if (!Send(Disturb(batch))) {
    Failed = true;
    return true;
  }
  CounterScans += scan - first;
  Scans = scan;
  // True once caught up, or when nothing was due or the send failed; false when the batch limit
  // cut it short, which Pace keeps as Behind.
  return scan >= due;
}

void TDataqUnitEmulator::SendAllDue(TSteady::time_point until) {
  // Sends batch after batch until caught up to until, a send fails or a stop is requested.
  while (!Failed && !StopRequested() && !SendDue(until)) {
  }
}

// Scans due so far, up to the moment a fault ends the stream.
void TDataqUnitEmulator::Pace() {
  const TSteady::time_point now = Now();
  const double unplug = Faults.UnplugAfterSeconds;
  const double silent = Faults.SilentAfterSeconds;
  // A negative fault time turns that fault off; unplug is checked first, so it wins when both
  // times have passed. Scans are sent only up to the fault's moment, not up to now.
  if (unplug >= 0 && now >= StreamStart + Seconds(unplug)) {
    SendAllDue(StreamStart + Seconds(unplug));
    StreamOn = false;
    Failed = true;
    // Failed ends Run after the pty is gone, while Hung below keeps Run reading and logging
    // commands but running none.
    Vanish();
  } else if (silent >= 0 && now >= StreamStart + Seconds(silent)) {
    SendAllDue(StreamStart + Seconds(silent));
    StreamOn = false;
    Hung = true;
  } else {
    Behind = !SendDue(now);
  }
}

QByteArray TDataqUnitEmulator::Disturb(const QByteArray& bytes) {
  // With no faults, the bytes only advance the stream offset.
  if (Faults.Drops.isEmpty() && Faults.Inserts.isEmpty()) {
    StreamBytes += bytes.size();
    return bytes;
  }
  QByteArray out;
  for (const char byte : bytes) {
    // Offsets count the undisturbed stream, before drops and inserts; an insert goes before the
    // byte at its offset, even when that byte is dropped. A drop {10, 3} leaves out bytes 10, 11
    // and 12.
    const qint64 at = StreamBytes++;
    for (const TDataqUnitFaults::TInsert& insert : Faults.Inserts)
      if (insert.AtByte == at) out += insert.Bytes;
    const bool dropped = std::any_of(Faults.Drops.begin(), Faults.Drops.end(), [at](const auto& d) {
      return at >= d.AtByte && at < d.AtByte + d.Count;
    });
    if (!dropped) out += byte;
  }
  return out;
}
