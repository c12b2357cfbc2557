#pragma once
// Marks placed during a run ("NAME_marks.csv" beside the recording): every
// mark is appended and flushed at once, so a crash cannot take it. UTF-8,
// ";"-separated, with the header line "sample;seconds;time;key;text"; a text
// holding ";", a quote or a line break is quoted, quotes doubled.

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

struct TMark {
  qint64 Sample = 0;   // index of the first frame not yet stored when it was placed
  double Seconds = 0;  // Sample / the nominal rate
  QDateTime Time;      // wall time it was placed
  QString Key;         // "1".."9", empty for a free text
  QString Text;
};

class TMarksFile {
public:
  static constexpr const char* HeaderLine = "sample;seconds;time;key;text";

  // Creates (or empties) path with the header line. TError with the system's message.
  void Create(const QString& path);
  // Appends and flushes one mark. TError with the system's message.
  void Append(const TMark& mark);
  void Close() { File.close(); }
  bool IsOpen() const { return File.isOpen(); }
  const QString& Path() const { return FilePath; }
  // False once the open file lost its name (deleted, its folder removed).
  bool StillAtPath() const;
  // Writes the marks so far again under the path (or under path, when given)
  // and goes on there. TError.
  void RestoreAtPath(const QString& path = QString());

  // The marks in path; lines that do not parse are left out. Empty when there is no file.
  static QList<TMark> Read(const QString& path);
  // Appends one mark to the file at path, closed again at once. TError.
  static void AppendTo(const QString& path, const TMark& mark);
  static QByteArray Line(const TMark& mark);

private:
  QFile File;
  QString FilePath;
};

// "NAME_marks.csv" beside the intermediate file.
QString MarksPath(const QString& intermediatePath);

// A typed text as a mark keeps it: on one line, blanks simplified, control
// characters (an escape sequence's ESC, a bell) left out, so that the file and
// a terminal showing it keep their layout.
QString PlainMarkText(const QString& typed);
