/*
 * Splits the unit's command-mode bytes into CR-ended lines and checks the values of its info
 * replies. Feed moves finished lines into Buffer and keeps the unfinished one in Partial, and
 * NextLine takes lines from Buffer one at a time.
 */
#include "acq/dataq_replies.h"

#include <cctype>

void TDataqLineReader::Feed(QByteArrayView bytes) {
  for (const char c : bytes) {
    if (c == '\r') {
      // A CR ends both a normal line and an overlong one being skipped; the skipped line's bytes
      // never reach Buffer.
      if (!Skipping) Buffer += Partial + '\r';
      Skipping = false;
      Partial.clear();
    } else if (Skipping) {
      continue;
    } else if (Partial.size() >= MaxLineBytes) {
      Skipping = true;
      ++Overlong;
      Partial.clear();
    } else {
      Partial += c;
    }
  }
}

std::optional<QByteArray> TDataqLineReader::NextLine() {
  const qsizetype end = Buffer.indexOf('\r');
  if (end < 0) return std::nullopt;
  QByteArray line = Buffer.left(end);
  Buffer.remove(0, end + 1);
  return line;
}

void TDataqLineReader::Clear() {
  Buffer.clear();
  Partial.clear();
  // Overlong is left as it was, so it counts over the reader's whole life.
  Skipping = false;
}

std::optional<QString> ParseDataqInfoReply(QByteArrayView line, int n) {
  // For n 6 the line must begin "info 6 ", and everything after that is the value.
  const QByteArray echo = "info " + QByteArray::number(n) + ' ';
  if (!line.startsWith(echo)) return std::nullopt;
  const QByteArrayView value = line.sliced(echo.size());
  if (value.isEmpty() || value.size() > 32) return std::nullopt;
  for (const char c : value)
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  return QString::fromLatin1(value);
}

bool IsDataqSerialNumber(const QString& value) {
  if (value.size() != 10) return false;
  for (const QChar c : value)
    if (c < u'0' || c > u'9') return false;
  return true;
}

int ParseDataqRevision(const QString& value) {
  QString digits = value;
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits.remove(0, 2);
  // After an optional 0x, one or two hex digits: "0x65" gives 101, "1F" gives 31, and "123" gives
  // -1.
  if (digits.isEmpty() || digits.size() > 2) return -1;
  for (const QChar c : digits)
    if (!std::isxdigit(c.toLatin1())) return -1;
  bool ok = false;
  const int v = digits.toInt(&ok, 16);
  return ok ? v : -1;
}
