// Numbers typed by a person or held in a file: the decimal separator, never a
// group separator, never NaN or an infinity.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <cmath>
#include <optional>

#include "common/alarm_guard.h"
#include "common/temp_dir.h"
#include "support/MyStRegIni.h"
#include "support/locale_format.h"

namespace {
// QLocale::setDefault is process-wide, so the default in force when the fixture is built is kept
// in Saved and put back in TearDown.
class NumberParsingTest : public TTempDirTest {
protected:
  QLocale Saved;
  void TearDown() override { QLocale::setDefault(Saved); }
};

// One input and the result expected from each parser; nullopt means the text is refused.
struct TParseCase {
  const char* Text;
  std::optional<double> Locale;   // ParseLocaleDouble
  std::optional<double> Decimal;  // ParseDecimal: "." as well
};
}  // namespace

TEST_F(NumberParsingTest, GroupSeparatorsNaNAndInfinitiesAreRefused) {
  // German uses "," for decimals and "." for groups, so "1.000" is refused by ParseLocaleDouble
  // but read as 1.0 by ParseDecimal, which also takes "."; in the C locale, text with "," is
  // refused by both.
  const struct {
    QLocale Locale;
    std::vector<TParseCase> Cases;
  } tables[] = {
      {QLocale(QLocale::German, QLocale::Germany),
       {{"0,010", 0.01, 0.01},
        {"0.010", std::nullopt, 0.01},  // once 10 hours
        {"0.024", std::nullopt, 0.024},
        {"1.000", std::nullopt, 1.0},  // once 1000 hours
        {"1.000,5", std::nullopt, std::nullopt},
        {" 2,5 ", 2.5, 2.5},
        {"24", 24.0, 24.0},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt}}},
      {QLocale::c(),
       {{"0.01", 0.01, 0.01},
        {"0,010", std::nullopt, std::nullopt},  // once 10 hours
        {"1,000", std::nullopt, std::nullopt},
        {"1e-3", 0.001, 0.001},
        {"NaN", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt}}},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       {{"0.5", 0.5, 0.5}, {"1,000", std::nullopt, std::nullopt}}},
  };
  for (const auto& table : tables) {
    // The parsers get no locale argument, so each table's locale is made the default before its
    // cases run.
    QLocale::setDefault(table.Locale);
    for (const TParseCase& c : table.Cases) {
      const std::string what = table.Locale.name().toStdString() + " \"" + c.Text + "\"";
      EXPECT_EQ(ParseLocaleDouble(c.Text), c.Locale) << what;
      EXPECT_EQ(ParseDecimal(c.Text), c.Decimal) << what;
    }
  }
}

TEST_F(NumberParsingTest, SettingsIntegersTakeNoGroupSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString path =
      WriteFile("s.ini", "[Options]\nA=1.000\nB=1,000\nC=1 000\nD=250\nE=0x10\nF=nan\n");
  TStRegIni ini(path);
  ini.SetCurrentSection("Options");
  const struct {
    const char* Key;
    int Expected;
  } cases[] = {{"A", -1}, {"B", -1}, {"C", -1}, {"D", 250}, {"E", 16}, {"F", -1}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger(c.Key, -1), c.Expected) << c.Key;
}

// A settings file that is a pipe or a link to /dev/zero once hung the program
// or ate its memory; now it is named and its defaults are used.
TEST_F(NumberParsingTest, SpecialSettingsFilesAreNotRead) {
  TAlarmGuard guard(20);
  ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo.ini")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", PathOf("zero.ini")));
  // huge.ini starts with a valid A=5, but SettingsMaxFileBytes of padding on top makes it too big,
  // so the 5 must not be read.
  WriteFile("huge.ini", "[Options]\nA=5\n" + QByteArray(SettingsMaxFileBytes, ';'));
  // For a fifo, a link to /dev/zero and an oversized file alike, FileProblem names a problem, the
  // read returns its default 7 and a write throws.
  for (const char* name : {"fifo.ini", "zero.ini", "huge.ini"}) {
    TStRegIni ini(PathOf(name));
    ini.SetCurrentSection("Options");
    EXPECT_FALSE(ini.FileProblem().isEmpty()) << name;
    EXPECT_EQ(ini.ReadInteger("A", 7), 7) << name;
    EXPECT_THROW(ini.WriteInteger("A", 1), std::exception) << name;
  }
  // A small plain file next to them reads normally, so the refusal comes from the file's kind or
  // size and not its folder.
  TStRegIni plain(WriteFile("plain.ini", "[Options]\nA=5\n"));
  plain.SetCurrentSection("Options");
  EXPECT_EQ(plain.FileProblem(), QString());
  EXPECT_EQ(plain.ReadInteger("A", 7), 5);
}
