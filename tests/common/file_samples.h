#pragma once
// The samples of a recorded file, for tests that check them one by one.
#include <QFile>
#include <QString>
#include <cstring>
#include <vector>

#include "files/data_file.h"

// The samples after a file's header (intermediate or hour file), as the
// little-endian floats they are stored as; empty when the file does not open.
inline std::vector<float> FloatsAfterHeader(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const qint64 header = ReadFileHeader(f);
  f.seek(header);
  const QByteArray bytes = f.readAll();
  std::vector<float> values(size_t(bytes.size()) / 4);
  std::memcpy(values.data(), bytes.constData(), values.size() * 4);
  return values;
}
