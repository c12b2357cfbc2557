// The real process, system-facts, console-dialog and error-reporting seams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include "common/temp_dir.h"
#include "common/tmpfs.h"
#include "common/wait_for.h"
#include "doubles/fakes.h"
#include "platform/console_dialogs.h"
#include "platform/errors.h"
#include "platform/processes.h"
#include "platform/system_facts.h"

// The test binary's own pid must appear in List, carrying the name of the running executable.
TEST(SystemProcessesTest, ListsThisProcessByItsExecutableName) {
  TSystemProcesses processes;
  const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  bool found = false;
  for (const auto& p : processes.List())
    if (p.Pid == ::getpid()) {
      EXPECT_EQ(p.ExeName, self);  // longer than the 15 bytes the kernel keeps in comm
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(SystemProcessesTest, TerminateEndsAChildProcess) {
  QProcess child;
  child.start("sleep", {"30"});
  ASSERT_TRUE(child.waitForStarted(5000));
  TSystemProcesses processes;
  // Terminate must end the sleep long before its 30 s. Pids 0 and -1 must be refused, since POSIX
  // kill with them targets a process group or every process.
  EXPECT_TRUE(processes.Terminate(child.processId()));
  EXPECT_TRUE(child.waitForFinished(5000));
  EXPECT_FALSE(processes.Terminate(0));
  EXPECT_FALSE(processes.Terminate(-1));
}

TEST(SystemProcessesTest, NormalPriorityRestoresTheStartingNiceness) {
  TSystemProcesses processes;
  QString error;
  // Raising may be refused without privilege; the refusal must say why.
  if (!processes.SetPriority(TPriorityClass::High, &error)) {
    EXPECT_FALSE(error.isEmpty());
  }
  // Returning to Normal must succeed whether or not High was granted.
  EXPECT_TRUE(processes.SetPriority(TPriorityClass::Normal, &error)) << error.toStdString();
}

class FreeDiskTest : public TTempDirTest {};

TEST_F(FreeDiskTest, FolderThatDoesNotExistYetCountsItsNearestParent) {
  TRealSystemFacts facts;
  // A folder that does not exist yet is measured on its nearest existing parent. An empty path
  // gives -1.
  const qint64 here = facts.FreeDiskBytes(Dir.path());
  EXPECT_GT(here, 0);
  EXPECT_GT(facts.FreeDiskBytes(PathOf("not/yet/there")), 0);
  EXPECT_EQ(facts.FreeDiskBytes(""), -1);
}

// A small file system filled by another program: what is left, to the byte,
// also for a folder about to be made on it.
TEST(FreeDiskOfASmallFileSystem, CountsWhatAnotherProgramLeft) {
  // A 256 KiB tmpfs, skipped where it cannot be mounted. Fill(left) leaves exactly left bytes
  // free, which must be matched to the byte at 64 KiB, 4096 and 0, and Unfill restores the full
  // size.
  TTmpfs disk(256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  TRealSystemFacts facts;
  EXPECT_EQ(facts.FreeDiskBytes(disk.path()), 256 * 1024);
  for (const qint64 left : {qint64(64 * 1024), qint64(4096), qint64(0)}) {
    EXPECT_EQ(disk.Fill(left), left);
    EXPECT_EQ(facts.FreeDiskBytes(disk.filePath("not/yet/there")), left);
  }
  disk.Unfill();
  EXPECT_EQ(facts.FreeDiskBytes(disk.path()), 256 * 1024);
}

TEST(SystemFactsTest, ExecutableVersionIsTheProgramVersion) {
  TRealSystemFacts facts;
  EXPECT_EQ(facts.ExecutableVersion().Parts, (std::array<quint16, 4>{1, 30, 1, 30}));
  EXPECT_FALSE(facts.OsName().isEmpty());
  EXPECT_FALSE(facts.KernelVersion().isEmpty());
}

TEST(ConsoleDialogsTest, QuestionsFollowThePolicyAndWindowsAreCancelled) {
  TConsoleDialogs d;
  // Without an Answer policy every question is declined. Once it is set, its result decides, while
  // Input and OpenFile still give nothing.
  EXPECT_FALSE(d.Confirm("Overwrite it?"));
  d.Answer = [](const QString& q) { return q.contains("convert"); };
  EXPECT_TRUE(d.Confirm("Do you want to convert?"));
  EXPECT_FALSE(d.Confirm("Overwrite it?"));
  EXPECT_FALSE(d.Input("a", "b", "c"));
  EXPECT_TRUE(d.OpenFile("Open", "*.aq4", "/tmp").isEmpty());
  // Both a lone "\r" and "\r\n" become "\n".
  EXPECT_EQ(DisplayText("one\rtwo\r\nthree"), "one\ntwo\nthree");
}

TEST(GuardedApplicationTest, ExceptionFromAnEventHandlerReachesTheReporter) {
  TRecordingErrorReporter reporter;
  // The error seam goes to the recording reporter for this test's scope.
  TSeamOverride<TErrorReporter> o(&TSeamSet::Errors, reporter);
  bool after = false;
  // Both handlers are queued in order. The flag being set proves the loop went on after the
  // exception, and the exception's message reached the reporter.
  QTimer::singleShot(0, [] { throw TError("Disk full"); });
  QTimer::singleShot(0, [&after] { after = true; });
  EXPECT_TRUE(ProcessEventsUntil([&after] { return after; }));  // the program goes on
  EXPECT_EQ(reporter.Reports, QStringList{"Disk full"});
}
