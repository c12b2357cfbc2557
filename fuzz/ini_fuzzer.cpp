// Fuzzes the one ini reader and the three forms read with it, all in memory.
// The whole input is the text each of them reads:
// - the reader, in each form's syntax: lines in order, each trimmed, without
//   its comment, of the kind its form says, and read again alike when written
//   back in plain form;
// - the settings store: a value written is read back as written (line breaks
//   flattened, ends trimmed), an integer exactly, and no other key of any
//   section changes its value. The section, key, value and number written come
//   from the input's first bytes (so they serve twice): byte 0 picks the
//   section, byte 1 the key, then a length-prefixed value of at most 64 bytes,
//   then four bytes of an integer;
// - the simulated devices file: every device kept is usable (a port of its
//   own, a known model, finite fault times), each problem is one short
//   printable line, and the devices written back read again unchanged and
//   without a problem;
// - the registry fixture, against a model of its text form: every value the
//   text sets last is read back by any spelling of its key path, unreadable
//   lines are counted, and merging device trees keeps both instance lists whole.
#include <QMap>
#include <QStringList>
#include <cmath>
#include <optional>

#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "fuzz/fuzz_support.h"
#include "platform/ini_lines.h"
#include "platform/registry.h"
#include "platform/sysfs_registry.h"
#include "support/MyStRegIni.h"

using fuzz::Check;

namespace {

// ---- The reader

constexpr TIniSyntax SettingsSyntax{};
constexpr TIniSyntax SimulateSyntax{u";#", true, false};
constexpr TIniSyntax FixtureSyntax{u";#", false, true};

bool Within(QStringView part, QStringView whole) {
  return part.isEmpty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckReader(const QString& text, const TIniSyntax& syntax) {
  const qsizetype lineCount = text.count(u'\n') + 1;
  int previous = 0;
  for (const TIniLine& line : ReadIniLines(text, syntax)) {
    Check(line.Number > previous && line.Number <= lineCount, "lines numbered in order");
    previous = line.Number;
    const QStringView t = line.Text;
    Check(!t.isEmpty() && t == t.trimmed() && !t.contains(u'\n'), "a line is trimmed");
    Check(Within(t, text) && Within(line.Name, t) && Within(line.Value, t), "views into the line");
    Check(!syntax.CommentLeads.contains(t.front()), "a comment line is left out");
    Check(!syntax.TrailingComments || !t.contains(u';'), "a comment after the text is cut");
    Check(line.Name == line.Name.trimmed() && line.Value == line.Value.trimmed(), "trimmed parts");
    switch (line.Kind) {
      case TIniLine::Section: {
        Check(t.front() == u'[', "a header begins with [");
        Check(!syntax.HeaderIsWholeLine || (line.Closed && t.back() == u']'), "a whole header");
        if (line.Closed && !line.Name.contains(u']') && !line.Name.isEmpty()) {
          const QString again = u'[' + line.Name.toString() + u']';
          const TIniLine read = ReadIniLine(again, syntax);
          Check(read.Kind == TIniLine::Section && read.Name == line.Name, "a header read again");
        }
        break;
      }
      case TIniLine::Entry: {
        Check(t.contains(u'=') && !line.Name.contains(u'='), "a key ends at the first =");
        const QString again = line.Name.toString() + u'=' + line.Value.toString();
        const TIniLine read = ReadIniLine(again, syntax);
        if (!line.Name.isEmpty() && line.Name.front() != u'[')
          Check(read.Kind == TIniLine::Entry && read.Name == line.Name && read.Value == line.Value,
                "an entry read again");
        break;
      }
      case TIniLine::NoEntry:
        Check(!t.contains(u'='), "a line with = is an entry");
        Check(syntax.HeaderIsWholeLine || t.front() != u'[', "a line with [ is a header");
        break;
      case TIniLine::Blank:
        fuzz::Fail("a blank line is left out");
    }
  }
}

// ---- The settings store

bool Same(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Names a caller would use: no character the file format gives a meaning to.
bool PlainName(const QString& name) {
  if (name.isEmpty() || name != name.trimmed()) return false;
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c == u'=' || c == u';' || c == u'[' || c == u']' ||
        c == QChar(0xFEFF))
      return false;
  return true;
}

// Sections and keys the file names, up to a few of each, besides fixed ones.
void NamesIn(const QByteArray& file, QStringList& sections, QStringList& keys) {
  for (const QByteArray& raw : file.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'[')) {
      const QString name = line.mid(1, line.indexOf(u']') - 1).trimmed();
      if (line.contains(u']') && PlainName(name) && sections.size() < 4) sections << name;
    } else if (const qsizetype eq = line.indexOf(u'='); eq > 0) {
      const QString name = line.left(eq).trimmed();
      if (PlainName(name) && keys.size() < 6) keys << name;
    }
  }
}

using TSnapshot = QList<QString>;

TSnapshot Snapshot(TStRegIni& ini, const QStringList& sections, const QStringList& keys) {
  TSnapshot values;
  for (const QString& s : sections) {
    ini.SetCurrentSection(s);
    for (const QString& k : keys) values << ini.ReadString(k, QStringLiteral("\x01(none)"));
  }
  return values;
}

