/*
 * Tests TStRegIni, a section and key store over INI text held in a file or in a QByteArray. Reads
 * fall back to the caller's default when the file, section, key or number is absent or malformed,
 * and writes rewrite the text while every other line keeps its bytes. Each test writes its input
 * with TTempDirTest's WriteFile into a fresh folder, builds a store already pointed at a section,
 * then compares read values or the exact text written back. Section and key names match without
 * letter case. Later tests check that refused writes raise TError and that a store over memory
 * yields the same text as one over a file.
 */
#include "support/MyStRegIni.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/file_size_limit.h"
#include "common/temp_dir.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace {

class IniStore : public TTempDirTest {
protected:
  QString Ini(const QByteArray& text) { return WriteFile("settings.ini", text); }
  // Returns a store whose current section is already set, so each test's reads and writes go to
  // that section without a separate call.
  TStRegIni Store(const QString& file, const QString& section) {
    TStRegIni ini(file);
    ini.SetCurrentSection(section);
    return ini;
  }
  // Makes one write and returns the TError message it raised, or a marker text when nothing was
  // raised, so tests can compare messages with EXPECT_EQ; other exception types are not caught.
  static std::string WriteError(TStRegIni& ini) {
    try {
      ini.WriteInteger("Key", 1);
    } catch (const TError& e) {
      return e.Message().toStdString();
    }
    return "(nothing raised)";
  }
};

}  // namespace

// With no file at the path, each read returns its own default, ReadBool's true included, and the
// path still does not exist afterwards.
TEST_F(IniStore, MissingFileGivesDefaults) {
  TStRegIni ini = Store(PathOf("none.ini"), "Options");
  EXPECT_EQ(ini.ReadString("Name", "fallback"), "fallback");
  EXPECT_EQ(ini.ReadInteger("Count", -4), -4);
  EXPECT_TRUE(ini.ReadBool("Flag", true));
  EXPECT_FALSE(QFile::exists(PathOf("none.ini"))) << "reads never create the file";
}

TEST_F(IniStore, NamesMatchWithoutLetterCaseAndAWriteReplacesTheEntryInPlace) {
  const QString file =
      Ini("; settings\n"
          "[options]\n"
          "NumChan_ORCA8X=4\n"
          "Other=x\n"
          "\n"
          "[frmMain]\n"
          "WinLeft=10\n");
  // The section "Options" finds "[options]" and both key spellings find NumChan_ORCA8X; the
  // expected text shows the write keeps the line in place but takes the key spelling passed to
  // WriteInteger.
  TStRegIni ini = Store(file, "Options");
  EXPECT_EQ(ini.ReadInteger("NumChan_Orca8x", 0), 4);
  EXPECT_EQ(ini.ReadInteger("numchan_orca8x", 0), 4);
  ini.WriteInteger("NumChan_Orca8x", 8);
  EXPECT_EQ(ini.ReadInteger("NumChan_ORCA8X", 0), 8);
  EXPECT_EQ(ReadFile(file).toStdString(),
            "; settings\n"
            "[options]\n"
            "NumChan_Orca8x=8\n"
            "Other=x\n"
            "\n"
            "[frmMain]\n"
            "WinLeft=10\n");
}

TEST_F(IniStore, NewKeysJoinTheirSectionAndNewSectionsGoAtTheEnd) {
  const QString file =
      Ini("[Options]\n"
          "A=1\n"
          "; about frmMain\n"
          "\n"
          "[frmMain]\n"
          "WinLeft=10\n");
  // B goes straight after A, the last key of [Options], ahead of the comment and blank line before
  // [frmMain]; the unknown section frmInfo is appended after a blank line, and the booleans are
  // written as 1 and 0.
  TStRegIni ini = Store(file, "OPTIONS");
  ini.WriteString("B", "two words");
  ini.SetCurrentSection("frmInfo");
  ini.WriteBool("Shown", true);
  ini.WriteBool("Hidden", false);
  EXPECT_EQ(ReadFile(file).toStdString(),
            "[Options]\n"
            "A=1\n"
            "B=two words\n"
            "; about frmMain\n"
            "\n"
            "[frmMain]\n"
            "WinLeft=10\n"
            "\n"
            "[frmInfo]\n"
            "Shown=1\n"
            "Hidden=0\n");
}

TEST_F(IniStore, FirstWriteCreatesTheFile) {
  TStRegIni ini = Store(PathOf("new.ini"), "Options");
  ini.WriteInteger("Rate", -100);
  // The created file holds only the section header and the key, each line ending in "\n".
  EXPECT_EQ(ReadFile(PathOf("new.ini")).toStdString(), "[Options]\nRate=-100\n");
}

