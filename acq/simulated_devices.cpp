/*
 * Turns an ini text into a list of simulated devices plus an error text with one line per problem,
 * and keeps one process-wide current list behind accessors. TParser walks the lines from
 * ReadIniLines once: a section header closes the previous device and opens a new one, entries fill
 * the open device, and EndSection decides whether that device is kept. A problem never stops the
 * parse; it becomes a line "source, line n: what", and the rest of the text is still read.
 * LoadSimulatedDevices checks the file and its size before parsing. The setters replace the
 * current set; if none has run, the first read loads the file named by $TAVRIN_SIMULATE.
 */
#include "acq/simulated_devices.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "acq/models.h"
#include "platform/file_check.h"
#include "platform/ini_lines.h"

namespace {

// Offending text as it appears in an error line: short and printable, whatever the file held.
QString Shown(const QString& text) {
  // Only the first 40 characters are shown, and each non-printable one becomes '?', so control
  // characters from the file cannot garble the error line; a 50-character text shows its first 40
  // characters followed by "...".
  QString s = text.left(40);
  for (QChar& c : s)
    if (!c.isPrint()) c = u'?';
  if (text.size() > 40) s += QStringLiteral("...");
  return u'"' + s + u'"';
}

// Accepts a finite number of zero or more seconds, with surrounding blanks; "-1", "inf", "nan" and
// a text that is no number give nullopt.
std::optional<double> ParseSeconds(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

// Holds the state of one parse, so each instance serves a single Run: Result only grows.
class TParser {
public:
  explicit TParser(QString source) : Source(std::move(source)) {}

  TSimulatedDevicesLoad Run(const QString& text) {
    static constexpr TIniSyntax Syntax{u";#", true, false};
    for (const TIniLine& line : ReadIniLines(text, Syntax)) {
      // LineNo is set before the line is handled, so every Problem raised for it names this line.
      LineNo = line.Number;
      Line(line);
    }
    // The last section has no following header to close it; without this call the final device
    // would never be judged or kept.
    EndSection();
    return Result;
  }

private:
  // The separator goes only between lines, so Error stays empty for a clean text and has no
  // trailing newline.
  void Problem(const QString& what) {
    if (!Result.Error.isEmpty()) Result.Error += u'\n';
    Result.Error += QStringLiteral("%1, line %2: %3").arg(Source).arg(LineNo).arg(what);
  }

  void Line(const TIniLine& line) {
    if (line.Kind == TIniLine::Section) {
      Section(line.Text.toString());
      return;
    }
    if (line.Kind == TIniLine::NoEntry) {
      Problem(Shown(line.Text.toString()) + QStringLiteral(" is not a key=value entry; ignored"));
      return;
    }
    // Entries before the first header are reported; entries of a rejected section are dropped
    // quietly, since its header already produced an error.
    if (!InSection) {
      if (!Skipping) Problem(QStringLiteral("entry outside a [COMn] section; ignored"));
      return;
    }
    Entry(line.Name.toString(), line.Value.toString());
  }

  void Section(const QString& line) {
    // The previous section is judged first, so its verdict comes before this header's own
    // problems. Skipping is set before any check, so each early return below leaves this section
    // rejected.
    EndSection();
    Skipping = true;
    // The whole line must be the header, with blanks allowed inside the brackets and 1 to 5
    // digits: "[ com07 ]" gives 7, "[COM0]" gives 0 and fails the test below, and "[COM123456]"
    // does not match.
    static const QRegularExpression form(QStringLiteral("^\\[\\s*COM([0-9]{1,5})\\s*\\]$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(line);
    const int com = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (com <= 0) {
      Problem(Shown(line) + QStringLiteral(" is not a port section such as [COM3]; its entries "
                                           "are ignored"));
      return;
    }
    // Only devices already kept are compared, so a first COMn section that EndSection rejected
    // does not block a later one.
    for (const TSimulatedDevice& d : Result.Devices)
      if (d.ComNumber == com) {
        Problem(QStringLiteral("COM%1 appears twice; the second section is ignored").arg(com));
        return;
      }
    // A fresh device, so nothing from the previous section carries over.
    Current = TSimulatedDevice{};
    Current.ComNumber = com;
    // Kept so that EndSection reports this section's verdict at its header line.
    SectionLine = LineNo;
    InSection = true;
    Skipping = false;
  }

  void EndSection() {
    if (!InSection) return;
    InSection = false;
    const int line = LineNo;
    LineNo = SectionLine;
    // The checks below run in order and only the first one that fails is reported; a device that
    // passes them all is kept.
    Current.ModelId = ModelIdFromName(Current.Model);
    if (Current.Model.isEmpty())
      Problem(QStringLiteral("COM%1 has no Model; the device is ignored").arg(Current.ComNumber));
    else if (Current.ModelId.isEmpty() || IsDemoModel(Current.ModelId))
      Problem(QStringLiteral("COM%1: unknown model %2; the device is ignored")
                  .arg(Current.ComNumber)
                  .arg(Shown(Current.Model)));
    else if (Current.IsUnitOnTty() && !IsDI149(Current.ModelId) && !IsDI155(Current.ModelId))
      Problem(QStringLiteral("COM%1: Tty= needs a DI-149 or DI-155, the models whose protocol is "
                             "published; the device is ignored")
                  .arg(Current.ComNumber));
    else
      Result.Devices << Current;
    LineNo = line;
  }

  // Single-valued keys keep the last accepted value; the list keys ControlError, Overrun and Lost
  // add to their lists on each repeated line. A rejected value leaves the earlier one in place.
  void Entry(const QString& key, const QString& value) {
    auto is = [&](const char* name) {
      return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Model")) {
      Current.Model = value;
    } else if (is("Tty")) {
      if (!QDir::isAbsolutePath(value))
        Problem(QStringLiteral("Tty %1 is not an absolute path; ignored").arg(Shown(value)));
      else
        Current.Tty = value;
    } else if (is("SerialReply")) {
      Current.SerialReply = value;
    } else if (is("Signal")) {
      if (value.compare(QLatin1String("ramp"), Qt::CaseInsensitive) == 0)
        Current.Signal = TSimulatedSignal::Ramp;
      else if (value.compare(QLatin1String("sine"), Qt::CaseInsensitive) == 0)
        Current.Signal = TSimulatedSignal::Sine;
      else
        Problem(QStringLiteral("Signal %1 is neither ramp nor sine; ignored").arg(Shown(value)));
    } else if (is("RateError")) {
      bool ok = false;
      const double v = value.toDouble(&ok);
      // The bounds are exclusive: 0.011 is accepted, while 1 and -1 are rejected.
      if (ok && std::isfinite(v) && v > -1 && v < 1)
        Current.RateError = v;
      else
        Problem(QStringLiteral("RateError %1 is not a fraction between -1 and 1; ignored")
                    .arg(Shown(value)));
    } else if (is("ControlError")) {
      for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u'@');
        bool ok = false;
        // ok stays false unless there are exactly two parts, so parts[1] is read only when it
        // exists; "19@30@4" is rejected.
        const int code = parts.size() == 2 ? parts[0].trimmed().toInt(&ok) : 0;
        const std::optional<double> at = ok ? ParseSeconds(parts[1]) : std::nullopt;
        if (at)
          Current.ControlErrors << TInjectedControlError{code, *at};
        else
          Problem(QStringLiteral("ControlError %1 is not code@seconds; ignored")
                      .arg(Shown(item.trimmed())));
      }
    } else if (is("Overrun")) {
      for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        // "@10" gives 10 seconds; "10" without the '@' is rejected.
        const std::optional<double> at = t.startsWith(u'@') ? ParseSeconds(t.mid(1)) : std::nullopt;
        if (at)
          Current.Overruns << *at;
        else
          Problem(QStringLiteral("Overrun %1 is not @seconds; ignored").arg(Shown(t)));
      }
    } else if (is("Lost")) {
      for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        const QStringList parts = t.startsWith(u'@') ? t.mid(1).split(u':') : QStringList();
        // "@100:30" means gone at 100 s for 30 s. The start may be 0, but the duration must be
        // above 0, and parts[1] is read only once two parts are known to exist.
        const std::optional<double> at = parts.size() == 2 ? ParseSeconds(parts[0]) : std::nullopt;
        const std::optional<double> away = at ? ParseSeconds(parts[1]) : std::nullopt;
        if (away && *away > 0)
          Current.Losses << TInjectedLoss{*at, *away};
        else
          Problem(QStringLiteral("Lost %1 is not @seconds:seconds (gone at, for how long, "
                                 "above 0); ignored")
                      .arg(Shown(t)));
      }
    } else {
      Problem(QStringLiteral("unknown key %1; ignored").arg(Shown(key)));
    }
  }

