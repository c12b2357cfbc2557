#pragma once
// The one reader of ini text, shared by the settings store, the simulated
// devices file and the registry fixture: it cuts the text into lines and
// tells each apart as a section header, a key=value entry, or a line that is
// neither. What a section or key means, and how a problem is worded, is the
// caller's.
//
// The lines hold views into the text given: keep the text alive while using them.

#include <QList>
#include <QStringView>

// Where the forms that share the reader differ.
struct TIniSyntax {
  // Characters that make a line a comment when they lead it.
  QStringView CommentLeads = u";";
  // ";" anywhere ends the line's text ("Model=DI-158 ; a DATAQ model").
  bool TrailingComments = false;
  // A header is a whole line "[...]"; a line that only begins with "[" may be
  // an entry. Otherwise every line that begins with "[" is a header, its name
  // ending at the first "]".
  bool HeaderIsWholeLine = false;
};

struct TIniLine {
  enum TKind {
    Blank,    // empty or a comment
    Section,  // "[name]"
    Entry,    // "key=value"
    NoEntry,  // none of these: a problem for most readers
  };
  TKind Kind = Blank;
  int Number = 0;    // from 1; set by ReadIniLines
  QStringView Text;  // the line, trimmed, without its comment
  // Section: the name, trimmed; Entry: the key before the first "=", trimmed
  // (empty for a line that begins with "=").
  QStringView Name;
  QStringView Value;    // Entry: after the first "=", trimmed
  bool Closed = false;  // Section: a "]" ends the name (else it runs to the line's end)
};

// One line without its "\n" (a "\r" before it goes with the blanks).
TIniLine ReadIniLine(QStringView line, const TIniSyntax& syntax = {});
// The lines of text cut at "\n", blank and comment lines left out.
QList<TIniLine> ReadIniLines(QStringView text, const TIniSyntax& syntax = {});
