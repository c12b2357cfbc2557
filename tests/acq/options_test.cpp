/*
 * Checks how TOptions reads and writes its settings file: out-of-range or unparsable values are
 * replaced on load, booleans are read as integers, keys are saved in a fixed order with the Marks
 * section after them, other sections survive a save, and an in-memory TStRegIni store behaves byte
 * for byte like the file. Each test writes its input through the temp-directory fixture, loads
 * into a fresh TOptions and compares fields or the saved lines.
 */
#include "acq/options.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "common/temp_dir.h"
#include "support/MyStRegIni.h"

namespace {

// Every int and bool setting in one vector, so one comparison covers them all; the mark presets
// are compared on their own.
std::vector<int> Fields(const TOptions& o) {
  return {o.ReqTime2Chan,    o.ReqTime4Chan,  o.ReqTime8Chan, o.NumChanDI148,  o.NumChanDI155,
          o.NumChanDI158,    o.NumChanDI710,  o.NumChanDemo,  o.NumChanOrca8x, o.SampleFrequency,
          o.ProcessPriority, o.AlwaysDI710UL, o.InvertSignal};
}

class OptionsFileTest : public TTempDirTest {
protected:
  // Puts the body under an [Options] header so a test only writes key lines.
  QString Ini(const QByteArray& body) { return WriteFile("tavrin.ini", "[Options]\n" + body); }
  // The key=value lines of the file, in order.
  QStringList Lines(const QString& path) {
    QStringList lines;
    // Blank lines and section headers are dropped and each line trimmed, so comparisons see only
    // key=value entries, from every section.
    for (const QString& line : QString::fromLatin1(ReadFile(path)).split('\n')) {
      const QString t = line.trimmed();
      if (!t.isEmpty() && !t.startsWith('[')) lines << t;
    }
    return lines;
  }
};

// A missing file and a file with no [Options] section both leave the constructor defaults, here
// 250 ms for four channels and 4 demo channels; keys in another section are not read.
TEST_F(OptionsFileTest, MissingFileOrKeysKeepTheConstructorDefaults) {
  TOptions o;
  o.LoadOptions(PathOf("absent.ini"));
  EXPECT_EQ(Fields(o), Fields(TOptions()));

  TOptions p;
  p.LoadOptions(WriteFile("other.ini", "[frmMain]\nNumChan_DI148=2\nDataReqTime_4chan_msec=40\n"));
  EXPECT_EQ(Fields(p), Fields(TOptions()));
  EXPECT_EQ(p.ReqTime4Chan, 250);
  EXPECT_EQ(p.NumChanDemo, 4);
}

// Request times accept 10 to 30000 ms, else 500; channel counts accept only certain values per
// model (148 and Demo fall to 8 on 3, 155 and 158 to 4 on 8, 710 and the amplifier to 8 on 16);
// priority accepts 0 to 2, else 1. Hex with 0x or 0X is read, so 0x3E8 is 1000.
TEST_F(OptionsFileTest, LoadReplacesValuesOutOfRange) {
  struct TCase {
    const char* Line;
    // A pointer to member lets one loop check whichever field a row names.
    int TOptions::*Field;
    int Expected;
  };
  const std::vector<TCase> cases = {
      {"DataReqTime_4chan_msec=5", &TOptions::ReqTime4Chan, 500},
      {"DataReqTime_4chan_msec=9", &TOptions::ReqTime4Chan, 500},
      {"DataReqTime_4chan_msec=10", &TOptions::ReqTime4Chan, 10},
      {"DataReqTime_4chan_msec=30000", &TOptions::ReqTime4Chan, 30000},
      {"DataReqTime_4chan_msec=30001", &TOptions::ReqTime4Chan, 500},
      {"DataReqTime_2chan_msec=-1", &TOptions::ReqTime2Chan, 500},
      {"DataReqTime_8chan_msec=100000", &TOptions::ReqTime8Chan, 500},
      {"DataReqTime_8chan_msec=0x3E8", &TOptions::ReqTime8Chan, 1000},
      {"NumChan_DI148=3", &TOptions::NumChanDI148, 8},
      {"NumChan_DI148=2", &TOptions::NumChanDI148, 2},
      {"NumChan_DI148=0x4", &TOptions::NumChanDI148, 4},
      {"NumChan_DI155=8", &TOptions::NumChanDI155, 4},
      {"NumChan_DI155=2", &TOptions::NumChanDI155, 2},
      {"NumChan_DI158=8", &TOptions::NumChanDI158, 4},
      {"NumChan_DI158=2", &TOptions::NumChanDI158, 2},
      {"NumChan_DI710=0X10", &TOptions::NumChanDI710, 8},
      {"NumChan_DI710=4", &TOptions::NumChanDI710, 4},
      {"NumChan_Demo=3", &TOptions::NumChanDemo, 8},
      {"NumChan_Demo=2", &TOptions::NumChanDemo, 2},
      {"NumChan_ORCA8X=16", &TOptions::NumChanOrca8x, 8},
      {"NumChan_orca8x=4", &TOptions::NumChanOrca8x, 4},
      {"ProcessPriority=3", &TOptions::ProcessPriority, 1},
      {"ProcessPriority=-1", &TOptions::ProcessPriority, 1},
      {"ProcessPriority=0", &TOptions::ProcessPriority, 0},
      {"ProcessPriority=2", &TOptions::ProcessPriority, 2},
      // Not a number: the current value stays (and is then checked).
      {"DataReqTime_4chan_msec=abc", &TOptions::ReqTime4Chan, 250},
      {"DataReqTime_4chan_msec=0x", &TOptions::ReqTime4Chan, 250},
      {"DataReqTime_4chan_msec=12.5", &TOptions::ReqTime4Chan, 250},
      {"DataReqTime_4chan_msec=", &TOptions::ReqTime4Chan, 250},
      {"NumChan_Demo=abc", &TOptions::NumChanDemo, 4},
      {"NumChan_DI148=0xZZ", &TOptions::NumChanDI148, 8},
      {"ProcessPriority=high", &TOptions::ProcessPriority, 1},
      {"NumChan_DI155=99999999999999999999", &TOptions::NumChanDI155, 4},
  };
  // A fresh object per row, so each unparsable value is measured against the constructor default.
  for (const TCase& c : cases) {
    TOptions o;
    o.LoadOptions(Ini(QByteArray(c.Line) + "\n"));
    EXPECT_EQ(o.*c.Field, c.Expected) << c.Line;
  }
}

// Any parsable non-zero integer is true, -1 and 0x1 included; text such as yes or an empty value
// reads as false.
TEST_F(OptionsFileTest, BooleansAreIntegersWhereNonZeroIsTrue) {
  struct TCase {
    const char* Body;
    bool AlwaysDI710UL, InvertSignal;
  };
  const std::vector<TCase> cases = {
      {"AlwaysDI710UL=1\nInvertSignal=0\n", true, false},
      {"AlwaysDI710UL=0\nInvertSignal=5\n", false, true},
      {"AlwaysDI710UL=-1\nInvertSignal=0x1\n", true, true},
      {"AlwaysDI710UL=yes\nInvertSignal=\n", false, false},
  };
  for (const TCase& c : cases) {
    TOptions o;
    o.LoadOptions(Ini(c.Body));
    EXPECT_EQ(o.AlwaysDI710UL, c.AlwaysDI710UL) << c.Body;
    EXPECT_EQ(o.InvertSignal, c.InvertSignal) << c.Body;
  }
}

// The saved file opens with [Options], lists the keys in a fixed order with the amplifier key
// spelled NumChan_Orca8x, then the nine default mark presets. SampleFrequency is not written, so a
// reload gives the default 100, which is set on o before comparing.
TEST_F(OptionsFileTest, SaveWritesEveryKeyInOrderButNotTheSampleFrequency) {
  TOptions o;
  o.ReqTime2Chan = 20;
  o.ReqTime4Chan = 400;
  o.ReqTime8Chan = 800;
  o.NumChanDI148 = 4;
  o.NumChanDI155 = 2;
  o.NumChanDI158 = 2;
  o.NumChanDI710 = 2;
  o.NumChanDemo = 8;
  o.NumChanOrca8x = 4;
  o.SampleFrequency = 250;
  o.ProcessPriority = 2;
  o.AlwaysDI710UL = true;
  o.InvertSignal = true;
  const QString path = PathOf("saved.ini");
  o.SaveOptions(path);

  const QStringList expected = {"DataReqTime_2chan_msec=20",
                                "DataReqTime_4chan_msec=400",
                                "DataReqTime_8chan_msec=800",
                                "NumChan_DI148=4",
                                "NumChan_DI155=2",
                                "NumChan_DI158=2",
                                "NumChan_DI710=2",
                                "NumChan_Demo=8",
                                "NumChan_Orca8x=4",
                                "ProcessPriority=2",
                                "AlwaysDI710UL=1",
                                "InvertSignal=1",
                                "1=Mark 1",
                                "2=Mark 2",
                                "3=Mark 3",
                                "4=Mark 4",
                                "5=Mark 5",
                                "6=Mark 6",
                                "7=Mark 7",
                                "8=Mark 8",
                                "9=Mark 9"};
  EXPECT_EQ(Lines(path), expected);
  EXPECT_TRUE(QString::fromLatin1(ReadFile(path)).startsWith("[Options]"));

  TOptions back;
  back.LoadOptions(path);
  o.SampleFrequency = 100;  // lives only for one run
  EXPECT_EQ(Fields(back), Fields(o));
}

// The amplifier key is matched without regard to case, so saving over a file that spells it
// NumChan_ORCA8X rewrites that entry instead of adding a second one.
TEST_F(OptionsFileTest, TheAmplifierKeyIsOneEntryWhateverItsCase) {
  const QString path = Ini("NumChan_ORCA8X=2\n");
  TOptions o;
  o.LoadOptions(path);
  EXPECT_EQ(o.NumChanOrca8x, 2);

  o.NumChanOrca8x = 4;
  o.SaveOptions(path);
  const QStringList amplifier = Lines(path).filter(
      QRegularExpression("^numchan_orca8x=", QRegularExpression::CaseInsensitiveOption));
  ASSERT_EQ(amplifier.size(), 1) << amplifier.join(" ").toStdString();
  EXPECT_TRUE(amplifier[0].endsWith("=4"));

  TOptions back;
  back.LoadOptions(path);
  EXPECT_EQ(back.NumChanOrca8x, 4);
}

// Saving writes the object's own values, here the default 8, over the file's [Options] entries and
// leaves the [frmMain] lines in place.
TEST_F(OptionsFileTest, OtherSectionsSurviveASave) {
  const QString path =
      WriteFile("mixed.ini", "[frmMain]\nWinLeft=40\n[Options]\nNumChan_DI148=2\n");
  TOptions o;
  o.SaveOptions(path);
  const QString text = QString::fromLatin1(ReadFile(path));
  EXPECT_TRUE(text.contains("WinLeft=40")) << text.toStdString();
  EXPECT_TRUE(text.contains("NumChan_DI148=8")) << text.toStdString();
  EXPECT_FALSE(text.contains("NumChan_DI148=2")) << text.toStdString();
}

}  // namespace