  QString Source;
  TSimulatedDevicesLoad Result;
  TSimulatedDevice Current;
  bool InSection = false;
  bool Skipping = false;  // inside a rejected section: its entries are dropped quietly
  // The line being handled; SectionLine below is the header line of the open section.
  int LineNo = 0;
  int SectionLine = 0;
};

// Chosen false means that neither a setter nor the first-use load has run yet.
struct TCurrentSet {
  bool Chosen = false;
  TSimulatedDevicesLoad Load;
};

TCurrentSet& Current() {
  // A function-local static: one set per process, created on the first call.
  static TCurrentSet set;
  return set;
}

TSimulatedDevicesLoad LoadOrNothing(const QString& path) {
  // An empty path means no devices and no error, rather than a failed open.
  if (path.isEmpty()) return {};
  return LoadSimulatedDevices(path);
}

}  // namespace

TSimulatedDevicesLoad ParseSimulatedDevices(const QString& text, const QString& source) {
  QString body = text;
  // A leading byte-order mark is dropped, so a first "[COM3]" line still matches the header form.
  if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
  return TParser(source).Run(body);
}

TSimulatedDevicesLoad LoadSimulatedDevices(const QString& path) {
  QFile file(path);
  // The check runs only for an existing file; a missing one falls through to open, whose error
  // names the path and the system's reason.
  if (file.exists()) {
    if (const QString refused = CheckReadableRegularFile(path, SimulatedDevicesMaxFileBytes);
        !refused.isEmpty()) {
      TSimulatedDevicesLoad failed;
      failed.Error = QStringLiteral("Simulated devices not read: ") + refused;
      return failed;
    }
  }
  if (!file.open(QIODevice::ReadOnly)) {
    TSimulatedDevicesLoad failed;
    failed.Error = QStringLiteral("Cannot open the simulated devices file \"%1\": %2")
                       .arg(path, file.errorString());
    return failed;
  }
  // The size is checked again on the opened file, since it may differ from what the first check
  // saw.
  if (file.size() > SimulatedDevicesMaxFileBytes) {
    TSimulatedDevicesLoad failed;
    failed.Error = QStringLiteral("The simulated devices file \"%1\" is too large (over %2 bytes)")
                       .arg(path)
                       .arg(SimulatedDevicesMaxFileBytes);
    return failed;
  }
  // Read no more than the limit even if the file grows meanwhile.
  const QByteArray bytes = file.read(SimulatedDevicesMaxFileBytes);
  return ParseSimulatedDevices(QString::fromUtf8(bytes), path);
}

