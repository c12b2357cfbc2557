// Fuzzes the DI-149/DI-155 command link and its reply parser over a unit that
// answers with arbitrary bytes, in pieces of any size: every exchange ends
// within its time-out, answers are short and printable, lines never hold a
// CR or exceed their bound, and nothing but a documented command is sent.
//
// Input: byte 0 the piece size, byte 1 the number of operations, then one
// byte per operation; the rest is what the unit sends.
#include <QDateTime>
#include <QRegularExpression>

#include "acq/dataq_unit_link.h"
#include "fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

class TFuzzPort : public TSerialPort {
public:
  TFuzzPort(const QByteArray& sends, int piece, qint64& clock)
      : Sends(sends), Piece(piece), Clock(clock) {}
  bool Open(int, int) override { return true; }
  bool IsOpen() const override { return true; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void Purge() override { Pos = Arrived; }
  int Waiting() override { return int(Arrived - Pos); }
  bool WaitForBytes(int ms) override {
    if (Waiting() > 0) return true;
    if (Arrived < Sends.size()) {
      Arrived = std::min<qsizetype>(Arrived + Piece, Sends.size());
      Clock += 1;
      return true;
    }
    Clock += std::max(ms, 1);
    return false;
  }
  QByteArray Read(int maxBytes) override {
    const qsizetype n = std::min<qsizetype>(std::max(maxBytes, 0), Arrived - Pos);
    const QByteArray bytes = Sends.mid(Pos, n);
    Pos += n;
    return bytes;
  }
  bool WriteByte(char) override { return true; }
  bool Drain(int) override { return true; }
  void Close() override {}
  bool HasError() const override { return false; }
  QString LastError() const override { return {}; }

private:
  const QByteArray& Sends;
  int Piece;
  qint64& Clock;
  qsizetype Pos = 0;
  qsizetype Arrived = 0;
};

void CheckValue(const std::optional<QString>& value) {
  if (!value) return;
  Check(!value->isEmpty() && value->size() <= 32, "answer length");
  for (const QChar c : *value) Check(c.unicode() > 0x20 && c.unicode() < 0x7F, "answer printable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) return 0;
  const int piece = 1 + data[0] % 64;
  const std::size_t opCount = std::min<std::size_t>(data[1] % 16, size - 2);
  const std::uint8_t* ops = data + 2;
  const QByteArray sends(reinterpret_cast<const char*>(ops + opCount),
                         qsizetype(size - 2 - opCount));

  // The reply parser on its own, over the whole input cut into pieces.
  TDataqLineReader reader;
  for (qsizetype at = 0; at < sends.size(); at += piece) {
    reader.Feed(QByteArrayView(sends).sliced(at, std::min<qsizetype>(piece, sends.size() - at)));
    while (const std::optional<QByteArray> line = reader.NextLine()) {
      Check(line->size() <= TDataqLineReader::MaxLineBytes, "line length");
      Check(!line->contains('\r'), "CR in a line");
      for (int n = 0; n <= 6; ++n) CheckValue(ParseDataqInfoReply(*line, n));
      const int revision = ParseDataqRevision(QString::fromLatin1(*line));
      Check(revision >= -1 && revision <= 255, "revision range");
    }
  }
  Check(reader.Rest().size() <= TDataqLineReader::MaxLineBytes, "partial line length");

  // The link over a unit that says what the input says.
  qint64 clock = 0;
  TFuzzPort port(sends, piece, clock);
  TDataqUnitLink link(port, [&clock] { return clock; });
  for (std::size_t i = 0; i < opCount; ++i) {
    const qint64 before = clock;
    const int arg = ops[i] >> 3;
    QByteArray streamStart;
    switch (ops[i] & 7) {
      case 0:
        link.Stop();
        break;
      case 1:
        CheckValue(link.Info(arg % 7));
        break;
      case 2:
        link.ScanList(arg % 11, quint16(arg * 257));
        break;
      case 3:
        link.ScanRate(75 + arg * 1000);
        break;
      case 4:
        link.Binary();
        break;
      default:
        if (link.Start(streamStart)) Check(sends.contains("start\r"), "start without its echo");
        break;
    }
    // Each exchange is bounded by its time-out (and one slice of waiting beyond it).
    Check(clock - before <= TDataqUnitLink::StopMs + TDataqUnitLink::QuietMs + 2 * 8192,
          "exchange time");
  }
  static const QRegularExpression documented(
      QStringLiteral("^(stop|bin|start|info [0-6]|slist (10|[0-9]) [0-9]{1,5}|srate [0-9]{1,5})$"));
  for (const QByteArray& command : link.Sent())
    Check(documented.match(QString::fromLatin1(command)).hasMatch(), "undocumented command");
  return 0;
}
