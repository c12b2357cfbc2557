/*
 * Tests that TMarksFile writes marks as semicolon-separated lines under a header line, with each
 * appended mark readable before Close, and that Read returns every field unchanged. Read also
 * skips damaged lines and gives nothing for a missing file. Create comes before Append, and Close
 * ends the writing.
 */
#include "files/marks_file.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace {
class MarksFileTest : public TTempDirTest {};
}  // namespace

// Each mark is on disk as soon as it is placed, and reads back whole,
// whatever its text holds.
TEST_F(MarksFileTest, MarksAreOnDiskAtOnceAndReadBackWhole) {
  // The offset of 3600 seconds is written as +01:00 in the time field.
  const QDateTime at(QDate(2026, 12, 12), QTime(21, 5, 7), Qt::OffsetFromUTC, 3600);
  // The texts hold a semicolon, quotes, a line break and letters beyond ASCII, so quoting and
  // encoding must survive a round trip.
  const QList<TMark> marks = {
      {0, 0.0, at, "1", "Mark 1"},
      {4500, 45.0, at.addSecs(45), "", "insect fell off; put back"},
      {9000, 90.0, at.addSecs(90), "", "light \"off\"\nagain"},
      {12000, 120.0, at.addSecs(120), "", "gewässert, ½ l"},
  };
  TMarksFile file;
  file.Create(PathOf("bean_marks.csv"));
  for (int i = 0; i < marks.size(); ++i) {
    file.Append(marks[i]);
    // Read while the file is still open: nothing waits in a buffer.
    ASSERT_EQ(TMarksFile::Read(PathOf("bean_marks.csv")).size(), i + 1);
  }
  file.Close();
  const QByteArray bytes = ReadFile(PathOf("bean_marks.csv"));
  EXPECT_TRUE(bytes.startsWith("sample;seconds;time;key;text\n"));
  EXPECT_TRUE(bytes.contains("\n0;0.000;2026-12-12T21:05:07+01:00;1;Mark 1\n"));
  // A text holding the separator is written inside double quotes.
  EXPECT_TRUE(bytes.contains(";\"insect fell off; put back\"\n"));
  const QList<TMark> back = TMarksFile::Read(PathOf("bean_marks.csv"));
  ASSERT_EQ(back.size(), marks.size());
  for (int i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(back[i].Sample, marks[i].Sample);
    EXPECT_EQ(back[i].Seconds, marks[i].Seconds);
    EXPECT_EQ(back[i].Time, marks[i].Time);
    EXPECT_EQ(back[i].Key, marks[i].Key);
    EXPECT_EQ(back[i].Text, marks[i].Text);
  }
}

TEST_F(MarksFileTest, DamagedLinesAreLeftOut) {
  // Two of the four data lines are damaged: one has no fields and one has a sample that is not a
  // number. The last line has no line end but still counts.
  WriteFile("x_marks.csv",
            "sample;seconds;time;key;text\n"
            "12;0.120;2026-12-12T21:05:07+01:00;;first\n"
            "garbage without fields\n"
            "x;1.0;2026-12-12T21:05:07+01:00;;not a sample\n"
            "40;0.400;2026-12-12T21:05:07+01:00;;last, no line end");
  const QList<TMark> marks = TMarksFile::Read(PathOf("x_marks.csv"));
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].Text, "first");
  EXPECT_EQ(marks[1].Text, "last, no line end");
  // A file that does not exist reads as an empty list.
  EXPECT_TRUE(TMarksFile::Read(PathOf("missing_marks.csv")).isEmpty());
}
