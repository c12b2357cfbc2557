// dataq-unit-emu: a DATAQ DI-149 or DI-155 on a pty, optionally linked as COMn
// into the ports folder, until Ctrl-C. Every command it receives goes to
// standard error, the refused ones marked.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "platform/paths.h"
#include "tools/dataq_unit_emulator.h"
#include "tools/stop_signals.h"

namespace {
const char* const Name = "dataq-unit-emu";

// Prints the program name and the text, then exits with status 2, the status for bad options,
// whereas main returns 1 when the pty fails.
[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", Name, qPrintable(text));
  std::exit(2);
}

// An empty, non-numeric or negative value ends the program; 0 is accepted.
double Number(const QCommandLineParser& parser, const QCommandLineOption& option) {
  bool ok = false;
  const double value = parser.value(option).toDouble(&ok);
  if (!ok || value < 0)
    Fail(QStringLiteral("--%1 needs a number of 0 or more").arg(option.names()[0]));
  return value;
}

// "AT:REST", AT a byte offset.
std::pair<qint64, QString> Split(const QString& text, const QString& option) {
  // With no colon, indexOf gives -1 and left(-1) yields the whole text, which may still parse as a
  // number, so colon < 0 is checked on its own. "10:3" gives {10, "3"}.
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  bool ok = false;
  const qint64 at = text.left(colon).toLongLong(&ok);
  if (colon < 0 || !ok || at < 0)
    Fail(QStringLiteral("--%1 wants AT:..., not %2").arg(option, text));
  return {at, text.mid(colon + 1)};
}

// o is read by position and must follow the order of faultOptions in main: drop, insert,
// rate-factor, silent-after, unplug-after, streaming, di155-per-element.
TDataqUnitFaults ReadFaults(const QCommandLineParser& parser, const QList<QCommandLineOption>& o) {
  TDataqUnitFaults faults;
  for (const QString& drop : parser.values(o[0])) {
    const auto [at, rest] = Split(drop, QStringLiteral("drop"));
    bool ok = false;
    const int count = rest.toInt(&ok);
    if (!ok || count < 1) Fail(QStringLiteral("--drop wants AT:COUNT, not %1").arg(drop));
    faults.Drops << TDataqUnitFaults::TDrop{at, count};
  }
  for (const QString& insert : parser.values(o[1])) {
    const auto [at, rest] = Split(insert, QStringLiteral("insert"));
    // Requiring two hex characters per decoded byte rejects text that fromHex did not read as
    // whole pairs; "5:0d0a" inserts two bytes before stream offset 5.
    const QByteArray bytes = QByteArray::fromHex(rest.toLatin1());
    if (bytes.isEmpty() || bytes.size() * 2 != rest.size())
      Fail(QStringLiteral("--insert wants AT:HEXBYTES, not %1").arg(insert));
    faults.Inserts << TDataqUnitFaults::TInsert{at, bytes};
  }
  // Numeric faults that are not given keep the values TDataqUnitFaults starts with.
  if (parser.isSet(o[2])) faults.RateFactor = Number(parser, o[2]);
  if (parser.isSet(o[3])) faults.SilentAfterSeconds = Number(parser, o[3]);
  if (parser.isSet(o[4])) faults.UnplugAfterSeconds = Number(parser, o[4]);
  faults.StreamingAtOpen = parser.isSet(o[5]);
  faults.Di155SratePerElement = parser.isSet(o[6]);
  return faults;
}

QString Printable(const QString& text) {
  // Characters below 0x20 and from 0x7F up are written as \x and at least two lowercase hex
  // digits, so CR shows as \x0d; characters above 0xFF get more digits.
  QString out;
  for (const QChar c : text)
    out += c.unicode() < 0x20 || c.unicode() >= 0x7F
               ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
               : QString(c);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(Name);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Emulates a DATAQ DI-149 or DI-155 on a pseudo terminal, optionally linked as COMn into the "
      "ports folder ($TAVRIN_PORTS_DIR). Stream offsets count from the first byte after a start's "
      "echo.");
  parser.addHelpOption();
  const QCommandLineOption model("model", "149 or 155 (default 149).", "MODEL", "149");
  const QCommandLineOption com("com", "Link the pty as COMn into the ports folder.", "N");
  const QCommandLineOption serial("serial", "The info 6 answer (10 digits).", "DIGITS",
                                  "6112345601");
  const QList<QCommandLineOption> faultOptions = {
      {"drop", "Leave COUNT stream bytes out from offset AT (repeatable).", "AT:COUNT"},
      {"insert", "Put bytes in before stream offset AT (repeatable).", "AT:HEXBYTES"},
      {"rate-factor", "Pace scans at F times the set rate.", "F"},
      {"silent-after", "Go silent S seconds into streaming.", "S"},
      {"unplug-after", "Close the pty S seconds into streaming.", "S"},
      {"streaming", "Stream the power-up set-up from the start."},
      {"di155-per-element", "DI-155: srate per element, like the DI-149."}};
  parser.addOptions({model, com, serial});
  parser.addOptions(faultOptions);
  parser.process(app);