QString SetSimulatedDevicesFile(const QString& path) {
  TCurrentSet& set = Current();
  set.Load = LoadOrNothing(path);
  // Once set, $TAVRIN_SIMULATE is no longer consulted until ResetSimulatedDevices.
  set.Chosen = true;
  return set.Load.Error;
}

void SetSimulatedDevices(const QList<TSimulatedDevice>& devices) {
  TCurrentSet& set = Current();
  // Devices given directly carry no error text.
  set.Load = TSimulatedDevicesLoad{devices, {}};
  set.Chosen = true;
}

void ResetSimulatedDevices() {
  // Chosen returns to false, so the next read loads from the environment again.
  Current() = TCurrentSet{};
}

static TCurrentSet& ChosenSet() {
  TCurrentSet& set = Current();
  // A lazy load: nothing is read until the first accessor call.
  if (!set.Chosen) {
    set.Load = LoadOrNothing(qEnvironmentVariable("TAVRIN_SIMULATE"));
    set.Chosen = true;
  }
  return set;
}

// The reference points into the process-wide set, whose contents change when a setter or
// ResetSimulatedDevices runs.
const QList<TSimulatedDevice>& SimulatedDevices() {
  return ChosenSet().Load.Devices;
}

QString SimulatedDevicesError() {
  return ChosenSet().Load.Error;
}

std::optional<TSimulatedDevice> FindSimulatedDevice(const QString& port) {
  // Blanks around the port are ignored and case does not matter, so " com3" finds ComNumber 3; the
  // first match in list order wins.
  const QString p = port.trimmed();
  for (const TSimulatedDevice& d : SimulatedDevices())
    if (p.compare(d.Port(), Qt::CaseInsensitive) == 0) return d;
  return std::nullopt;
}
