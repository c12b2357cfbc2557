// A file is read only when it is a regular file of sane size.
#include "platform/file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "common/alarm_guard.h"
#include "common/temp_dir.h"

namespace {
class FileCheckTest : public TTempDirTest {};
}  // namespace

TEST_F(FileCheckTest, OnlyRegularFilesOfSaneSizePass) {
  TAlarmGuard guard(20);
  WriteFile("small.ini", "[Options]\n");
  WriteFile("large.ini", QByteArray(2000, 'x'));
  ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", PathOf("zero")));
  ASSERT_TRUE(QFile::link(PathOf("small.ini"), PathOf("link.ini")));
  const struct {
    const char* Name;
    const char* Problem;  // part of the message; nullptr: accepted
  } cases[] = {
      {"small.ini", nullptr},
      {"link.ini", nullptr},  // a link to a regular file is that file
      {"large.ini", "too large (2000 bytes, at most 1000"},
      {"fifo", "not a regular file"},
      {"zero", "not a regular file"},
      {"", "not a regular file"},  // the folder itself
      {"missing", "does not exist"},
  };
  for (const auto& c : cases) {
    const QString problem = CheckReadableRegularFile(PathOf(c.Name), 1000);
    if (c.Problem)
      EXPECT_TRUE(problem.contains(c.Problem)) << c.Name << ": " << problem.toStdString();
    else
      EXPECT_EQ(problem, QString()) << c.Name;
  }
}
