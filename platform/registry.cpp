/*
 * Builds an in-memory registry from text with "[key]" headers and "name=value" lines, where a
 * "dword:" value is stored as an integer. Key paths are lowercased and reduced to single
 * backslashes, and value names are lowercased, so each lookup matches without regard to case.
 * OpenKey hands out a TFixtureKey holding a copy of one key, and Merge and LoadFile lay further
 * values over those already present.
 */
#include "platform/registry.h"

#include <QFile>

namespace {
class TFixtureKey : public TRegistryKey {
public:
  explicit TFixtureKey(TFixtureRegistry::TKey key) : Key(std::move(key)) {}
  std::optional<qint64> ReadInteger(const QString& name) const override {
    // Stored names are lowercased by SetString and SetInteger, so the name asked for is lowercased
    // too.
    const auto it = Key.Values.constFind(name.toLower());
    if (it == Key.Values.cend()) return std::nullopt;
    return it->Integer;
  }
  std::optional<QString> ReadString(const QString& name) const override {
    const auto it = Key.Values.constFind(name.toLower());
    // A dword value also keeps its number as text, but it is refused here and read only through
    // ReadInteger.
    if (it == Key.Values.cend() || it->Integer) return std::nullopt;
    return it->Text;
  }

private:
  TFixtureRegistry::TKey Key;
};
}  // namespace

// For example, "/System//Enum\\" becomes "system\enum".
QString TFixtureRegistry::Normalized(const QString& path) {
  QString p = path.toLower();
  p.replace(QLatin1Char('/'), QLatin1Char('\\'));
  while (p.contains(QLatin1String("\\\\"))) p.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  while (p.endsWith(QLatin1Char('\\'))) p.chop(1);
  while (p.startsWith(QLatin1Char('\\'))) p.remove(0, 1);
  return p;
}

// A line counts as bad when it is a header with an empty name, has no '=' or a leading '=', comes
// before any valid header, or has an unparsable dword. After an empty header every value is bad
// until the next valid header.
TFixtureRegistry TFixtureRegistry::FromText(const QString& text, int* badLines) {
  TFixtureRegistry registry;
  QString current;
  bool inKey = false;
  int bad = 0;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      current = line.mid(1, line.size() - 2).trimmed();
      inKey = !current.isEmpty();
      if (inKey)
        registry.AddKey(current);
      else
        ++bad;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (!inKey || eq <= 0) {
      ++bad;
      continue;
    }
    const QString name = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (value.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      bool ok = false;
      // Base 0 reads the C prefixes, so "dword: 0x10" gives 16 and "dword: 010" gives 8.
      const qint64 n = value.mid(6).trimmed().toLongLong(&ok, 0);
      if (ok)
        registry.SetInteger(current, name, n);
      else
        ++bad;
    } else {
      registry.SetString(current, name, value);
    }
  }
  if (badLines) *badLines = bad;
  return registry;
}

bool TFixtureRegistry::LoadFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = path + ": " + file.errorString();
    return false;
  }
  // The count of bad lines is not asked for, and the values are merged over any already loaded.
  Merge(FromText(QString::fromUtf8(file.readAll())));
  return true;
}

void TFixtureRegistry::AddKey(const QString& path) {
  // operator[] makes an empty key, so OpenKey finds it even without values.
  Keys[Normalized(path)];
}

void TFixtureRegistry::SetString(const QString& path, const QString& name, const QString& value) {
  Keys[Normalized(path)].Values[name.toLower()] = TValue{std::nullopt, value};
}

void TFixtureRegistry::SetInteger(const QString& path, const QString& name, qint64 value) {
  Keys[Normalized(path)].Values[name.toLower()] = TValue{value, QString::number(value)};
}

void TFixtureRegistry::Merge(const TFixtureRegistry& other) {
  for (auto key = other.Keys.cbegin(); key != other.Keys.cend(); ++key) {
    // Values from other replace those of the same name, and every other value is kept.
    TKey& mine = Keys[key.key()];
    for (auto v = key->Values.cbegin(); v != key->Values.cend(); ++v) mine.Values[v.key()] = *v;
  }
}

std::unique_ptr<TRegistryKey> TFixtureRegistry::OpenKey(const QString& path) {
  const auto it = Keys.constFind(Normalized(path));
  if (it == Keys.cend()) return nullptr;
  // The key is copied, so later Set calls do not show in a key already opened.
  return std::make_unique<TFixtureKey>(*it);
}