// Section "Marks": the texts keys 1 to 9 place; a preset is one line that is
// never empty, what the file lacks keeps its default.
TEST_F(OptionsFileTest, MarkPresetsComeFromTheirOwnSection) {
  const QString path = WriteFile("marks.ini",
                                 "[Marks]\n1=plant watered\n2=   \n3=  light   off \n"
                                 "4=" +
                                     QByteArray(100, 'x') + "\n");
  TOptions o;
  // An empty string back from LoadOptions means nothing went wrong.
  EXPECT_TRUE(o.LoadOptions(path).isEmpty());
  // Presets are trimmed and inner runs of spaces collapse to one; a blank value keeps its default,
  // and a 100-character text is cut to 80.
  EXPECT_EQ(o.MarkPreset(1), "plant watered");
  EXPECT_EQ(o.MarkPreset(2), "Mark 2");
  EXPECT_EQ(o.MarkPreset(3), "light off");
  EXPECT_EQ(o.MarkPreset(4), QString(80, 'x'));
  EXPECT_EQ(o.MarkPreset(9), "Mark 9");
  // Indices outside 1 to 9 give an empty string, not a default.
  EXPECT_EQ(o.MarkPreset(0), "");
  EXPECT_EQ(o.MarkPreset(10), "");
  o.SaveOptions(path);
  TOptions back;
  back.LoadOptions(path);
  EXPECT_EQ(back.MarkPresets, o.MarkPresets);
}

