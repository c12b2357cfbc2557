// Fuzzes the settings (ini) reader and writer over arbitrary files: a value
// written is read back as written (line breaks flattened, ends trimmed), an
// integer exactly, and no other key of any section changes its value.
//
// Input: byte 0 picks the section written to, byte 1 the key, then a
// length-prefixed value of at most 64 bytes, four bytes of an integer; the
// rest is the file.
#include <QStringList>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "support/MyStRegIni.h"

using fuzz::Check;

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  fuzz::TBytes in(data, size);
  const int sectionPick = in.Byte();
  const int keyPick = in.Byte();
  const QString value = QString::fromUtf8(in.Piece(64));
  qint32 number = 0;
  for (int b = 0; b < 4; ++b) number = qint32(quint32(number) << 8 | in.Byte());
  const QByteArray file = in.Rest();

  QStringList sections{QStringLiteral("Options")};
  QStringList keys{QStringLiteral("NumChan_DI148"), QStringLiteral("Left")};
  NamesIn(file, sections, keys);
  const QString section = sections[sectionPick % sections.size()];
  const QString key = keys[keyPick % keys.size()];
  const QString otherKey = keys[(keyPick + 1) % keys.size()];

  const QString path = fuzz::ScratchRoot() + QStringLiteral("/settings.ini");
  fuzz::WriteFile(path, file);
  TStRegIni ini(path);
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
  return 0;
}