  // The value is checked first, so the mapping below sends only "155" to the second model.
  if (parser.value(model) != "149" && parser.value(model) != "155") Fail("--model is 149 or 155");
  const auto unitModel =
      parser.value(model) == "149" ? TDataqUnitModel::DI149 : TDataqUnitModel::DI155;
  // 0 stands for "no --com": the pty is then used without a link in the ports folder.
  int comNumber = 0;
  if (parser.isSet(com)) {
    bool ok = false;
    comNumber = parser.value(com).toInt(&ok);
    if (!ok || comNumber < 1) Fail("--com needs a number above 0");
  }
  const TDataqUnitFaults faults = ReadFaults(parser, faultOptions);

  TStopSignals stopSignals;

  TPty pty;
  if (!pty.Open() || (comNumber > 0 && !pty.LinkAs(PortsFolder(), comNumber))) {
    std::fprintf(stderr, "%s: %s\n", Name, qPrintable(pty.Error()));
    return 1;
  }
  // Run as a program of its own, it would otherwise be a process holding the unit's tty.
  if (!faults.StreamingAtOpen) pty.ReleaseSlave();
  TDataqUnitEmulator device(pty, unitModel, faults, parser.value(serial).toLatin1());
  if (comNumber > 0)
    std::printf("%s: DI-%s on %s, COM%d (in %s); Ctrl-C ends\n", Name,
                qPrintable(parser.value(model)), qPrintable(pty.SlavePath()), comNumber,
                qPrintable(PortsFolder()));
  else
    std::printf("%s: DI-%s on %s; Ctrl-C ends\n", Name, qPrintable(parser.value(model)),
                qPrintable(pty.SlavePath()));
  std::fflush(stdout);

  // Received() returns every record so far on each call, so shown keeps the count already printed
  // and only later records are written; the loop polls every 100 ms until a stop signal.
  qsizetype shown = 0;
  while (!stopSignals.WaitFor(100)) {
    const QList<TDataqUnitEmulator::TReceived> received = device.Received();
    for (; shown < received.size(); ++shown)
      std::fprintf(stderr, "%s: %s%s\n", Name, qPrintable(Printable(received[shown].Text)),
                   received[shown].Unknown ? "   <- refused (unknown to the protocol)" : "");
  }
  device.Stop();
  // The totals are read after Stop, so they no longer change while being printed.
  std::printf("%s: %lld commands (%lld refused), %d starts, %lld scans since the last start\n",
              Name, static_cast<long long>(device.Commands().size()),
              static_cast<long long>(device.UnknownCommands().size()), device.Starts(),
              static_cast<long long>(device.ScansSent()));
  return 0;
}
