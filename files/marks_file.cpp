/*
 * Writes and reads the semicolon-separated marks file of a run. Create truncates the file and
 * writes the header line. It keeps the file open for reading and writing, and Append then adds one
 * flushed line per mark through that handle; AppendTo instead opens a file by path for a single
 * mark. Line builds each record and quotes key and text through Quoted. Read reverses this: it
 * cuts the whole text into records at line breaks outside quotes, splits each with Fields, and
 * drops those whose first two fields are not numbers. StillAtPath and RestoreAtPath keep the open
 * file tied to its name.
 */
#include "files/marks_file.h"

#include <QDir>
#include <QFileInfo>

#include "files/run_record.h"
#include "platform/errors.h"
#include "platform/file_identity.h"

namespace {

// The text is returned unchanged unless it holds a separator, a quote or a line break; only then
// is it wrapped in quotes with inner quotes doubled, so a"b becomes "a""b".
QString Quoted(const QString& text) {
  if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString q = text;
  q.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

// Splits one record at ";" outside quotes.
QStringList Fields(const QString& line) {
  QStringList fields;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote character, and the second is skipped by
      // advancing i; a single quote ends the quoting. Outside quotes, a quote opens quoting
      // wherever it stands in the field.
      if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
        field += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(';')) {
      fields << field;
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field is added after the loop, so an empty line gives one empty field and "a;" gives
  // two.
  fields << field;
  return fields;
}

// Marks files stay small; a file far bigger is not one.
constexpr qint64 MaxMarksBytes = 64 * 1024 * 1024;

}  // namespace

QString MarksPath(const QString& intermediatePath) {
  const QFileInfo info(intermediatePath);
  // For "/data/run.dat" this gives "/data/run_marks.csv"; completeBaseName drops only the last
  // suffix, so "run.v2.dat" gives "run.v2_marks.csv".
  return info.dir().filePath(info.completeBaseName() + "_marks.csv");
}

QString PlainMarkText(const QString& typed) {
  QString text;
  text.reserve(typed.size());
  for (const QChar c : typed)
    if (c.isSpace() || c.category() != QChar::Other_Control) text += c;
  return text.simplified();
}

void TMarksFile::Create(const QString& path) {
  File.close();
  FilePath = path;
  File.setFileName(path);
  // Readable too: a file deleted during the run is written again from this one.
  if (!File.open(QIODevice::ReadWrite | QIODevice::Truncate)) throw TError(File.errorString());
  const QByteArray header = QByteArray(HeaderLine) + "\n";
  // The header is flushed at once, so it is on disk before any mark is placed.
  if (File.write(header) != header.size() || !File.flush()) throw TError(File.errorString());
}

void TMarksFile::AppendTo(const QString& path, const TMark& mark) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) throw TError(file.errorString());
  const QByteArray line = Line(mark);
  if (file.write(line) != line.size() || !file.flush()) throw TError(file.errorString());
}

bool TMarksFile::StillAtPath() const {
  return IsStillAtPath(File, FilePath);
}

void TMarksFile::RestoreAtPath(const QString& path) {
  if (!File.isOpen()) throw TError(QStringLiteral("The marks file is not open."));
  ::RestoreAtPath(File, path.isEmpty() ? FilePath : path);
  FilePath = File.fileName();
}

QByteArray TMarksFile::Line(const TMark& mark) {
  // Sample and Seconds are plain numbers, with three decimals for Seconds, and never need quoting;
  // an invalid Time gives an empty field.
  const QString line = QString::number(mark.Sample) + ';' + QString::number(mark.Seconds, 'f', 3) +
                       ';' + IsoTimeWithOffset(mark.Time) + ';' + Quoted(mark.Key) + ';' +
                       Quoted(mark.Text);
  return line.toUtf8() + '\n';
}

void TMarksFile::Append(const TMark& mark) {
  if (!File.isOpen()) throw TError(QStringLiteral("The marks file is not open."));
  const QByteArray line = Line(mark);
  if (File.write(line) != line.size() || !File.flush()) throw TError(File.errorString());
}

QList<TMark> TMarksFile::Read(const QString& path) {
  QList<TMark> marks;
  QFile file(path);
  // A missing path, a folder, a file over 64 MiB or one that fails to open all give an empty list,
  // not an error.
  if (!QFileInfo(path).isFile() || QFileInfo(path).size() > MaxMarksBytes ||
      !file.open(QIODevice::ReadOnly))
    return marks;
  const QString text = QString::fromUtf8(file.readAll());
  // Records end at a line break outside quotes.
  QStringList records;
  QString record;
  bool quoted = false;
  for (const QChar c : text) {
    // Each quote flips the state, so a doubled quote flips it twice and leaves it as it was; a
    // line break inside a quoted text stays in its record.
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char('\n') && !quoted) {
      records << record;
      record.clear();
    } else {
      record += c;
    }
  }
  // A last record without a closing line break is still kept; an empty remainder is dropped.
  if (!record.isEmpty()) records << record;
  for (const QString& r : records) {
    // A trailing carriage return is chopped so that CRLF line endings parse too.
    const QStringList f = Fields(r.endsWith(QLatin1Char('\r')) ? r.chopped(1) : r);
    if (f.size() < 5) continue;
    bool okSample = false, okSeconds = false;
    TMark m;
    m.Sample = f[0].toLongLong(&okSample);
    m.Seconds = f[1].toDouble(&okSeconds);
    if (!okSample || !okSeconds) continue;  // the header line, or a damaged one
    // A time that does not parse gives an invalid QDateTime, but the mark is still kept.
    m.Time = QDateTime::fromString(f[2], Qt::ISODate);
    m.Key = f[3];
    // Fields past the fifth are joined again with ";", so a text holding an unquoted separator
    // comes back whole.
    m.Text = f.mid(4).join(QLatin1Char(';'));
    marks << m;
  }
  return marks;
}
