/*
 * Splits ini text at each "\n" and classifies each line by the given syntax, keeping only lines
 * that are not blank.
 */
#include "platform/ini_lines.h"

TIniLine ReadIniLine(QStringView line, const TIniSyntax& syntax) {
  TIniLine read;
  if (syntax.TrailingComments)
    if (const qsizetype c = line.indexOf(u';'); c >= 0) line.truncate(c);
  line = line.trimmed();
  read.Text = line;
  if (line.isEmpty() || syntax.CommentLeads.contains(line.front())) return read;

  if (line.front() == u'[' && (!syntax.HeaderIsWholeLine || line.back() == u']')) {
    read.Kind = TIniLine::Section;
    // For a whole-line header the "]" is the last character. Otherwise "[a]b" gives the name "a",
    // and "[abc" (close is -1) gives "abc" with Closed false.
    const qsizetype close = syntax.HeaderIsWholeLine ? line.size() - 1 : line.indexOf(u']', 1);
    read.Closed = close > 0;
    read.Name = line.sliced(1, (read.Closed ? close : line.size()) - 1).trimmed();
    return read;
  }
  const qsizetype eq = line.indexOf(u'=');
  if (eq < 0) {
    read.Kind = TIniLine::NoEntry;
    return read;
  }
  read.Kind = TIniLine::Entry;
  read.Name = line.first(eq).trimmed();
  read.Value = line.sliced(eq + 1).trimmed();
  return read;
}

QList<TIniLine> ReadIniLines(QStringView text, const TIniSyntax& syntax) {
  QList<TIniLine> lines;
  int number = 0;
  // The inclusive bound reads the text after the last "\n". A trailing "\n" adds an empty line,
  // which is dropped as blank.
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    // Blank lines are counted too, so Number matches the line's place in the text.
    ++number;
    TIniLine line = ReadIniLine(text.sliced(start, end - start), syntax);
    if (line.Kind != TIniLine::Blank) {
      line.Number = number;
      lines << line;
    }
    start = end + 1;
  }
  return lines;
}