TEST_F(IniStore, IntegersAreDecimalOrHexAfter0x) {
  struct TCase {
    const char* Text;
    int Expected;  // the default is 777
  };
  // Accepted are an optional sign, surrounding spaces and hex after 0x or 0X. "0xffffffff" fills
  // all 32 bits and reads as -1, while "0x100000000" needs 33 bits and "99999999999" overflows, so
  // both give 777; the hex part takes no sign.
  const std::vector<TCase> cases = {
      {"12", 12},
      {"-7", -7},
      {"+3", 3},
      {" 42 ", 42},
      {"0x1F", 31},
      {"0X10", 16},
      {"0xffffffff", -1},
      {"0x", 777},
      {"0xG1", 777},
      {"0x-1", 777},
      {"abc", 777},
      {"12abc", 777},
      {"", 777},
      {"1.5", 777},
      {"99999999999", 777},
      {"0x100000000", 777},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const TCase& c : cases) {
    // Each case gets a file of its own, with the single key V in section S.
    const QString file = Ini(QByteArray("[S]\nV=") + c.Text + "\n");
    EXPECT_EQ(Store(file, "S").ReadInteger("V", 777), c.Expected) << '"' << c.Text << '"';
  }
}

TEST_F(IniStore, BooleansAreIntegersNotZero) {
  // Any integer other than 0 is true, negatives included; "true" is not an integer, so the default
  // comes back whichever it is.
  const QString file = Ini("[S]\nOne=1\nZero=0\nTwo=2\nNeg=-1\nWord=true\n");
  TStRegIni ini = Store(file, "S");
  EXPECT_TRUE(ini.ReadBool("One", false));
  EXPECT_FALSE(ini.ReadBool("Zero", true));
  EXPECT_TRUE(ini.ReadBool("Two", false));
  EXPECT_TRUE(ini.ReadBool("Neg", false));
  EXPECT_FALSE(ini.ReadBool("Word", false)) << "not an integer: the default";
  EXPECT_TRUE(ini.ReadBool("Word", true));
  EXPECT_FALSE(ini.ReadBool("Missing", false));
}

TEST_F(IniStore, GarbageLinesAreIgnoredAndSurviveAWrite) {
  static const char raw[] = "\xff\xfe\x00\x01 binary\n";
  // The junk holds a NUL byte, so the array gets an explicit length, the array size less its
  // terminator, instead of being read as a C string.
  const QByteArray junk(raw, sizeof raw - 1);
  // On read, the key before any section, the junk bytes, the unclosed header, the "=" line with no
  // key and the line with no "=" are all skipped; key and value are trimmed, and only the first
  // "=" splits the line.
  const QByteArray text = "Orphan=1\n" + junk +
                          "[unclosed\n"
                          "=no key\n"
                          "[S]\n"
                          "no equals sign\n"
                          "  Key = spaced value  \n"
                          "Empty=\n"
                          "Eq=a=b\n";
  const QString file = Ini(text);
  TStRegIni ini = Store(file, "S");
  EXPECT_EQ(ini.ReadString("Key", "-"), "spaced value");
  EXPECT_EQ(ini.ReadString("Empty", "-"), "");
  EXPECT_EQ(ini.ReadString("Eq", "-"), "a=b");
  EXPECT_EQ(ini.ReadString("Orphan", "-"), "-") << "keys before any section belong to none";
  ini.WriteString("New", "v");
  // New=v is appended after the last line of [S], and every earlier byte, the junk included, is
  // left as it was.
  EXPECT_EQ(ReadFile(file), text + "New=v\n");
}

TEST_F(IniStore, KeepsWindowsLineEndings) {
  const QString file = Ini("[S]\r\nA=1\r\n");
  // The section name "s" matches "[S]", and the rewritten line keeps its "\r\n" ending.
  TStRegIni ini = Store(file, "s");
  EXPECT_EQ(ini.ReadInteger("A", 0), 1);
  ini.WriteInteger("A", 2);
  EXPECT_EQ(ReadFile(file).toStdString(), "[S]\r\nA=2\r\n");
}

TEST_F(IniStore, ALineBreakInAValueCannotForgeEntries) {
  TStRegIni ini = Store(PathOf("s.ini"), "S");
  ini.WriteString("Comment", "first\n[Options]\nNumChan=8");
  // The line breaks come back as spaces, so the value stays on one line and no [Options] header or
  // NumChan key enters the text.
  EXPECT_EQ(ini.ReadString("Comment", ""), "first [Options] NumChan=8");
  ini.SetCurrentSection("Options");
  EXPECT_EQ(ini.ReadInteger("NumChan", 0), 0);
}

