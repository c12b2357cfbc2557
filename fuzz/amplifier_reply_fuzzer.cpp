// Fuzzes the amplifier reply parser and the reads behind it over an
// amplifier that sends arbitrary bytes, in pieces of any size, and may vanish
// part-way: every read ends, replies keep their documented shapes, block and
// frame reads hand out exactly the bytes that came, and the value lists hold
// the values their texts give.
//
// Input: byte 0 the piece size, byte 1 after how many port reads the port
// fails (0: never; 255: it never opens), byte 2 a channel count, then a
// length-prefixed list of read operations and a length-prefixed text for the
// parsers; the rest is what the amplifier sends.
#include <QDateTime>
#include <cmath>

#include "amp/amplifier_link.h"
#include "amp/amplifier_report.h"
#include "fuzz/fuzz_support.h"
#include "support/UFloatList.h"

using fuzz::Check;

namespace {

class TFuzzClock : public TClock {
public:
  qint64 Now_ = 0;
  qint64 Milliseconds() override { return Now_; }
  quint32 TickCount() override { return quint32(Now_); }
  QDateTime Now() override { return QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addMSecs(Now_); }
  void Sleep(int ms) override { Now_ += std::max(ms, 0); }
};

struct TAmplifierScript {
  QByteArray Sends;
  int Piece = 1;
  int FailAfterReads = 0;  // 0: never
  bool NeverOpens = false;
};

// The amplifier's bytes arrive a piece at a time, when the link waits or writes.
class TFuzzPort : public TSerialPort {
public:
  explicit TFuzzPort(const TAmplifierScript& script) : Script(script) {}
  bool Open(int, int) override {
    Opened = !Script.NeverOpens;
    Failed = Script.NeverOpens;
    return Opened;
  }
  bool IsOpen() const override { return Opened; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void Purge() override { Pos = Arrived; }
  int Waiting() override { return Alive() ? int(Arrived - Pos) : 0; }
  bool WaitForBytes(int ms) override {
    if (Waiting() > 0) return true;
    if (Alive() && Arrived < Script.Sends.size()) {
      Arrive();
      return true;
    }
    Seams().Clock->Sleep(ms);
    return false;
  }
  QByteArray Read(int maxBytes) override {
    if (!Alive()) return {};
    if (Script.FailAfterReads > 0 && ++Reads >= Script.FailAfterReads) {
      Failed = true;
      return {};
    }
    const qsizetype n = std::min<qsizetype>(std::max(maxBytes, 0), Arrived - Pos);
    const QByteArray bytes = Script.Sends.mid(Pos, n);
    Pos += n;
    return bytes;
  }
  bool WriteByte(char byte) override {
    if (!Alive()) return false;
    if (byte == '\n') Arrive();
    return true;
  }
  bool Drain(int) override { return Alive(); }
  void Close() override { Opened = false; }
  bool HasError() const override { return Failed; }
  QString LastError() const override { return Failed ? QStringLiteral("gone") : QString(); }

  qsizetype Consumed() const { return Pos; }

private:
  bool Alive() const { return Opened && !Failed; }
  void Arrive() { Arrived = std::min<qsizetype>(Arrived + Script.Piece, Script.Sends.size()); }

  const TAmplifierScript& Script;
  bool Opened = false;
  bool Failed = false;
  int Reads = 0;
  qsizetype Pos = 0;
  qsizetype Arrived = 0;
};

class TFuzzPorts : public TSerialPorts {
public:
  TAmplifierScript Script;
  TFuzzPort* Last = nullptr;
  std::unique_ptr<TSerialPort> Create() override {
    auto port = std::make_unique<TFuzzPort>(Script);
    Last = port.get();
    return port;
  }
};

qint64 PieceValue(const QString& piece) {
  bool ok = false;
  const int v = piece.trimmed().toInt(&ok);
  return ok ? v : 0;
}

void CheckParsers(const QString& text, int channels) {
  const QStringList pieces = text.split(u',');
  TFloatList values;
  ParseAmplifierFrame(text, channels, values);
  const qsizetype pairs = (pieces.size() + 1) / 2;
  Check(values.Count() == std::clamp<qsizetype>(channels, 0, pairs), "frame value count");
  for (int i = 0; i < values.Count(); ++i) {
    const qint64 hi = PieceValue(pieces[2 * i]);
    const qint64 lo = 2 * i + 1 < pieces.size() ? PieceValue(pieces[2 * i + 1]) : 0;
    Check(values.Get(i) == float(double(hi * 256 + lo) * 0.00075 - 6.144), "frame value");
  }
  ParseGainReply(text, values);
  Check(values.Count() == pieces.size(), "gain value count");
  for (int i = 0; i < values.Count(); ++i)
    Check(values.Get(i) == float(double(PieceValue(pieces[i])) / 1024 + 1), "gain value");
  ParsePlantReply(text, values);
  Check(values.Count() == pieces.size(), "plant value count");
  for (int i = 0; i < values.Count(); ++i)
    Check(values.Get(i) == float(double(PieceValue(pieces[i])) / 1024 - 0.5), "plant value");
}

// A frame's text form: 18 numbers 0-255, each followed by a comma.
void CheckFrameText(const QString& text, const QByteArray& expected) {
  QString model;
  for (const char b : expected) model += QString::number(quint8(b)) + u',';
  Check(text == model, "frame bytes as text");
}

void RunOperations(const TAmplifierScript& script, const QByteArray& ops, int channels) {
  TFuzzPorts ports;
  ports.Script = script;
  TSeamOverride<TSerialPorts> serial(&TSeamSet::Serial, ports);
  TAmplifierLink link;
  link.CommLog = true;
  link.Port().Open(7, AmplifierBaudRate);
  // Until a line read or a port failure the bytes handed out can be told exactly.
  bool exact = script.FailAfterReads == 0 && !script.NeverOpens;
  qsizetype cursor = 0;
  const QByteArray& sent = script.Sends;
  for (const char op : ops) {
    const qint64 before = Seams().Clock->Milliseconds();
    const int arg = quint8(op) >> 3;
    switch (quint8(op) & 7) {
      case 0: {
        const QString line = link.ReadReplyLine(arg);
        Check(line.size() <= AmplifierLineMaxBytes, "line length");
        Check(!line.contains(u'\n') && !line.contains(u'\r'), "line breaks in a line");
        exact = false;
        break;
      }
      case 1: {
        const QString byte = link.ReadReplyByte(arg + 1);
        Check(byte.size() <= 1, "one byte");
        if (exact) {
          Check(byte.size() == (cursor < sent.size() ? 1 : 0), "a byte that came is read");
          if (!byte.isEmpty()) Check(byte[0] == QChar(quint8(sent[cursor++])), "the byte read");
        }
        break;
      }
      case 2: {
        const int count = arg * 3 - 8;
        const QString block = link.ReadReplyBlock(count, 20);
        Check(block.size() <= std::clamp(count, 0, 64), "block length");
        Check(!block.contains(QChar(0)) && !block.contains(QLatin1String("\r\n")), "block text");
        const int n = std::min(count, 64);
        if (exact && n > 0 && cursor + n <= sent.size()) {
          QByteArray bytes = sent.mid(cursor, n);
          if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
          if (const qsizetype crlf = bytes.indexOf("\r\n"); crlf >= 0) bytes.truncate(crlf);
          Check(block == QString::fromLatin1(bytes), "the block read");
          cursor += n;
        } else if (exact && n > 0) {
          Check(block.isEmpty(), "a block longer than what came");
        }
        break;
      }
      case 3:
      case 4: {
        const bool frame = (op & 7) == 4;
        // A frame read takes its first byte and gives up unless it is "S".
        qsizetype at = cursor;
        bool headed = true;
        if (exact && frame) {
          headed = at < sent.size() && sent[at] == 'S';
          if (at < sent.size()) ++at;
        }
        const QString text = frame ? link.ReadAmplifierFrame() : link.ReadSampleBytes(arg + 1);
        if (!text.isEmpty()) {
          TFloatList values;
          ParseAmplifierFrame(text, channels, values);
          Check(values.Count() == std::min(channels, 10), "values of a frame");
        }
        if (exact) {
          if (headed && at + AmplifierFrameDataBytes <= sent.size()) {
            CheckFrameText(text, sent.mid(at, AmplifierFrameDataBytes));
            at += AmplifierFrameDataBytes;
          } else {
            Check(text.isEmpty(), "a frame that never came");
          }
          cursor = at;
        }
        break;
      }
      case 5: {
        const QString gain = (op & 8) ? link.GetAmplifierGain() : link.GetAmplifierPlant();
        Check(gain.size() <= AmplifierBlockBytes, "gain block length");
        CheckParsers(gain, channels);
        exact = false;
        break;
      }
      case 6:
        link.StopAmplifier();
        exact = false;
        break;
      default:
        link.SendAmplifierCommand(QStringLiteral("About"));
        break;
    }
    // No read waits much longer than its time-outs, however the bytes come.
    Check(Seams().Clock->Milliseconds() - before <= 20000, "a read that does not end");
  }
  Check(ports.Last->Consumed() <= sent.size(), "bytes read that never came");
  Check(link.CommLines.size() <= AmplifierCommLogMaxLines + 1, "comm log bounded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  static TFuzzClock clock;
  TSeamOverride<TClock> clockSeam(&TSeamSet::Clock, clock);
  fuzz::TBytes in(data, size);
  TAmplifierScript script;
  script.Piece = 1 + in.Byte() % 64;
  const int fail = in.Byte();
  script.NeverOpens = fail == 255;
  script.FailAfterReads = fail == 255 ? 0 : fail;
  const int channels = in.Byte() % 12;
  const QByteArray ops = in.Piece(24);
  const QString text = QString::fromLatin1(in.Piece(128));
  script.Sends = in.Rest();

  CheckParsers(text, channels);
  RunOperations(script, ops, channels);

  // The settings report: the whole conversation, whatever comes back.
  TFuzzPorts ports;
  ports.Script = script;
  TSeamOverride<TSerialPorts> serial(&TSeamSet::Serial, ports);
  const QStringList report = AmplifierSettingsReport(7);
  Check(report.size() >= 30 && report.size() <= 53, "report length");
  Check(report.first().startsWith(QLatin1String("About: [")), "report begins with About");
  Check(report.last() == QLatin1String(" "), "report ends blank");
  return 0;
}