void CheckOthersKept(const TSnapshot& before, const TSnapshot& after, const QStringList& sections,
                     const QStringList& keys, const QString& section, const QString& key) {
  qsizetype i = 0;
  for (const QString& s : sections)
    for (const QString& k : keys) {
      if (!(Same(s, section) && Same(k, key))) Check(after[i] == before[i], "another key changed");
      ++i;
    }
}

void CheckSettings(const QByteArray& file, fuzz::TBytes in) {
  const int sectionPick = in.Byte();
  const int keyPick = in.Byte();
  const QString value = QString::fromUtf8(in.Piece(64));
  qint32 number = 0;
  for (int b = 0; b < 4; ++b) number = qint32(quint32(number) << 8 | in.Byte());

  QStringList sections{QStringLiteral("Options")};
  QStringList keys{QStringLiteral("NumChan_DI148"), QStringLiteral("Left")};
  NamesIn(file, sections, keys);
  const QString section = sections[sectionPick % sections.size()];
  const QString key = keys[keyPick % keys.size()];
  const QString otherKey = keys[(keyPick + 1) % keys.size()];

  QByteArray memory = file;
  TStRegIni ini(&memory);
  const TSnapshot before = Snapshot(ini, sections, keys);

  ini.SetCurrentSection(section);
  ini.WriteString(key, value);
  QString flat = value;
  flat.replace(u'\r', u' ').replace(u'\n', u' ');
  Check(ini.ReadString(key, QStringLiteral("\x01(none)")) == flat.trimmed(), "string read back");
  const TSnapshot afterString = Snapshot(ini, sections, keys);
  CheckOthersKept(before, afterString, sections, keys, section, key);

  ini.SetCurrentSection(section);
  ini.WriteInteger(otherKey, number);
  Check(ini.ReadInteger(otherKey, ~number) == number, "integer read back");
  Check(ini.ReadBool(otherKey, number == 0) == (number != 0), "flag read back");
  CheckOthersKept(afterString, Snapshot(ini, sections, keys), sections, keys, section, otherKey);
}

// ---- The simulated devices file

QString Number(double v) {
  return QString::number(v, 'g', 17);
}

QString FileOf(const QList<TSimulatedDevice>& devices) {
  QString text;
  for (const TSimulatedDevice& d : devices) {
    text += QStringLiteral("[COM%1]\n").arg(d.ComNumber);
    text += QStringLiteral("Model=") + d.Model + u'\n';
    if (!d.SerialReply.isEmpty()) text += QStringLiteral("SerialReply=") + d.SerialReply + u'\n';
    text += d.Signal == TSimulatedSignal::Sine ? QStringLiteral("Signal=sine\n")
                                               : QStringLiteral("Signal=ramp\n");
    text += QStringLiteral("RateError=") + Number(d.RateError) + u'\n';
    QStringList errors;
    for (const TInjectedControlError& e : d.ControlErrors)
      errors << QString::number(e.Code) + u'@' + Number(e.Seconds);
    if (!errors.isEmpty()) text += QStringLiteral("ControlError=") + errors.join(u',') + u'\n';
    QStringList overruns;
    for (const double t : d.Overruns) overruns << u'@' + Number(t);
    if (!overruns.isEmpty()) text += QStringLiteral("Overrun=") + overruns.join(u',') + u'\n';
  }
  return text;
}

bool SameDevices(const QList<TSimulatedDevice>& a, const QList<TSimulatedDevice>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const TSimulatedDevice& x = a[i];
    const TSimulatedDevice& y = b[i];
    if (x.ComNumber != y.ComNumber || x.Model != y.Model || x.ModelId != y.ModelId ||
        x.SerialReply != y.SerialReply || x.Signal != y.Signal || x.RateError != y.RateError ||
        x.Overruns != y.Overruns || x.ControlErrors.size() != y.ControlErrors.size())
      return false;
    for (qsizetype k = 0; k < x.ControlErrors.size(); ++k)
      if (x.ControlErrors[k].Code != y.ControlErrors[k].Code ||
          x.ControlErrors[k].Seconds != y.ControlErrors[k].Seconds)
        return false;
  }
  return true;
}

