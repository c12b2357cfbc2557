/*
 * Checks how single ini lines are classified under three syntaxes, and how a whole text is split
 * into numbered lines. Settings, the default syntax, treats only a leading ';' as a comment.
 * Simulate also cuts off a comment that follows content. Fixture accepts a section only when it
 * fills the whole line. Each case states the kind, name, value, whether the bracket was closed and
 * the trimmed text.
 */
#include "platform/ini_lines.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace {

// The forms that share the reader.
constexpr TIniSyntax Settings{};
// Under Simulate, ';' and '#' both start comments, and a comment after content is dropped from the
// name, the value and the text.
constexpr TIniSyntax Simulate{u";#", true, false};
// Under Fixture, a comment line keeps its text, and a section name runs to its last ']', as
// "[a]b]" gives "a]b".
constexpr TIniSyntax Fixture{u";#", false, true};

// Kinds are compared by name so that a failure prints a readable word; "?" covers values outside
// the enum.
const char* KindName(TIniLine::TKind kind) {
  switch (kind) {
    case TIniLine::Blank:
      return "blank";
    case TIniLine::Section:
      return "section";
    case TIniLine::Entry:
      return "entry";
    case TIniLine::NoEntry:
      return "no entry";
  }
  return "?";
}

TEST(ReadIniLine, TellsLinesApartByTheirForm) {
  struct TCase {
    const char* Line;
    const TIniSyntax& Syntax;
    TIniLine::TKind Kind;
    const char* Name;
    const char* Value;
    bool Closed;
    const char* Text;
  };
  using L = TIniLine;
  const std::vector<TCase> cases = {
      {"", Settings, L::Blank, "", "", false, ""},
      {" \t\r", Settings, L::Blank, "", "", false, ""},
      {"  ; note=1", Settings, L::Blank, "", "", false, "; note=1"},
      {"# note=1", Settings, L::Entry, "# note", "1", false, "# note=1"},
      {"# note=1", Fixture, L::Blank, "", "", false, "# note=1"},
      {" [ Options ] \r", Settings, L::Section, "Options", "", true, "[ Options ]"},
      {"[Options] tail", Settings, L::Section, "Options", "", true, "[Options] tail"},
      {"[a]b]", Settings, L::Section, "a", "", true, "[a]b]"},
      {"[a]b]", Fixture, L::Section, "a]b", "", true, "[a]b]"},
      {"[unclosed", Settings, L::Section, "unclosed", "", false, "[unclosed"},
      {"[", Settings, L::Section, "", "", false, "["},
      {"[]", Fixture, L::Section, "", "", true, "[]"},
      {"[key] tail", Fixture, L::NoEntry, "", "", false, "[key] tail"},
      {"[x=1", Fixture, L::Entry, "[x", "1", false, "[x=1"},
      {"[", Fixture, L::NoEntry, "", "", false, "["},
      {"  Key = spaced value  \r", Settings, L::Entry, "Key", "spaced value", false,
       "Key = spaced value"},
      {"Eq=a=b", Settings, L::Entry, "Eq", "a=b", false, "Eq=a=b"},
      {"Empty=", Settings, L::Entry, "Empty", "", false, "Empty="},
      {"=no key", Settings, L::Entry, "", "no key", false, "=no key"},
      {"no equals sign", Settings, L::NoEntry, "", "", false, "no equals sign"},
      {"Model=DI-158 ; a model", Settings, L::Entry, "Model", "DI-158 ; a model", false,
       "Model=DI-158 ; a model"},
      {"Model=DI-158 ; a model", Simulate, L::Entry, "Model", "DI-158", false, "Model=DI-158"},
      {"[COM3] ; port", Simulate, L::Section, "COM3", "", true, "[COM3]"},
      {"sine ; =1", Simulate, L::NoEntry, "", "", false, "sine"},
      {"  ; only a comment", Simulate, L::Blank, "", "", false, ""},
      {"# hash", Simulate, L::Blank, "", "", false, "# hash"},
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromUtf8(c.Line);
    const TIniLine line = ReadIniLine(text, c.Syntax);
    SCOPED_TRACE(c.Line);
    EXPECT_STREQ(KindName(line.Kind), KindName(c.Kind));
    EXPECT_EQ(line.Text.toString(), QString::fromUtf8(c.Text));
    EXPECT_EQ(line.Name.toString(), QString::fromUtf8(c.Name));
    EXPECT_EQ(line.Value.toString(), QString::fromUtf8(c.Value));
    EXPECT_EQ(line.Closed, c.Closed);
  }
}

// ReadIniLines drops blank lines but keeps their line numbers.
TEST(ReadIniLines, NumbersEveryLineAndLeavesOutBlankOnes) {
  // The lines here are "; head"=1, "[S]"=2, empty=3, "A=1"=4, "noise"=5, empty=6 and "[T"=7, so 2,
  // 4, 5 and 7 survive.
  const QString text = QStringLiteral("; head\r\n[S]\r\n\r\nA=1\nnoise\n\n[T");
  const QList<TIniLine> lines = ReadIniLines(text);
  std::vector<int> numbers;
  std::vector<std::string> kinds;
  for (const TIniLine& l : lines) {
    numbers.push_back(l.Number);
    kinds.push_back(KindName(l.Kind));
  }
  EXPECT_EQ(numbers, (std::vector<int>{2, 4, 5, 7}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"section", "entry", "no entry", "section"}));
  EXPECT_EQ(lines[1].Value.toString(), "1") << "the \"\\r\" of a CR LF is no part of a value";
  EXPECT_TRUE(ReadIniLines(QString()).isEmpty());
  EXPECT_EQ(ReadIniLines(QStringLiteral("\n\nA=1")).value(0).Number, 3);
}

}  // namespace
