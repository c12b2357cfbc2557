#include "support/MyStRegIni.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "platform/errors.h"
#include "platform/file_check.h"
#include "platform/ini_lines.h"
#include "platform/paths.h"

namespace {

// One line of the file, as far as the store cares. Lines are kept as raw bytes
// so a rewrite leaves every line it does not change exactly as it was; each
// is read on its own, a byte order mark before it ignored.
struct TIniLineText {
  QString Text;
  TIniLine Line;
  explicit TIniLineText(QByteArrayView raw) : Text(QString::fromUtf8(raw)) {
    QStringView text = Text;
    if (text.startsWith(QChar(0xFEFF))) text = text.sliced(1);
    Line = ReadIniLine(text);
  }
  bool IsSection() const { return Line.Kind == TIniLine::Section && Line.Closed; }
  bool IsKey() const { return Line.Kind == TIniLine::Entry && !Line.Name.isEmpty(); }
};

bool SameName(QStringView a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The store's text as bytes; not Readable when the file exists but cannot be read.
struct TStoreBytes {
  QByteArray Bytes;
  bool Readable = true;
};

TStoreBytes ReadFileBytes(const QString& fileName) {
  TStoreBytes text;
  QFile f(fileName);
  if (!f.exists()) return text;
  if (!CheckReadableRegularFile(fileName, SettingsMaxFileBytes).isEmpty() ||
      !f.open(QIODevice::ReadOnly)) {
    text.Readable = false;
    return text;
  }
  text.Bytes = f.read(SettingsMaxFileBytes);
  if (f.error() != QFileDevice::NoError) text.Readable = false;
  return text;
}

struct TIniFileText {
  QList<QByteArray> Lines;
  QByteArray Eol = "\n";
  bool Readable = true;
};

TIniFileText SplitLines(const TStoreBytes& text) {
  TIniFileText file;
  file.Readable = text.Readable;
  if (text.Bytes.isEmpty()) return file;
  file.Lines = text.Bytes.split('\n');
  if (file.Lines.last().isEmpty()) file.Lines.removeLast();
  if (!file.Lines.isEmpty() && file.Lines.first().endsWith('\r')) file.Eol = "\r\n";
  for (QByteArray& l : file.Lines)
    if (l.endsWith('\r')) l.chop(1);
  return file;
}

// Reads go line by line through the bytes without cutting them up: they are
// many, and a lookup stops at the first match. Only a line with a "[" can be
// a header, and only one with a "=" an entry: the others are not decoded.
std::optional<QString> Lookup(const QByteArray& bytes, const QString& section, const QString& key) {
  const QByteArrayView all(bytes);
  bool inSection = false;
  for (qsizetype start = 0; start < all.size();) {
    qsizetype end = all.indexOf('\n', start);
    if (end < 0) end = all.size();
    const QByteArrayView raw = all.sliced(start, end - start);
    start = end + 1;
    if (!raw.contains('[') && !(inSection && raw.contains('='))) continue;
    const TIniLineText line(raw);
    if (line.IsSection())
      inSection = SameName(line.Line.Name, section);
    else if (line.IsKey() && inSection && SameName(line.Line.Name, key))
      return line.Line.Value.toString();
  }
  return std::nullopt;
}

// Decimal, or hexadecimal for "0x..." (up to 32 bits, read as the int with those bits).
std::optional<int> ParseInteger(const QString& text) {
  bool ok = false;
  if (text.size() > 2 &&
      (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
    const QStringView digits = QStringView(text).mid(2);
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
      return std::nullopt;
    const uint bits = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return int(bits);
  }
  const int value = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

TStRegIni::TStRegIni(const QString& fileName, bool) : File(fileName) {}

TStRegIni::TStRegIni(QByteArray* text) : Memory(text) {}

QString TStRegIni::FileProblem() const {
  if (Memory || !QFile::exists(File)) return QString();
  return CheckReadableRegularFile(File, SettingsMaxFileBytes);
}

QByteArray TStRegIni::Bytes() const {
  return Memory ? *Memory : ReadFileBytes(File).Bytes;
}

QString TStRegIni::ReadString(const QString& key, const QString& defaultValue) const {
  return Lookup(Bytes(), Section, key).value_or(defaultValue);
}

int TStRegIni::ReadInteger(const QString& key, int defaultValue) const {
  const std::optional<QString> text = Lookup(Bytes(), Section, key);
  if (!text) return defaultValue;
  return ParseInteger(*text).value_or(defaultValue);
}

bool TStRegIni::ReadBool(const QString& key, bool defaultValue) const {
  return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

void TStRegIni::WriteString(const QString& key, const QString& value) {
  const auto refused = [this] { return TError(QStringLiteral("Unable to write to %1").arg(File)); };
  TIniFileText file = SplitLines(Memory ? TStoreBytes{*Memory} : ReadFileBytes(File));
  // Rewriting a file we could not read would lose what it holds.
  if (!file.Readable) throw refused();

  // A line break in a value would forge lines of its own.
  QString flat = value;
  flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QByteArray entry = (key + QLatin1Char('=') + flat).toUtf8();

  // The first entry of the key in a section of that name is the one reads find;
  // a new key goes after the last entry of the first such section.
  qsizetype header = -1, anchor = -1, found = -1;
  bool inSection = false, inFirst = false;
  for (qsizetype i = 0; i < file.Lines.size() && found < 0; ++i) {
    const TIniLineText line(file.Lines[i]);
    if (line.IsSection()) {
      inSection = SameName(line.Line.Name, Section);
      inFirst = inSection && header < 0;
      if (inFirst) header = anchor = i;
    } else if (line.IsKey() && inSection) {
      if (SameName(line.Line.Name, key))
        found = i;
      else if (inFirst)
        anchor = i;
    }
  }
  if (found >= 0) {
    file.Lines[found] = entry;
  } else if (header >= 0) {
    file.Lines.insert(anchor + 1, entry);
  } else {
    if (!file.Lines.isEmpty() && !file.Lines.last().trimmed().isEmpty())
      file.Lines.append(QByteArray());
    file.Lines.append((QLatin1Char('[') + Section + QLatin1Char(']')).toUtf8());
    file.Lines.append(entry);
  }

  QByteArray text;
  for (const QByteArray& l : file.Lines) text += l + file.Eol;
  if (Memory) {
    *Memory = text;
    return;
  }
  QSaveFile out(File);
  // Unbuffered, so that a full disk fails the write itself: commit() misses a
  // failure of the buffer's last flush and renames an empty file over the settings.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw refused();
  if (out.write(text) != text.size()) {
    out.cancelWriting();
    throw refused();
  }
  if (!out.commit()) throw refused();
}

void TStRegIni::WriteInteger(const QString& key, int value) {
  WriteString(key, QString::number(value));
}

void TStRegIni::WriteBool(const QString& key, bool value) {
  WriteString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString GetIniFileName() {
  QString name;
  if (QCoreApplication::instance())
    name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  if (name.isEmpty()) name = QStringLiteral("tavrin");
  return ConfigFolder() + name + QStringLiteral(".ini");
}