// The fuzz target loads and saves options in memory: it must see what a file gives.
TEST_F(OptionsFileTest, AStoreInMemoryLoadsAndSavesAsTheFile) {
  // CRLF line ends and an out-of-range priority make both stores go through the same parsing and
  // repair, and their returned problem texts must match.
  const QByteArray text =
      "[Options]\r\nNumChan_DI148=2\r\nProcessPriority=7\r\nInvertSignal=1\r\n[Marks]\r\n3="
      "lamp\r\n";
  const QString path = WriteFile("m.ini", text);
  QByteArray memory = text;
  TStRegIni ini(&memory);
  TOptions fromFile, fromMemory;
  EXPECT_EQ(fromFile.LoadOptions(path), fromMemory.LoadOptions(ini));
  EXPECT_EQ(Fields(fromMemory), Fields(fromFile));
  EXPECT_EQ(fromMemory.MarkPresets, fromFile.MarkPresets);
  EXPECT_EQ(fromMemory.NumChanDI148, 2);

  fromFile.SaveOptions(path);
  fromMemory.SaveOptions(ini);
  // The memory buffer ends up with exactly the bytes the file save wrote.
  EXPECT_EQ(memory.toStdString(), ReadFile(path).toStdString());
}

// The wait for a lost device and the window's status page port: read within
// their ranges, written only once set, so that the file of a program that
// never used them keeps its lines; set back to 0, the entry says so.
TEST_F(OptionsFileTest, LaterOptionsAreReadInRangeAndWrittenOnceSet) {
  // Both settings run the same checks through a member pointer: absent, negative, above the
  // maximum or non-numeric all read as 0, and the bounds themselves are kept.
  const struct {
    const char* Key;
    int TOptions::*Field;
    int Max;
    int Set;
  } options[] = {{"ResumeMinutes", &TOptions::ResumeMinutes, TOptions::MaxResumeMinutes, 45},
                 {"StatusPort", &TOptions::StatusPort, 65535, 8123}};
  for (const auto& option : options) {
    SCOPED_TRACE(option.Key);
    const QString key = option.Key;
    const struct {
      QString Value;
      int Expected;
    } reads[] = {{"30", 30},
                 {QString::number(option.Max), option.Max},
                 {QString::number(option.Max + 1), 0},
                 {"-5", 0},
                 {"soon", 0}};
    TOptions none;
    none.LoadOptions(Ini(""));
    EXPECT_EQ(none.*option.Field, 0);
    for (const auto& c : reads) {
      TOptions o;
      o.LoadOptions(Ini((key + "=" + c.Value + "\n").toUtf8()));
      EXPECT_EQ(o.*option.Field, c.Expected) << c.Value.toStdString();
    }

    // A fresh object's save writes no line for the key; once set, the key is written and reads
    // back.
    const QString path = PathOf(key + ".ini");
    TOptions o;
    o.SaveOptions(path);
    EXPECT_TRUE(Lines(path).filter(key).isEmpty());
    o.*option.Field = option.Set;
    o.SaveOptions(path);
    EXPECT_TRUE(Lines(path).contains(key + "=" + QString::number(option.Set)));
    TOptions back;
    back.LoadOptions(path);
    EXPECT_EQ(back.*option.Field, option.Set);
    // After being set, a return to 0 is still written out as key=0 and reloads as 0.
    o.*option.Field = 0;
    o.SaveOptions(path);
    EXPECT_TRUE(Lines(path).contains(key + "=0"));
    back.LoadOptions(path);
    EXPECT_EQ(back.*option.Field, 0);
  }
}
