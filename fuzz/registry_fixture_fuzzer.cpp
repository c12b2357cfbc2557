// Fuzzes the registry fixture reader (the key tree that tests, simulated
// devices and the sysfs view share) against a model of its text form: every
// value the text sets last is read back by any spelling of its key path,
// unreadable lines are counted, and merging device trees keeps both instance
// lists whole.
#include <QMap>
#include <QStringList>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "platform/registry.h"
#include "platform/sysfs_registry.h"

using fuzz::Check;

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString text = QString::fromUtf8(bytes);

  int bad = -1;
  TFixtureRegistry tree = TFixtureRegistry::FromText(text, &bad);
  int modelBad = 0;
  const TModel model = ModelOf(text, &modelBad);
  Check(bad == modelBad, "unreadable lines counted");
  Check(tree.IsEmpty() == model.isEmpty(), "empty tree");
  CheckAgainstModel(tree, model);

  // The file reader reads what the text reader reads.
  const QString path = fuzz::ScratchRoot() + QStringLiteral("/fixture.txt");
  fuzz::WriteFile(path, bytes);
  TFixtureRegistry loaded;
  QString error;
  Check(loaded.LoadFile(path, &error), "a fixture file loads");
  CheckAgainstModel(loaded, model);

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
  return 0;
}
