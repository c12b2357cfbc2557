// One run per recording name: what a lock file left behind means, and a lock
// deleted while held.
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include "common/temp_dir.h"

namespace {
class RunLockTest : public TTempDirTest {
protected:
  // A lock file as something else left it, last written an hour ago.
  void LeaveLockFile(const QByteArray& content) const {
    const QString path = WriteFile("rec.lock", content);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
  }
};
}  // namespace

// The name is locked, not the file: every channel count of NAME shares one lock.
TEST_F(RunLockTest, EveryChannelCountOfANameSharesOneLock) {
  EXPECT_EQ(TRunLock::LockPath("/d/rec.aq4"), "/d/rec.lock");
  EXPECT_EQ(TRunLock::LockPath("/d/rec.aq8"), "/d/rec.lock");
  EXPECT_EQ(TRunLock::LockPath("/d/exp.1.aq2"), "/d/exp.1.lock");
  TRunLock four, eight;
  ASSERT_TRUE(four.Acquire(PathOf("rec.aq4"), nullptr));
  QString why;
  EXPECT_FALSE(eight.Acquire(PathOf("rec.aq8"), &why));
  EXPECT_TRUE(eight.HeldElsewhere());
  EXPECT_TRUE(why.contains("is being recorded by another run (process " +
                           QString::number(QCoreApplication::applicationPid())))
      << why.toStdString();
  four.Release();
  EXPECT_TRUE(eight.Acquire(PathOf("rec.aq8"), &why));
}

// What a power loss, a full disk or a killed run leaves behind does not block
// the next run; it is taken over and said.
TEST_F(RunLockTest, LockFilesLeftBehindAreTakenOver) {
  const struct {
    const char* Case;
    QByteArray Content;
    bool Noted;
  } cases[] = {
      {"empty", "", true},
      {"garbled", "\x01\x02 not a lock", true},
      {"a process that is gone",
       "999999999\ntavrin\n" + QSysInfo::machineHostName().toUtf8() + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    LeaveLockFile(c.Content);
    TRunLock lock;
    QString why;
    EXPECT_TRUE(lock.Acquire(PathOf("rec.aq8"), &why)) << why.toStdString();
    EXPECT_EQ(!lock.Note().isEmpty(), c.Noted) << lock.Note().toStdString();
    if (c.Noted) {
      EXPECT_TRUE(lock.Note().contains("was empty or damaged"));
    }
    lock.Release();
    EXPECT_FALSE(QFile::exists(PathOf("rec.lock")));
  }
}

// A lock file being written this very moment is not stale: it is empty only
// for an instant, and its owner is alive. (Its time lies ahead here, so that
// no slowness of the machine can make it look old.)
TEST_F(RunLockTest, AnEmptyLockFileJustMadeIsNotTakenOver) {
  QFile file(WriteFile("rec.lock", ""));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                               QFileDevice::FileModificationTime));
  file.close();
  TRunLock lock;
  QString why;
  EXPECT_FALSE(lock.Acquire(PathOf("rec.aq4"), &why));
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_TRUE(why.contains("cannot be created")) << why.toStdString();
}

// The lock file deleted with its folder while held is made again; a name some
// other run has taken meanwhile is not taken from it.
TEST_F(RunLockTest, ADeletedLockIsMadeAgainUnlessAnotherRunTookTheName) {
  const QString folder = PathOf("data");
  ASSERT_TRUE(QDir().mkpath(folder));
  TRunLock lock;
  ASSERT_TRUE(lock.Acquire(folder + "/rec.aq4", nullptr));
  EXPECT_TRUE(lock.StillHeld());
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_FALSE(lock.StillHeld());
  QString why;
  ASSERT_TRUE(lock.Restore(&why)) << why.toStdString();
  EXPECT_TRUE(lock.StillHeld());
  TRunLock other;
  EXPECT_FALSE(other.Acquire(folder + "/rec.aq8", nullptr));

  ASSERT_TRUE(QFile::remove(folder + "/rec.lock"));
  ASSERT_TRUE(other.Acquire(folder + "/rec.aq8", nullptr));
  EXPECT_FALSE(lock.Restore(&why));
  EXPECT_TRUE(why.contains("is being recorded by another run")) << why.toStdString();
  EXPECT_FALSE(lock.Holds());
  // Letting go of ours must leave the other run's lock alone.
  lock.Release();
  EXPECT_TRUE(other.StillHeld());
  EXPECT_TRUE(QFile::exists(folder + "/rec.lock"));
}