void CheckSimulate(const QString& text) {
  const QString source = QStringLiteral("sim.ini");
  const TSimulatedDevicesLoad load = ParseSimulatedDevices(text, source);
  QList<int> ports;
  for (const TSimulatedDevice& d : load.Devices) {
    Check(d.ComNumber > 0 && d.ComNumber <= 99999, "port number");
    Check(!ports.contains(d.ComNumber), "one device per port");
    ports << d.ComNumber;
    Check(!d.Model.isEmpty() && d.ModelId == ModelIdFromName(d.Model), "model id");
    Check(!d.ModelId.isEmpty() && !IsDemoModel(d.ModelId), "a device model");
    Check(!d.Model.contains(u'\n') && !d.Model.contains(u';') && d.Model == d.Model.trimmed(),
          "model text is one trimmed value");
    Check(std::isfinite(d.RateError) && d.RateError > -1 && d.RateError < 1, "rate error");
    for (const TInjectedControlError& e : d.ControlErrors)
      Check(std::isfinite(e.Seconds) && e.Seconds >= 0, "control error time");
    for (const double t : d.Overruns) Check(std::isfinite(t) && t >= 0, "overrun time");
  }
  if (!load.Error.isEmpty())
    for (const QString& p : load.Error.split(u'\n')) {
      Check(p.startsWith(source + QStringLiteral(", line ")), "problem names its line");
      // Quoted text is cut to 40 characters; the fixed words add fewer than 120.
      Check(p.size() <= source.size() + 200, "problem line is short");
      for (const QChar c : p) Check(c.isPrint() || c == u' ', "problem line is printable");
    }

  const TSimulatedDevicesLoad again = ParseSimulatedDevices(FileOf(load.Devices), source);
  Check(again.Error.isEmpty(), "written devices read without a problem");
  Check(SameDevices(again.Devices, load.Devices), "written devices read back");
}

// ---- The registry fixture

struct TModelValue {
  std::optional<qint64> Integer;
  QString Text;
};
using TModel = QMap<QString, QMap<QString, TModelValue>>;

// Key paths match whatever their case, slashes and doubled or outer separators.
QString ModelPath(const QString& path) {
  QString lower = path.toLower();
  lower.replace(u'/', u'\\');
  return lower.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

TModel ModelOf(const QString& text, int* bad) {
  TModel model;
  *bad = 0;
  std::optional<QString> key;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[' && line.back() == u']') {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      key = name.isEmpty() ? std::nullopt : std::optional<QString>(ModelPath(name));
      if (key)
        model[*key];
      else
        ++*bad;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (!key || eq <= 0) {
      ++*bad;
      continue;
    }
    const QString name = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    if (value.left(6).compare(QLatin1String("dword:"), Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const qint64 n = value.mid(6).trimmed().toLongLong(&ok, 0);
      if (ok)
        model[*key][name] = TModelValue{n, {}};
      else
        ++*bad;
    } else {
      model[*key][name] = TModelValue{std::nullopt, value};
    }
  }
  return model;
}

bool Ascii(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}

void CheckAgainstModel(TFixtureRegistry& tree, const TModel& model) {
  for (auto key = model.cbegin(); key != model.cend(); ++key) {
    QStringList spellings{key.key(), u'\\' + key.key() + QStringLiteral("\\\\")};
    if (Ascii(key.key())) {
      QString other = key.key().toUpper();
      spellings << other.replace(u'\\', u'/');
    }
    for (const QString& path : spellings) {
      const auto opened = tree.OpenKey(path);
      Check(opened != nullptr, "a key of the text opens");
      for (auto v = key->cbegin(); v != key->cend(); ++v) {
        const QString name = Ascii(v.key()) ? v.key().toUpper() : v.key();
        if (v->Integer) {
          Check(opened->ReadInteger(name) == v->Integer, "integer value");
          Check(!opened->ReadString(name), "an integer is no string");
        } else {
          Check(opened->ReadString(name) == v->Text, "string value");
          Check(!opened->ReadInteger(name), "a string is no integer");
        }
      }
    }
    const QString absent = key.key() + QStringLiteral("\\no such key");
    if (!model.contains(ModelPath(absent))) Check(!tree.OpenKey(absent), "an absent key opens");
  }
}

void CheckFixture(const QString& text) {
  int bad = -1;
  TFixtureRegistry tree = TFixtureRegistry::FromText(text, &bad);
  int modelBad = 0;
  const TModel model = ModelOf(text, &modelBad);
  Check(bad == modelBad, "unreadable lines counted");
  Check(tree.IsEmpty() == model.isEmpty(), "empty tree");
  CheckAgainstModel(tree, model);

  // Joined device trees list our instances, then theirs, without gaps,
  // whatever Count and numbered values the text holds.
  const TFixtureRegistry other = TFixtureRegistry::FromText(text.mid(text.size() / 2));
  TFixtureRegistry theirs = other;
  QStringList expected[2];
  const QString keys[2] = {QLatin1String(FtdiServiceKey), QLatin1String(UsbSerialServiceKey)};
  for (int k = 0; k < 2; ++k)
    expected[k] = ServiceInstances(tree, keys[k]) + ServiceInstances(theirs, keys[k]);
  MergeDeviceTree(tree, other);
  for (int k = 0; k < 2; ++k) {
    Check(ServiceInstances(tree, keys[k]) == expected[k], "merged instance list");
    if (!expected[k].isEmpty()) {
      const auto key = tree.OpenKey(keys[k]);
      Check(key && key->ReadInteger(QStringLiteral("count")) == expected[k].size(), "merged Count");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = QString::fromUtf8(bytes);
  for (const TIniSyntax* syntax : {&SettingsSyntax, &SimulateSyntax, &FixtureSyntax})
    CheckReader(text, *syntax);
  CheckSettings(bytes, fuzz::TBytes(data, size));
  CheckSimulate(text);
  CheckFixture(text);
  return 0;
}