TEST_F(IniStore, RepeatedSectionsAreSearchedInOrder) {
  // [S] and [s] name the same section: B is found in the second copy and updated there, while the
  // new key C joins the first copy.
  const QString file = Ini("[S]\nA=1\n[T]\nA=5\n[s]\nB=2\n");
  TStRegIni ini = Store(file, "S");
  EXPECT_EQ(ini.ReadInteger("B", 0), 2);
  ini.WriteInteger("B", 3);
  ini.WriteInteger("C", 4);
  EXPECT_EQ(ReadFile(file).toStdString(), "[S]\nA=1\nC=4\n[T]\nA=5\n[s]\nB=3\n");
}

TEST_F(IniStore, RefusedWritesRaiseAndLeaveTheFileAlone) {
  // A path below a plain file cannot be created, whoever runs the test.
  WriteFile("plain", "x");
  TStRegIni below = Store(PathOf("plain/settings.ini"), "S");
  EXPECT_EQ(WriteError(below), "Unable to write to " + PathOf("plain/settings.ini").toStdString());

  // A folder in the file's place cannot be read, so it is not overwritten either.
  QDir(Dir.path()).mkdir("folder.ini");
  TStRegIni folder = Store(PathOf("folder.ini"), "S");
  EXPECT_EQ(WriteError(folder), "Unable to write to " + PathOf("folder.ini").toStdString());
}

// A file the system lets no one rewrite, root included (a size limit binds
// root, a read-only mode does not): the new text never reaches the disk, the
// write raises, and the file keeps every byte it had.
TEST_F(IniStore, ReadOnlyFileRefusesWrites) {
  const QString file = Ini("[S]\nKey=0\n");
  TStRegIni ini = Store(file, "S");
  std::string error;
  {
    // The size limit of 0 is in force only inside this block; the message is kept and checked
    // after the block has ended.
    TFileSizeLimit noByteMore(0);
    error = WriteError(ini);
  }
  EXPECT_EQ(error, "Unable to write to " + file.toStdString());
  EXPECT_EQ(ReadFile(file).toStdString(), "[S]\nKey=0\n");
  // No temporary or second file is left beside settings.ini after the failed write.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"settings.ini"});
}

// The fuzz targets and callers that keep settings elsewhere use the store over
// memory: every step must leave the text a file would hold, and read alike.
TEST_F(IniStore, AStoreOverMemoryReadsAndWritesAsOneOverAFile) {
  struct TStep {
    const char* Section;
    const char* Key;
    const char* Value;  // nullptr: a read
  };
  // The start text has leading bytes before a comment, "\r\n" endings, a key and value with
  // spaces, an unclosed header, a line with no key and a second copy of the section in other
  // letter case.
  const QByteArray start =
      "\xEF\xBB\xBF; head\r\n[Options]\r\nA = 1 \r\n[unclosed\r\n=x\r\n[options]\r\nB=0x10\r\n";
  const std::vector<TStep> steps = {
      {"OPTIONS", "a", nullptr},    {"options", "B", nullptr}, {"Options", "A", "2 words"},
      {"Options", "C", "new\nkey"}, {"Window", "Left", "-5"},  {"window", "LEFT", nullptr},
      {"Options", "b", "0x20"},     {"", "Orphan", "1"},       {"Options", "x", nullptr},
  };
  const QString file = Ini(start);
  QByteArray memory = start;
  TStRegIni onDisk(file);
  TStRegIni inMemory(&memory);
  EXPECT_EQ(inMemory.FileProblem(), QString());
  // Both stores get the same section at each step; after a write the buffer must equal the file's
  // bytes, and every step compares string and integer reads of the key.
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.Section) + "/" + step.Key);
    onDisk.SetCurrentSection(step.Section);
    inMemory.SetCurrentSection(step.Section);
    if (step.Value) {
      onDisk.WriteString(step.Key, step.Value);
      inMemory.WriteString(step.Key, step.Value);
      EXPECT_EQ(memory.toStdString(), ReadFile(file).toStdString());
    }
    EXPECT_EQ(inMemory.ReadString(step.Key, "-"), onDisk.ReadString(step.Key, "-"));
    EXPECT_EQ(inMemory.ReadInteger(step.Key, -9), onDisk.ReadInteger(step.Key, -9));
  }
  // The writes have changed the buffer, so the equal texts above were not two untouched copies.
  EXPECT_NE(memory, start);

  QByteArray empty;
  // An empty buffer acts like a missing file: the first write fills it with the header and the
  // key.
  TStRegIni fresh(&empty);
  fresh.SetCurrentSection("Options");
  fresh.WriteInteger("Rate", -100);
  EXPECT_EQ(empty.toStdString(), "[Options]\nRate=-100\n");
}

TEST(IniFileName, ExecutableNameInTheConfigFolder) {
  // The expected name is test_support.ini inside ConfigFolder(), and the whole path must begin
  // with XDG_CONFIG_HOME as set in the environment.
  EXPECT_EQ(GetIniFileName(), ConfigFolder() + "test_support.ini");
  EXPECT_TRUE(GetIniFileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
