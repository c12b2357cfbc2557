#pragma once
// What the fuzz targets share: a failed invariant aborts (libFuzzer keeps the
// input), a scratch folder in memory where there is one, a byte reader over
// the input, and dialogs that record instead of printing.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/seams.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Files are written for every input: tmpfs keeps that off the disk.
inline const QString& ScratchRoot() {
  static const QString root = [] {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/tavrin-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tavrin-fuzz-XXXXXX"));
    if (!dir.isValid()) Fail("no scratch folder");
    return dir.path();
  }();
  return root;
}

// An empty folder for one input.
inline QString FreshFolder(const QString& name) {
  QDir dir(ScratchRoot() + u'/' + name);
  dir.removeRecursively();
  if (!QDir().mkpath(dir.path())) Fail("cannot make a scratch folder");
  return dir.path();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    Fail("cannot write a scratch file");
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Takes bytes from the front of the input; zeros once it is used up.
class TBytes {
public:
  TBytes(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
  std::uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  // A piece of at most max bytes, its length taken from the input.
  QByteArray Piece(int max) {
    const int n = std::min<int>(Byte() % (max + 1), int(Size - Pos));
    QByteArray piece(reinterpret_cast<const char*>(Data + Pos), n);
    Pos += std::size_t(n);
    return piece;
  }
  QByteArray Rest() {
    QByteArray rest(reinterpret_cast<const char*>(Data + Pos), qsizetype(Size - Pos));
    Pos = Size;
    return rest;
  }
  bool Empty() const { return Pos >= Size; }

private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
};

// Dialogs that answer No and keep every text shown.
class TRecordingDialogs : public TDialogs {
public:
  QStringList Shown;
  void Message(const QString& text) override { Shown << text; }
  void Information(const QString& text, const QString&) override { Shown << text; }
  bool Confirm(const QString& text) override {
    Shown << text;
    return false;
  }
  std::optional<QString> Input(const QString&, const QString& prompt, const QString&) override {
    Shown << prompt;
    return std::nullopt;
  }
  QString SelectFolder(const QString&, const QString&) override { return {}; }
  QString OpenFile(const QString&, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString SaveFile(const QString&, const QString&, const QString&, const QString&) override {
    return {};
  }
  int RunModal(QDialog&) override { return 0; }
};

}  // namespace fuzz
